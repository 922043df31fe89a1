function v = zolt_pack(M)
% ZOLT_PACK  The packed column of a symmetric matrix, as zolt's "SDP" rows take it.
%
%   v = zolt_pack(M)
%   v = zolt_pack({M1, M2, ...})
%
%   M is a real symmetric n x n matrix (dense or sparse); v is its
%   n(n+1)/2 x 1 packed column: entry (i, j), i <= j, at row j(j-1)/2 + i
%   (the upper triangle column by column).  Entries are not scaled.  v is
%   sparse when M is.  A cell array of matrices gives their packed columns
%   one after another, the layout of an "SDP" row with several blocks.
%   zolt_unpack is the inverse.
%
%   Example: the columns of {'SDP', 2, D} for C = [1 0; 0 2], A_1 = [0 1; 1 0]
%     D = [zolt_pack(sparse([0 1; 1 0])), zolt_pack(sparse([1 0; 0 2]))];
%
% See also ZOLT, ZOLT_UNPACK.
  if iscell(M)
    parts = cell(numel(M), 1);
    for k = 1:numel(M)
      parts{k} = zolt_pack(M{k});
    end
    if isempty(parts)
      v = zeros(0, 1);
    else
      v = vertcat(parts{:});
    end
    return;
  end
  if ~isnumeric(M) || ~isreal(M) || ndims(M) ~= 2 || size(M, 1) ~= size(M, 2)
    error('zolt_pack: M must be a real square matrix');
  end
  if any(any(M ~= M.'))
    [i, j] = find(M ~= M.', 1);
    error('zolt_pack: M is not symmetric: M(%d,%d) = %g but M(%d,%d) = %g', i, j, full(M(i, j)), j, i, full(M(j, i)));
  end
  n = size(M, 1);
  mask = triu(true(n));
  if issparse(M)
    [i, j, s] = find(triu(M));
    v = sparse(j .* (j - 1) / 2 + i, 1, s, n * (n + 1) / 2, 1);
  else
    v = M(mask);
  end
end
