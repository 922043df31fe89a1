function [b, AC] = read_sdpa(path)
  % The SDPA sparse file as the extension function's arguments: b = c, one
  % 'SDP' row with every semidefinite block (A_i = F_i, C = -F_0, packed by
  % rows of the lower triangle) and one 'LP' row with every diagonal block.
  lines = strsplit(fileread(path), "\n");
  data = {};
  for k = 1:numel(lines)
    t = strtrim(lines{k});
    if isempty(t) || t(1) == '"' || t(1) == '*'
      continue;
    end
    data{end + 1} = t;
  end
  m = sscanf(data{1}, '%f', 1);
  nb = sscanf(data{2}, '%f', 1);
  sizes = sscanf(regexprep(data{3}, '[,(){}]', ' '), '%f')';
  b = sscanf(regexprep(data{4}, '[,(){}]', ' '), '%f');
  sdp = find(sizes > 0);
  lp = find(sizes < 0);
  off = zeros(1, nb);  % first row of each block in its row of AC
  o = 0;
  for j = sdp
    off(j) = o; o = o + sizes(j) * (sizes(j) + 1) / 2;
  end
  nsdp = o;
  o = 0;
  for j = lp
    off(j) = o; o = o - sizes(j);
  end
  nlp = o;
  Isd = []; Jsd = []; Vsd = []; Ilp = []; Jlp = []; Vlp = [];
  for k = 5:numel(data)
    e = sscanf(data{k}, '%f')';
    mat = e(1); blk = e(2); i = min(e(3), e(4)) - 1; j = max(e(3), e(4)) - 1; v = e(5);
    col = mat; if mat == 0, col = m + 1; v = -v; end
    if sizes(blk) > 0
      Isd(end + 1) = off(blk) + j * (j + 1) / 2 + i + 1; Jsd(end + 1) = col; Vsd(end + 1) = v;
    else
      Ilp(end + 1) = off(blk) + i + 1; Jlp(end + 1) = col; Vlp(end + 1) = v;
    end
  end
  AC = cell(0, 3);
  if nsdp > 0
    AC(end + 1, :) = {'SDP', sizes(sdp), sparse(Isd, Jsd, Vsd, nsdp, m + 1)};
  end
  if nlp > 0
    AC(end + 1, :) = {'LP', nlp, sparse(Ilp, Jlp, Vlp, nlp, m + 1)};
  end
end
