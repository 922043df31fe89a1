function M = zolt_unpack(v, n)
% ZOLT_UNPACK  The symmetric matrix of a packed column, as zolt returns X.
%
%   M = zolt_unpack(v, n)
%   C = zolt_unpack(v, [n1 n2 ...])
%
%   v is a packed column of n(n+1)/2 entries: entry (i, j), i <= j, at
%   row j(j-1)/2 + i (the upper triangle column by column, the layout of
%   zolt's "SDP" rows and of X); M is the full symmetric n x n matrix.
%   With several orders, v holds the blocks one after another (as X{i} of
%   an "SDP" row with several blocks) and C is a cell array of the
%   matrices.  zolt_pack is the inverse.
%
%   Example: [STAT, y, X] = zolt(b, {'SDP', [3 2], D}); Xs = zolt_unpack(X{1}, [3 2]);
%
% See also ZOLT, ZOLT_PACK.
  if nargin ~= 2
    error('zolt_unpack: two arguments required: zolt_unpack(v, n)');
  end
  if ~isnumeric(v) || ~isreal(v) || ~isvector(v) && ~isempty(v)
    error('zolt_unpack: v must be a real vector');
  end
  if ~isnumeric(n) || ~isreal(n) || isempty(n) || any(n(:) < 0) || any(n(:) ~= fix(n(:)))
    error('zolt_unpack: the orders must be nonnegative integers');
  end
  n = double(n(:)');
  lengths = n .* (n + 1) / 2;
  if numel(v) ~= sum(lengths)
    error('zolt_unpack: v has %d entries, but orders %s need %d', numel(v), mat2str(n), sum(lengths));
  end
  v = full(v(:));
  parts = cell(1, numel(n));
  at = 0;
  for k = 1:numel(n)
    nk = n(k);
    A = zeros(nk);
    A(triu(true(nk))) = v(at + (1:lengths(k)));
    parts{k} = A + triu(A, 1).';
    at = at + lengths(k);
  end
  if numel(n) == 1
    M = parts{1};
  else
    M = parts;
  end
end
