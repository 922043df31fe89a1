% ZOLT  Semidefinite programs by the dual-scaling interior-point method.
%
%   [STAT, y] = zolt(b, AC)
%   [STAT, y, X] = zolt(b, AC, OPTIONS)
%   [STAT, y, X] = zolt(b, AC, OPTIONS, y0)
%
% THE PROBLEM
%   zolt solves, for the variables y (m x 1),
%
%     maximise  b'y  subject to  C_j - sum_i y_i A_ij  positive semidefinite (every block j)
%                                c - A'y >= 0          (linear inequalities, "LP" rows)
%                                lower <= y <= upper    ("LB", "UB" rows)
%                                y(k) = v               ("FIXED" rows)
%
%   and at the same time its primal problem, minimise sum_j C_j . X_j + c'x
%   subject to sum_j A_ij . X_j + (A x)_i = b_i, X_j positive semidefinite,
%   x >= 0.  A penalty variable r >= 0 is added to every slack
%   (S = C - sum_i y_i A_i + r I) so that the iteration may start from an
%   infeasible y; it is driven to 0.  X is computed at the end.
%
% ARGUMENTS
%   b        dense real column vector of length m: the dual objective.
%   AC       p x 3 cell array, one row per cone; the types are compared
%            exactly (case matters):
%
%     {'SDP', [s_1 ... s_q], D}  semidefinite blocks of orders s_1 ... s_q.
%            D is a sparse real matrix with m+1 columns and
%            sum_k s_k(s_k+1)/2 rows: column i (i <= m) holds A_i, column
%            m+1 holds C, the blocks stacked one after another.  A block of
%            order n is packed in n(n+1)/2 rows: entry (i, j) of the
%            symmetric matrix, 1 <= i <= j <= n, is row j(j-1)/2 + i of the
%            block (the upper triangle column by column, equivalently the
%            lower triangle row by row).  Values are the matrix entries
%            themselves: off-diagonal entries are not scaled.  Sign: the
%            slack of the block is S = C - sum_i y_i A_i.  zolt_pack(M)
%            gives the packed column of a symmetric matrix M.
%     {'LP', n, D}   n linear inequalities c - A'y >= 0: D is a sparse real
%            n x (m+1) matrix; column i (i <= m) holds the coefficients of
%            y_i, column m+1 the constant column c.  Row k is the
%            inequality c_k - sum_i D(k, i) y_i >= 0.
%     {'LB', m, lower}   dense m x 1 vector: y_i >= lower(i) for every i.
%     {'UB', m, upper}   dense m x 1 vector: y_i <= upper(i) for every i.
%     {'FIXED', k, v}    dense 1 x n vectors: y(k(j)) = v(j); k holds
%            variable numbers 1 ... m, each fixed once.
%
%            Semidefinite blocks are numbered over all "SDP" rows in order,
%            and within a row in the order of its sizes.
%   OPTIONS  structure of solver settings (below); optional.
%   y0       dense real vector shaped as b: the starting point; optional,
%            only after OPTIONS (give struct() for no settings).
%
% OUTPUTS
%   STAT     structure (below).
%   y        m x 1: the dual solution.
%   X        p x 1 cell, entry i for row i of AC: for an "SDP" row the packed
%            X of each of its blocks, one after another in the layout of D
%            (zolt_unpack(X{i}, sizes) gives the matrices); for an "LP" row
%            x, one value per inequality; for "LB" and "UB" rows the m
%            multipliers of the bounds; for a "FIXED" row the multipliers of
%            the fixed variables.
%
% OPTIONS FIELDS (each one real, finite number; a value that is not, or is
% out of range, is refused by name: "ZOLT: OPTIONS.maxit must be one real
% number"; applied after the problem is built, in this order)
%     maxit           maximum number of iterations (default 500)
%     fastblas        accepted and ignored
%     print           print every k-th iteration (0: no table and no stop message) (default 10)
%     bigM            penalty mode of r: 0 off, >0 on, <0 second mode (default 0)
%     penalty         penalty parameter on r (default 1e8)
%     rho             potential parameter (default 3 (5 when m <= 100))
%     dynamicrho      0 keeps the potential parameter fixed (default 1)
%     zbar            initial upper bound on the objective
%     dual_bound      stop when the solver's objective b'y exceeds this bound (default 1e20)
%     reuse           times the Schur matrix is reused (default from m and the largest block)
%     gaptol          relative duality gap tolerance (default 1e-6 (1e-7 when m < 100, 5e-6 when m > 3000))
%     lp_barrier      weight of the LP cone's barrier (at least 0.1) (default 1)
%     lpb             the same as lp_barrier (default 1)
%     cc              constant added to the objective (default 0)
%     inftol          tolerance on the penalty variable r (default 1e-6)
%     infptol         tolerance on the infeasibility of X (default 1e-4)
%     pnormtol        proximity tolerance (default 1e30)
%     boundy          bound abs(y_i) <= abs(value) on every variable, part of the problem (default the solver's own: 1e7 (1 when C = 0), enlarged by 100 when some abs(y_i) nears it)
%     r0              initial r (negative: chosen by the solver) (default chosen by the solver)
%     mu0             initial barrier parameter (default chosen by the solver)
%     maxtrustradius  maximum trust radius (default 1e10)
%     steptol         stop on steps shorter than this (default 0.05)
%     dobjmin         lower bound on the solver's objective b'y
%     dloginfo        diagnostic print level (default 0)
%     logtime         1 times the events and prints the timing summary (default 0)
%     printproblem    any value writes the problem as built to input.sdpa
%     xmaker          1 returns the point X was built from (xy, xdy, xmu) (default 0)
%     threads         threads of the solver's parallel kernels (0: the processors available); the results do not depend on it (default 0)
%
%   "print" keeps its frequency for later calls that do not give it; a later
%   call without "print" prints the stop message but, after print = 0, no
%   table.  "reuse" and "boundy" replace the defaults derived from the data;
%   "printproblem" writes the SDPA file into the working directory before
%   set-up (the warning "ZOLT: cannot write input.sdpa" says when it cannot);
%   "lp_barrier" acts on the last "LP" row.
%
% THE ITERATION TABLE
%   Iter   PP Objective      DD Objective     PInfeas   DInfeas     Nu     StepLength   Pnrm
%   PP and DD are the primal and dual objective estimates (DD with the
%   penalty term), PInfeas the infeasibility of X, DInfeas the penalty r, Nu
%   the barrier parameter, StepLength the primal and the dual step and Pnrm
%   the proximity measure.
%
% STAT FIELDS
%   stype       "PDFeasible" only for a certified optimum, "Unbounded" when
%               the solver found b'y unbounded (the primal infeasible),
%               "Infeasible" when it found the problem infeasible, "Unknown"
%               for any other result
%   obj         the dual objective b'y (of the returned y)
%   pobj        the primal objective C . X
%   dobj        the dual objective again
%   stopcode    0 when the convergence test passed, otherwise the stop
%               reason: 5 objective bound reached, -2 small steps, -3 maximum
%               iterations, -6 infeasible start, -8 bad Schur matrix, -9
%               numerical error (-1 for none)
%   termcode    0 a certified optimum; 1 dual unbounded, primal infeasible;
%               2 primal unbounded, dual infeasible; -1 a stop by the
%               convergence test that is not certified, or any other stop;
%               -3 maximum iterations; -5 objective bound reached; -6
%               infeasible start
%   iterates    number of iterations
%   r           the penalty variable r at the end (0 for a feasible y)
%   mu          the barrier parameter at the end
%   pstep       the last primal step length
%   dstep       the last dual step length
%   pnorm       the last proximity measure
%   gaphist     min(100, iterates) x 1: the duality gap of each iteration
%   infeashist  min(100, iterates) x 1: r at each iteration
%   errors      6 x 1: the solver's own error measures
%   datanorm    3 x 1: the norms of the A_i, of C and of b
%   ynorm       the largest abs(y_i)
%   boundy      the bound on abs(y_i) in force at the end
%   penalty     the penalty parameter on r
%   tracex      the trace of X
%   reuse       the reuse count of the Schur matrix
%   rho         the potential parameter
%   xy, xdy     with OPTIONS.xmaker = 1: (m+1) x 1, the point X was built
%               from and its step; empty otherwise
%   xmu         with OPTIONS.xmaker = 1: the barrier parameter of that point;
%               empty otherwise
%   outcome     what the solve reached, decided from the six measures in
%               "dimacs" (below)
%   dimacs      6 x 1: the DIMACS error measures recomputed from the data, y
%               and X (r and the solver's own bound on y left out), with
%               S = C - sum y_i A_i in every block, nb = 1 + norm(b),
%               nc = 1 + norm of all C data, g = 1 + abs(C . X) + abs(b'y):
%                 1  norm(A(X) - b) / nb        2  max(0, -lambda_min(X)) / nb
%                 3  fixed variables' residual / nc
%                 4  max(0, -lambda_min(S)) / nc
%                 5  (C . X - b'y) / g          6  X . S / g
%               NaN when no X was computed
%   boundygrowths  how often the solver enlarged its own bound on y
%
% STOP MESSAGES (printed after the table unless OPTIONS.print = 0)
%   "ZOLT Converged. "                          the convergence test passed
%   "ZOLT Stopped: the convergence test passed, but the result is not certified. "
%                                               see STAT.outcome
%   "ZOLT Converged: Dual Objective exceeds its bound"   OPTIONS.dual_bound passed
%   "ZOLT Terminated Due to Small Steps"        steps shorter than steptol:
%                                               try another reuse (see
%                                               OUTCOMES, inaccurate)
%   "ZOLT Terminated Due Maximum Number of Iterations"   try a larger maxit
%   "ZOLT Terminated By User"                   a monitor stopped the solve
%   "ZOLT Finished."                            another stop (bad Schur matrix,
%                                               numerical error): check the
%                                               data, try OPTIONS.reuse = 0
%   Unless the result is optimal, a line "ZOLT: ..." follows that says what
%   the outcome means and what to try (see OUTCOMES).
%   "ZOLT: Dual Unbounded, Primal Infeasible" and
%   "ZOLT: Primal Unbounded, Dual Infeasible" follow when the solver found
%   either.  An infeasible start ends the call with the warning "ZOLT
%   Terminated Due to Infeasible Starting Point" and no STAT: check the
%   bounds and y0.
%
% OUTCOMES (STAT.outcome) AND WHAT TO TRY
%   optimal                 all six measures within tolerance: measures 1 and 2
%                           at most infptol, 3 and 4 at most inftol, 5 and 6
%                           at most 10 gaptol, and y not at the solver's bound
%   inaccurate              stopped by its tests, the measures are larger: try
%                           OPTIONS.reuse = 7 if the default is 0 (m from 50
%                           to the order of the largest semidefinite block
%                           + 1), else reuse = 0
%   y-bound active          the solver's own bound on y decides the answer: give
%                           a larger OPTIONS.boundy
%   penalty too small       r > 0 at the end, y is not feasible: try a larger
%                           OPTIONS.penalty (or boundy when y is at it)
%   primal infeasible       a ray of the dual (b'y unbounded) was checked
%                           against the data
%   probably primal infeasible   no ray could be checked: try a larger boundy
%   dual infeasible         a ray of the primal (C . X unbounded) was checked
%                           against the data
%   probably dual infeasible     r stays positive, no ray could be checked:
%                           try a larger penalty
%   dual bound reached      b'y passed OPTIONS.dual_bound at a feasible y (not
%                           an optimum)
%   not converged           iteration limit, Schur matrix or small steps: try
%                           a larger maxit or a looser gaptol
%   failed                  infeasible start or numerical failure: check the
%                           data and the bounds
%
% ERRORS
%   A bad argument prints "Error: " and issues a warning naming the row of
%   AC and what is wrong (for example "ZOLT: Check Dimensions:  The columns
%   of A and C cannot be converted into square matrices"); nothing is solved
%   and the outputs are not set.
%
% EXAMPLE
%   % The Lovasz theta number of the 5-cycle (sqrt(5)): maximise -t subject
%   % to t I - J + sum_(ij in E) l_ij E_ij positive semidefinite.
%   n = 5; E = [1 2; 2 3; 3 4; 4 5; 1 5]; m = 1 + size(E, 1);
%   D = sparse(n * (n + 1) / 2, m + 1);
%   D(:, 1) = -zolt_pack(eye(n));
%   for e = 1:size(E, 1)
%     Ee = zeros(n); Ee(E(e, 1), E(e, 2)) = 1; Ee(E(e, 2), E(e, 1)) = 1;
%     D(:, e + 1) = -zolt_pack(Ee);
%   end
%   D(:, m + 1) = -zolt_pack(ones(n));
%   b = [-1; zeros(m - 1, 1)];
%   [STAT, y, X] = zolt(b, {'SDP', n, D}, struct('gaptol', 1e-8));
%   STAT.obj                        % -2.2361 = -sqrt(5)
%   Xm = zolt_unpack(X{1}, n);      % the primal matrix
%
% See also ZOLT_PACK, ZOLT_UNPACK, ZOLT_SDPA, ZOLT_SEDUMI.
