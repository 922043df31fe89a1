% ZOLT_SDPA  An SDPA file as the arguments of zolt.
%
%   [b, AC] = zolt_sdpa(file)
%   [b, AC] = zolt_sdpa(file, format)
%
%   Reads an SDPA problem,
%
%     minimise c'x  subject to  F_1 x_1 + ... + F_m x_m - F_0  positive semidefinite,
%
%   with the reader of the command-line solver: the same rules, the same
%   line-numbered errors ("FILE:LINE: message").  The format is the sparse
%   one (one line per nonzero), or the dense one (every matrix in full) for
%   a name ending in ".dat"; format 'sparse' or 'dense' chooses it.
%
%   The outputs are zolt's problem, maximise b'y subject to
%   C - sum_i y_i A_i positive semidefinite, with
%
%     b = c,  A_i = F_i,  C = -F_0,  y = -x,
%
%   so zolt's objective b'y is minus the SDPA objective c'x.
%     AC(1, :) = {'SDP', sizes, D}  every block of positive size, in the
%                order of the file; D packs them as zolt takes them (see
%                help zolt and zolt_pack).
%     AC(2, :) = {'LP', n, D}       every diagonal block (negative size) as
%                n linear inequalities, one per diagonal entry.
%   A row is left out when the file has no block of its kind.  Repeated
%   entries of the file add up; entries below the diagonal are taken as
%   their mirror images.
%
%   Errors (a missing file, a bad line, a wrong size) are raised with
%   error(); the message names the file and the line.
%
%   Example:
%     [b, AC] = zolt_sdpa('theta_c5.dat-s');
%     [STAT, y, X] = zolt(b, AC);
%     sdpa_objective = -STAT.obj;      % c'x at x = -y
%
% See also ZOLT, ZOLT_PACK, ZOLT_UNPACK.
