% The table of certified outcomes (tests/outcomes/cases.txt) through the
% extension function: STAT.outcome and the solution type for every case, and
% for an optimal outcome the measures recomputed here from the data and the
% returned y and X, within the tolerances and equal to STAT.dimacs.
function test_gateway_outcomes()
  here = fileparts(mfilename('fullpath'));
  tests = fileparts(here);
  lines = strsplit(fileread(fullfile(tests, 'outcomes', 'cases.txt')), "\n");
  warning('off', 'backtrace');
  for k = 1:numel(lines)
    t = strtrim(lines{k});
    if isempty(t) || t(1) == '#'
      continue;
    end
    f = strtrim(strsplit(t, '|'));
    name = f{1};
    path = fullfile(tests, 'outcomes', f{2});
    if ~exist(path, 'file'), path = fullfile(tests, f{2}); end
    if ~exist(path, 'file'), path = fullfile(tests, '..', f{2}); end
    opts = struct('print', 0);
    s = strsplit(f{3});
    for j = 1:2:numel(s) - 1
      opts.(s{j}) = str2double(s{j + 1});
    end
    expected = strsplit(f{4}, '/');
    [b, AC] = read_sdpa(path);
    [stat, y, X] = zolt(b, AC, opts);
    check(any(strcmp(stat.outcome, expected)), sprintf('%s: outcome %s', name, stat.outcome));
    check(strcmp(stat.stype, 'PDFeasible') == strcmp(stat.outcome, 'optimal'), ...
          sprintf('%s: solution type %s goes with the outcome', name, stat.stype));
    check((stat.termcode == 0) == strcmp(stat.outcome, 'optimal'), sprintf('%s: termcode %d', name, stat.termcode));
    if strcmp(stat.outcome, 'optimal')
      err = measures(b, AC, y, X);
      gtol = 10 * 1e-7; if numel(b) >= 100, gtol = 10 * 1e-6; end
      ok = err(1) <= 1e-4 && err(2) <= 1e-4 && err(4) <= 1e-6 && abs(err(5)) <= gtol && abs(err(6)) <= gtol;
      check(ok, sprintf('%s: recomputed measures %s', name, mat2str(err', 3)));
      same = abs(err - stat.dimacs) <= 1e-7 + 1e-2 * abs(err);
      same([2 4]) = same([2 4]) | (stat.dimacs([2 4]) == 0 & err([2 4]) < 1e-9);
      check(all(same), sprintf('%s: STAT.dimacs %s', name, mat2str(stat.dimacs', 3)));
      check(abs(stat.obj - b' * y) <= 1e-8 * (1 + abs(stat.obj)), sprintf('%s: STAT.obj is b''y', name));
    end
  end

  % Data that cannot be used stops the call, naming the row and the entry.
  A = sparse([1 2 4; 3 1 6; -1 0 0; 0 -1 0]);
  cases = {
    {[1; 1], {'LP', 4, A; 'FIXED', [1 1], [0.1 0.2]}, 'ZOLT: Variable 1 is fixed twice (entry 2 of this row, and row 2).'}
    {[1; 1], {'LP', 4, A; 'FIXED', 1, 0.1; 'FIXED', 1, 0.2}, 'ZOLT: Variable 1 is fixed twice (entry 1 of this row, and row 2).'}
    {[1; 1], {'LP', 4, A; 'FIXED', 1.5, 0.1}, 'ZOLT: Fixed variable number 1.5 in entry 1 is not an integer.'}
    {[1; 1], {'LP', 4, A; 'FIXED', 2, NaN}, 'ZOLT: The value of fixed variable 2 (entry 1) must be finite, not nan.'}
    {[1; 1], {'LP', 4, sparse([1 2 4; 3 NaN 6; -1 0 0; 0 -1 0])}, 'ZOLT: The third column in 2ND argument must hold finite numbers: entry (2, 2) is nan.'}
    {[1; 1], {'LP', 4, sparse([1 2 4; 3 1 Inf; -1 0 0; 0 -1 0])}, 'ZOLT: The third column in 2ND argument must hold finite numbers: entry (2, 3) is inf.'}
    {[1; 1], {'SDP', 2, sparse([1 0 1; 0 0 0; 0 -Inf 1])}, 'ZOLT: The third column in 2ND argument must hold finite numbers: entry (3, 2) is -inf.'}
    {[1; 1], {'LP', 4, A; 'LB', 2, [0; NaN]}, 'ZOLT: The bounds in the third column in 2ND argument must be finite: bound 2 is nan.'}
    {[1; NaN], {'LP', 4, A}, 'ZOLT: 1ST input must be finite: entry 2 is nan'}
  };
  for k = 1:numel(cases)
    c = cases{k};
    lastwarn('');
    try
      [stat, y] = zolt(c{1}, c{2}, struct('print', 0));
    catch
    end
    check(strcmp(lastwarn(), c{3}), sprintf('bad data %d: %s (got %s)', k, c{3}, lastwarn()));
  end
  lastwarn('');
  try
    [stat, y] = zolt([1; 1], {'LP', 4, A}, struct('print', 0), [0; Inf]);
  catch
  end
  check(strcmp(lastwarn(), 'ZOLT: 4TH input must be finite: entry 2 is inf'), 'y0 with Inf');

  % OPTIONS values that are not one finite number are refused by name.
  bad = {{'maxit', []}, {'maxit', {5}}, {'maxit', struct('a', 1)}, {'maxit', Inf}, {'gaptol', NaN}, ...
         {'maxit', 1e300}, {'reuse', 1e12}, {'penalty', [1 2]}, {'boundy', 'big'}, {'rho', 1 + 2i}, ...
         {'threads', -1}};
  msgs = {'ZOLT: OPTIONS.maxit must be one real number', 'ZOLT: OPTIONS.maxit must be one real number', ...
          'ZOLT: OPTIONS.maxit must be one real number', 'ZOLT: OPTIONS.maxit must be finite, not inf', ...
          'ZOLT: OPTIONS.gaptol must be finite, not nan', ...
          'ZOLT: OPTIONS.maxit = 1e+300 is too large for an integer setting', ...
          'ZOLT: OPTIONS.reuse = 1e+12 is too large for an integer setting', ...
          'ZOLT: OPTIONS.penalty must be one real number', 'ZOLT: OPTIONS.boundy must be one real number', ...
          'ZOLT: OPTIONS.rho must be one real number', ...
          'ZOLT: OPTIONS.threads = -1 is out of range: it must lie in 0 ... 4096'};
  for k = 1:numel(bad)
    o = struct('print', 0);
    o.(bad{k}{1}) = bad{k}{2};
    lastwarn('');
    try
      [stat, y] = zolt([1; 1], {'LP', 4, A}, o);
    catch
    end
    check(strcmp(lastwarn(), msgs{k}), sprintf('option %d: %s (got %s)', k, msgs{k}, lastwarn()));
  end
  % The largest iteration limit an int holds runs as any other.
  [stat, y] = zolt([1; 1], {'LP', 4, A}, struct('print', 0, 'maxit', 2147483646));
  check(strcmp(stat.outcome, 'optimal'), 'maxit at the top of the int range');

  % The thread count of the parallel kernels (sparse S of order 800 and a
  % Newton matrix of 800 rows use them) changes no result.
  [b, AC] = read_sdpa(fullfile(tests, 'sdplib', 'maxG11.dat-s'));
  [s1, y1] = zolt(b, AC, struct('print', 0, 'threads', 1));
  [s3, y3] = zolt(b, AC, struct('print', 0, 'threads', 3));
  check(strcmp(s1.outcome, 'optimal') && isequal(y1, y3) && isequal(s1.gaphist, s3.gaphist), ...
        'OPTIONS.threads 1 and 3: the same iterates and y');
end

% The six measures of the solver's problem, from the data of the rows of AC.
function err = measures(b, AC, y, X)
  m = numel(b);
  ax = zeros(m, 1); cx = 0; xs = 0; lx = Inf; ls = Inf; cn = 0;
  for r = 1:size(AC, 1)
    D = AC{r, 3};
    if strcmp(AC{r, 1}, 'SDP')
      o = 0;
      for n = AC{r, 2}
        rows = o + (1:n * (n + 1) / 2);
        Xb = unpacked_rows(X{r}(rows), n);
        S = unpacked_rows(full(D(rows, m + 1)), n);
        cx = cx + sum(sum(S .* Xb)); cn = cn + sum(sum(S .* S));
        for i = 1:m
          Ai = unpacked_rows(full(D(rows, i)), n);
          ax(i) = ax(i) + sum(sum(Ai .* Xb));
          S = S - y(i) * Ai;
        end
        xs = xs + sum(sum(S .* Xb));
        lx = min(lx, min(eig(Xb))); ls = min(ls, min(eig(S)));
        o = o + n * (n + 1) / 2;
      end
    else
      x = X{r}; c = full(D(:, m + 1)); Al = full(D(:, 1:m));
      s = c - Al * y;
      ax = ax + Al' * x; cx = cx + c' * x; xs = xs + s' * x; cn = cn + c' * c;
      lx = min(lx, min(x)); ls = min(ls, min(s));
    end
  end
  pobj = cx; dobj = b' * y; pd = 1 + abs(pobj) + abs(dobj);
  err = [norm(ax - b) / (1 + norm(b)); max(0, -lx) / (1 + norm(b)); 0; max(0, -ls) / (1 + sqrt(cn));
         (pobj - dobj) / pd; xs / pd];
end

% The gateway's packed layout: entry (i, j), j <= i, at i(i+1)/2 + j (0-based).
function A = unpacked_rows(v, n)
  A = zeros(n);
  for i = 0:n - 1
    for j = 0:i
      A(i + 1, j + 1) = v(i * (i + 1) / 2 + j + 1);
      A(j + 1, i + 1) = A(i + 1, j + 1);
    end
  end
end
