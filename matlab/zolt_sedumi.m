% ZOLT_SEDUMI  The standard conic form, as SeDuMi-style modelling tools give it.
%
%   [x, y, info] = zolt_sedumi(A, b, c, K)
%   [x, y, info] = zolt_sedumi(A, b, c, K, OPTIONS)
%
%   Solves
%
%     minimise c'x  subject to  A x = b,  x in K
%
%   and its dual, maximise b'y subject to c - A'y in K (the cone is its own
%   dual).  K is a structure; x holds its parts in this order:
%     K.f   free entries                      (default 0)
%     K.l   nonnegative entries               (default 0)
%     K.q   second-order cones: for each size q, q entries (t, u) with
%           t >= norm(u)                      (default none)
%     K.s   semidefinite blocks: for each order s, the s*s entries of a
%           symmetric matrix, column by column (both triangles)  (default none)
%   so numel(x) = N = K.f + K.l + sum(K.q) + sum(K.s.^2).  A field left out,
%   empty or (for q and s) 0 means none; other fields (K.r, K.scomplex, ...)
%   are refused.
%
%   A is m x N (or N x m, as SeDuMi also takes it; a square A is m x N),
%   dense or sparse; b has m entries, c has N.  The parts of c and of every
%   row of A that belong to a semidefinite block must be symmetric.  OPTIONS
%   are zolt's (help zolt); unknown fields are ignored, and OPTIONS.fid = 0
%   prints nothing unless OPTIONS.print is given.
%
%   The problem is solved through the library's standard-form front end (the
%   one the Python package's solve_conic uses): the orthant becomes an "LP"
%   cone, each second-order cone an arrow-shaped semidefinite block, each
%   semidefinite block a block of the SDP cone; the free part's equations are
%   eliminated from y (or, when that is too large, x_f is split in two
%   nonnegative parts).  The result is judged by error measures recomputed
%   from A, b and c.
%
% OUTPUTS
%   x      N x 1, the primal solution (a ray when info.dinf = 1).
%   y      m x 1, the dual solution (a ray when info.pinf = 1).
%   info   structure:
%     pinf      1: primal infeasible, y is a certificate (b'y > 0 and
%               -A'y in K), checked against the data; 0 otherwise
%     dinf      1: dual infeasible, x is a certificate (c'x < 0, A x = 0,
%               x in K), checked against the data; 0 otherwise
%     numerr    0: solved (or infeasibility certified); 1: the solver
%               stopped, but the measures exceed the tolerances
%               (inaccurate); 2: the solver did not converge
%     status    "optimal", "primal infeasible", "dual infeasible",
%               "inaccurate" or "not converged"
%     message   what the status means and what to try
%     pobj      c'x
%     dobj      b'y
%     iter      the solver's iterations (0 when the free part fixes y)
%     dimacs    6 x 1: the DIMACS error measures, with s = c - A'y,
%               nb = 1 + norm(b), nc = 1 + norm(c), g = 1 + abs(c'x) + abs(b'y):
%                 1  norm(A x - b) / nb        2  max(0, -lambda_min(x)) / nb
%                 3  norm(s_free) / nc         4  max(0, -lambda_min(s)) / nc
%                 5  (c'x - b'y) / g           6  x's / g
%               lambda_min is the smallest entry on the orthant, t - norm(u)
%               on a second-order cone, the smallest eigenvalue on a block
%     tolerances  3 x 1: the tolerances "optimal" was decided with: of
%               measures 1-2 (OPTIONS.infptol), 3-4 (inftol), 5-6 (10 gaptol)
%     free      how the free part was handled: "none", "eliminated", "split"
%     msolver   the number of variables of the problem zolt solved
%     stopcode  zolt's STAT.stopcode for that problem ([] without a solve)
%     outcome   zolt's STAT.outcome for that problem ("" without a solve)
%
%   Bad arguments (sizes that do not fit K, a K that is not a structure or
%   has sizes that are not whole numbers, unsymmetric blocks, NaN or Inf in
%   the data) are raised with error() and a message saying what is wrong.
%
%   Example: minimise t subject to norm([3 4]) <= t, as K.q = 3.
%     [x, y, info] = zolt_sedumi(sparse([0 1 0; 0 0 1]), [3; 4], [1; 0; 0], struct('q', 3));
%     x(1)                     % 5
%
% See also ZOLT, ZOLT_SDPA, ZOLT_PACK.
