function v = packed(A)
  % The packed layout of a symmetric matrix: entry (i, j), i <= j, at j(j+1)/2 + i (0-based).
  n = size(A, 1);
  v = zeros(n * (n + 1) / 2, 1);
  for j = 1:n
    for i = 1:j
      v(j * (j - 1) / 2 + i) = A(i, j);
    end
  end
end
