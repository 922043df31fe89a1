% zolt_sedumi: the same problems through zolt and zolt_sedumi agree;
% problems with second-order cones and free variables of known optimum;
% infeasibility certificates; A given either way round; bad K and bad data
% refused with a message.
function test_sedumi()
  quiet = struct('print', 0);
  test_same_as_zolt(quiet);
  test_known_optima(quiet);
  test_infeasible(quiet);
  test_refusals();
end

% zolt's problem (max b'y, C - sum y_i A_i psd, c - A'y >= 0) is the dual of
% the standard form with x = (LP part, vectorised blocks).
function [A, b, c, K] = standard_form(b, AC)
  A = sparse(numel(b), 0); c = zeros(0, 1); K = struct('l', 0, 's', []);
  m = numel(b);
  lp = find(strcmp(AC(:, 1), 'LP'));
  for r = lp'
    D = AC{r, 3};
    A = [A, D(:, 1:m)'];
    c = [c; full(D(:, m + 1))];
    K.l = K.l + size(D, 1);
  end
  for r = find(strcmp(AC(:, 1), 'SDP'))'
    sizes = AC{r, 2};
    D = AC{r, 3};
    at = 0;
    for n = sizes(:)'
      rows = at + (1:n * (n + 1) / 2);
      for i = 1:m + 1
        M = zolt_unpack(full(D(rows, i)), n);
        if i <= m
          Ai(i, :) = M(:)';
        else
          Cv = M(:);
        end
      end
      A = [A, sparse(Ai(1:m, :))];
      c = [c; Cv];
      K.s(end + 1) = n;
      clear Ai;
      at = at + n * (n + 1) / 2;
    end
  end
end

function test_same_as_zolt(quiet)
  dir = getenv('ZOLT_TEST_DIR');
  files = {fullfile(getenv('ZOLT_EXAMPLES_DIR'), 'theta_c5.dat-s'), fullfile(getenv('ZOLT_EXAMPLES_DIR'), 'maxcut_c5.dat-s'), ...
           fullfile(dir, 'sdplib/truss1.dat-s'), fullfile(dir, 'sdplib/control1.dat-s'), ...
           fullfile(dir, 'outcomes/sdp_and_lp.dat-s'), fullfile(dir, 'outcomes/lp_vertex.dat-s')};
  for k = 1:numel(files)
    [~, name] = fileparts(files{k});
    [b, AC] = zolt_sdpa(files{k});
    [st, y] = zolt(b, AC, quiet);
    [A, bs, c, K] = standard_form(b, AC);
    [x, ys, info] = zolt_sedumi(A, bs, c, K, quiet);
    tol = 1e-5 * (1 + abs(st.obj));
    check(strcmp(st.outcome, 'optimal') && strcmp(info.status, 'optimal'), [name ': both optimal']);
    check(abs(info.dobj - st.obj) < tol && abs(info.pobj - st.obj) < tol, ...
          sprintf('%s: the same objective (%.9g, %.9g, %.9g)', name, st.obj, info.dobj, info.pobj));
    check(info.pinf == 0 && info.dinf == 0 && info.numerr == 0 && all(info.dimacs <= 1e-4), [name ': info']);
    check(norm(A * x - bs) <= 1e-4 * (1 + norm(bs)) && abs(c' * x - info.pobj) <= 1e-9 * (1 + abs(info.pobj)), ...
          [name ': x satisfies A x = b']);
  end
end

function test_known_optima(quiet)
  % min u1 + u2 subject to norm(u) <= t = 1: -sqrt(2) at u = -(1, 1)/sqrt(2).
  A = sparse([1 0 0]); b = 1; c = [0; 1; 1]; K = struct('q', 3);
  [x, y, info] = zolt_sedumi(A, b, c, K, quiet);
  check(strcmp(info.status, 'optimal') && abs(info.pobj + sqrt(2)) < 1e-6 && norm(x - [1; -1 / sqrt(2); -1 / sqrt(2)]) < 1e-4, ...
        sprintf('SOCP: optimum -sqrt(2) at u = -(1, 1)/sqrt(2) (%.9g)', info.pobj));
  check(abs(y + sqrt(2)) < 1e-5 && abs(info.dobj + sqrt(2)) < 1e-6, 'SOCP: the dual y = -sqrt(2)');
  % The same with A dense, transposed, and b, c as rows.
  [x2, y2, info2] = zolt_sedumi(full(A)', b', c', K, quiet);
  check(norm(x2 - x) < 1e-12 && norm(y2 - y) < 1e-12 && strcmp(info2.status, 'optimal'), 'A given N x m and dense');

  % x = (f; l; t; u1; u2): min f + l, t = 2, u1 = f, u2 = 1 + l, l >= 0,
  % norm(u) <= t: -sqrt(3) at f = -sqrt(3), l = 0.
  A = sparse([0 0 1 0 0; 1 0 0 -1 0; 0 1 0 0 -1]);
  b = [2; 0; -1]; c = [1; 1; 0; 0; 0]; K = struct('f', 1, 'l', 1, 'q', 3);
  [x, y, info] = zolt_sedumi(A, b, c, K, quiet);
  check(strcmp(info.status, 'optimal') && abs(info.pobj + sqrt(3)) < 1e-5 && abs(x(1) + sqrt(3)) < 1e-4 && abs(x(2)) < 1e-4, ...
        sprintf('free, nonnegative and second-order parts: optimum -sqrt(3) (%.9g)', info.pobj));
  check(strcmp(info.free, 'eliminated') && info.msolver == 2, 'the free variable''s equation is eliminated');
  [xs, ys, infos] = zolt_sedumi(A, b, c, K, setfield(quiet, 'fid', 0));
  check(abs(infos.pobj - info.pobj) < 1e-9, 'fid = 0 changes nothing but the printing');
  out = evalc('zolt_sedumi(A, b, c, K, struct(''fid'', 0));');
  check(isempty(out), 'fid = 0 prints nothing');
  out = evalc('zolt_sedumi(A, b, c, K, struct(''fid'', 0, ''logtime'', 1));');
  check(~isempty(regexp(out, 'ZOLT Solve +1 ', 'once')), 'logtime 1 prints the timed events');

  % A semidefinite block, vectorised column-major: min trace(C X) s.t.
  % trace(X) = 1, X psd: the smallest eigenvalue of C.
  C = [2 1 0; 1 3 1; 0 1 4];
  I = eye(3);
  [x, y, info] = zolt_sedumi(I(:)', 1, C(:), struct('s', 3), quiet);
  X = reshape(x, 3, 3);
  check(strcmp(info.status, 'optimal') && abs(info.pobj - min(eig(C))) < 1e-6 && abs(y - min(eig(C))) < 1e-5, ...
        'SDP block: the smallest eigenvalue');
  check(norm(X - X', 'fro') < 1e-12 && min(eig(X)) > -1e-8 && abs(trace(X) - 1) < 1e-6, 'X is symmetric, psd, of trace 1');
end

function test_infeasible(quiet)
  % x >= 0 with x1 + x2 = -1: primal infeasible, y a certificate.
  [x, y, info] = zolt_sedumi(sparse([1 1]), -1, [1; 1], struct('l', 2), quiet);
  check(info.pinf == 1 && info.dinf == 0 && strcmp(info.status, 'primal infeasible') && y < 0, 'primal infeasible');
  [x0, y0, info0] = zolt_sedumi(sparse([1 1]), -1, [1; 1], struct('f', [], 'l', 2, 'q', 0, 's', []), quiet);
  check(isequal(y0, y) && strcmp(info0.status, info.status), 'K.q = 0 and empty fields mean none');
  % min -x1 with x1 = x2, x >= 0: unbounded, the dual infeasible, x a ray.
  [x, y, info] = zolt_sedumi(sparse([1 -1]), 0, [-1; 0], struct('l', 2), quiet);
  check(info.dinf == 1 && info.pinf == 0 && strcmp(info.status, 'dual infeasible') && all(x >= -1e-8) && x(1) > 0, ...
        'dual infeasible');
end

function test_refusals()
  A = sparse([1 0 0]); c = [0; 1; 1]; K = struct('q', 3);
  cases = {
    {{A, 1, c}, 'four or five input arguments required'}
    {{A, 1, c, 3}, 'K must be a structure with the fields f, l, q and s'}
    {{A, 1, c, struct('r', 3)}, 'K.r is not supported'}
    {{A, 1, c, struct('q', -3)}, 'K.q(1) = -3; every second-order cone size must be a whole number of at least 1'}
    {{A, 1, c, struct('q', 1.5)}, 'K.q(1) = 1.5'}
    {{A, 1, c, struct('s', [2 0])}, 'K.s(2) = 0; every semidefinite block order'}
    {{A, 1, c, struct('l', [1 2])}, 'K.l must be one whole number'}
    {{A, 1, c, struct('f', -1)}, 'K.f = -1 must be a whole number of at least 0'}
    {{A, 1, c, struct('f', 1e16)}, 'K.f = 1e+16 describes more entries of x than can be addressed'}
    {{A, 1, c, struct('s', [2 1e16])}, 'K.s(2) = 1e+16 describes more entries of x than can be addressed'}
    {{A, 1, c, struct('q', 2)}, 'K describes 2 entries of x, but c has 3'}
    {{sparse([1 0]), 1, c, K}, 'A is 1 x 2, but b has 1 entries and K describes 3 entries of x'}
    {{A, [1; 2], c, K}, 'A is 1 x 3, but b has 2 entries'}
    {{A, 1i, c, K}, 'b must be a real vector'}
    {{A, 1, ones(3), K}, 'c must be a real vector'}
    {{'A', 1, c, K}, 'A must be a real matrix'}
    {{A, NaN, c, K}, 'b has a value that is not finite'}
    {{A, 1, c, K, 5}, 'OPTIONS must be a structure'}
    {{A, 1, c, K, struct('maxit', 'x')}, 'OPTIONS.maxit must be one real number'}
    {{sparse(1, 4), 1, [1; 2; 3; 4], struct('s', 2)}, 'symmetric'}
  };
  for k = 1:numel(cases)
    args = cases{k}{1};
    msg = '';
    try
      zolt_sedumi(args{:});
    catch e
      msg = e.message;
    end
    check(~isempty(strfind(msg, cases{k}{2})), sprintf('refused: %s (%s)', cases{k}{2}, msg));
  end
end
