% Problems solved through the extension function, checked against known optima.
opts.print = 0;

% Lovasz theta of the 5-cycle: min t s.t. tI - J + sum l_ij E_ij >= 0, value sqrt(5).
n = 5; E = [1 2; 2 3; 3 4; 4 5; 1 5];
m = 1 + size(E, 1);
A = zeros(n * (n + 1) / 2, m + 1);
A(:, 1) = -packed(eye(n));
for e = 1:size(E, 1)
  Ee = zeros(n); Ee(E(e, 1), E(e, 2)) = 1; Ee(E(e, 2), E(e, 1)) = 1;
  A(:, e + 1) = -packed(Ee);
end
A(:, m + 1) = -packed(ones(n));
b = [-1; zeros(m - 1, 1)];
[stat, y, X] = zolt(b, {'SDP', n, sparse(A)}, opts);
check(abs(stat.obj + sqrt(5)) < 1e-6, 'theta of the 5-cycle');
check(strcmp(stat.stype, 'PDFeasible') && stat.stopcode == 0 && stat.termcode == 0, 'theta status');
Xm = unpacked(X{1}, n);
check(min(eig(Xm)) > -1e-8, 'theta X is positive semidefinite');
for i = 1:m
  Ai = unpacked(A(:, i), n);
  res(i) = sum(sum(Ai .* Xm)) - b(i);
end
check(norm(res) < 1e-6, 'theta X satisfies A_i . X = b_i');
check(numel(stat.gaphist) == min(100, stat.iterates) && numel(stat.errors) == 6, 'history and error sizes');
check(isempty(stat.xy) && isempty(stat.xdy) && isempty(stat.xmu), 'no saved point without xmaker');

% A linear program with bounds: max y1 + y2 s.t. y1 + 2 y2 <= 4, 3 y1 + y2 <= 6, y >= 0.
% Optimum y = (1.6, 1.2), value 2.8.
Alp = sparse([1 2 4; 3 1 6; -1 0 0; 0 -1 0]);
[stat, y, X] = zolt([1; 1], {'LP', 4, Alp}, opts);
check(abs(stat.obj - 2.8) < 1e-6 && norm(y - [1.6; 1.2]) < 1e-4, sprintf('LP optimum (%g, %g)', abs(stat.obj - 2.8), norm(y - [1.6; 1.2])));
check(abs(Alp(:, 1)' * X{1} - 1) < 1e-6 && abs(Alp(:, 2)' * X{1} - 1) < 1e-6 && min(X{1}) > -1e-9, 'LP x');

% The same LP with the sign constraints as a lower-bound row and y2 fixed at 1.
[stat, y, X] = zolt([1; 1], {'LP', 2, sparse(Alp(1:2, :)); 'LB', 2, [0; 0]; 'FIXED', 2, 1}, opts);
check(abs(stat.obj - (5 / 3 + 1)) < 1e-5 && abs(y(2) - 1) < 1e-9, 'LP with a lower bound row and a fixed variable');
check(numel(X) == 3 && numel(X{2}) == 2 && numel(X{3}) == 1, 'X has one entry per row');

% Starting point and the xmaker fields.
o2 = opts; o2.xmaker = 1; o2.maxit = 50;
[stat, y] = zolt([1; 1], {'LP', 4, Alp}, o2, [0.1; 0.1]);
check(numel(stat.xy) == 3 && numel(stat.xdy) == 3 && isscalar(stat.xmu), 'xmaker fields');

% An infeasible dual: y1 >= 1 and y1 <= 0.
[stat, y] = zolt(1, {'LP', 2, sparse([-1 -1; 1 0])}, opts);
check(strcmp(stat.stype, 'Infeasible'), 'infeasible LP is reported');

% printproblem writes the problem as SDPA text.
o3 = opts; o3.printproblem = 1;
d = tempname(); mkdir(d); old = cd(d);
[stat, y] = zolt(b, {'SDP', n, sparse(A)}, o3);
txt = fileread('input.sdpa');
cd(old);
lines = strsplit(strtrim(txt), "\n");
check(str2double(lines{1}) == m && str2double(lines{2}) == 1 && str2double(lines{3}) == n, 'SDPA header');
% ... and says so when the file cannot be written (the working directory is
% gone); the solve goes on.
d = tempname(); mkdir(d); old = cd(d); rmdir(d);
lastwarn('');
[stat, y] = zolt(b, {'SDP', n, sparse(A)}, o3);
w = lastwarn();
cd(old);
check(strcmp(w, 'ZOLT: cannot write input.sdpa') && abs(stat.obj + sqrt(5)) < 1e-6, ...
      sprintf('printproblem warns when it cannot write (%s)', w));

% The print frequency persists between calls; the stop message follows the print flag.
out = evalc('[stat, y] = zolt([1; 1], {''LP'', 4, Alp}, struct(''print'', 0));');
check(isempty(strfind(out, 'Iter')) && isempty(strfind(out, 'ZOLT Converged')), 'print 0 prints nothing');
out = evalc('[stat, y] = zolt([1; 1], {''LP'', 4, Alp});');
check(isempty(strfind(out, 'Iter')) && ~isempty(strfind(out, 'ZOLT Converged. ')), 'a later call prints the stop message only');
out = evalc('[stat, y] = zolt([1; 1], {''LP'', 4, Alp}, struct(''print'', 5));');
check(~isempty(strfind(out, 'Iter   PP Objective')) && ~isempty(regexp(out, '\n5 ', 'once')), 'print 5 shows every fifth iteration');
% logtime 1 times the events and prints them; without it nothing is shown.
out = evalc('[stat, y] = zolt([1; 1], {''LP'', 4, Alp}, struct(''print'', 0, ''logtime'', 1));');
check(~isempty(regexp(out, 'ZOLT Solve +1 ', 'once')) && ~isempty(strfind(out, 'Cone Compute Newton Eq.')), 'logtime 1 prints the timed events');
out = evalc('[stat, y] = zolt([1; 1], {''LP'', 4, Alp}, struct(''print'', 0));');
check(isempty(strfind(out, 'PERFORMANCE SUMMARY')), 'no summary without logtime');

% Two blocks in one row, a constant block column and a sparse one.
% max y s.t. [1 0; 0 1] - y [1 0; 0 0] >= 0 and 2 - y >= 0 (as a 1x1 block): y = 1.
A1 = [1; 0; 0; 1];      % packed: block 1 (order 2) entries (1,1),(1,2),(2,2), then block 2
C = [1; 0; 1; 2];
[stat, y, X] = zolt(1, {'SDP', [2 1], sparse([A1 C])}, opts);
check(abs(y - 1) < 1e-6 && numel(X{1}) == 4, 'two blocks in one row');

% Defaults the gateway derives from the data, and options that override them.
[stat, y] = zolt(1, {'LB', 1, -1; 'UB', 1, 1}, opts);
check(stat.reuse == 1 && abs(y - 1) < 1e-6, 'm = 1 without blocks: reuse 1, y on its upper bound');
o4 = opts; o4.boundy = -5;
[stat, y] = zolt(1, {'LP', 1, sparse([0 0])}, o4);
check(stat.boundy == 5 && abs(y - 5) < 1e-5, 'boundy -5 bounds y by -5 and 5');
o5 = opts; o5.dual_bound = 1;
[stat, y] = zolt([1; 1], {'LP', 4, Alp}, o5);
check(stat.stopcode == 5 && stat.termcode == -5, 'a dual bound stop gives stopcode 5 and termcode -5');
o6 = opts; o6.reuse = 3;
[stat, y] = zolt([1; 1], {'LP', 4, Alp}, o6);
check(stat.reuse == 3, 'the reuse option replaces the default');
% OPTIONS as a structure array: element 1 is read; an empty one gives none.
[stat, y] = zolt([1; 1], {'LP', 4, Alp}, struct('print', {0, 5}, 'maxit', {50, 1}));
check(abs(stat.obj - 2.8) < 1e-6 && stat.iterates > 1, 'OPTIONS(1) of a structure array');
out = evalc('[stat, y] = zolt([1; 1], {''LP'', 4, Alp}, struct(''maxit'', {}));');
check(abs(stat.obj - 2.8) < 1e-6, 'an empty OPTIONS structure array gives no option');
