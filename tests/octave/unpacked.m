function A = unpacked(v, n)
  % The symmetric matrix of order n held in packed layout by v.
  A = zeros(n);
  for j = 1:n
    for i = 1:j
      A(i, j) = v(j * (j - 1) / 2 + i);
      A(j, i) = A(i, j);
    end
  end
end
