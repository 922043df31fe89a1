% Every argument check answers with its warning and never crashes Octave.
function test_gateway_errors()
  A = sparse(6, 3);
  cases = {
    {{[1; 2]}, 'Two input arguments required.  See help for details. '}
    {{[1; 2], {}, struct(), [1; 2], 5}, 'Fewer input arguments required.  See help for details. '}
    {{'x', {'SDP', 3, A}}, 'ZOLT: 1ST input must be a dense vector of doubles'}
    {{[1 2], {'SDP', 3, sparse(6, 3)}}, 'ZELT: 1ST input must be a column vector'}
    {{[1; 2], 5}, 'ZOLT: 2ND input must be a cell array'}
    {{[1; 2], {'SDP', 3}}, 'ZOLT: dimension of 2ND cell array is p x 3'}
    {{[1; 2], {'SDP', 3, A}, 5}, '3RD input `OPTIONS'' should be a structure.'}
    {{[1; 2], {'SDP', 3, A}, struct(), [1; 2; 3]}, 'ZOLT: dimensions of 1ST and 4TH input not compatible'}
    {{[1; 2], {[], 3, A}}, 'ZOLT: Empty Cell. Missing String'}
    {{[1; 2], {5, 3, A}}, 'ZOLT: First column of cells in 2ND argument are a string to determine cone type.'}
    {{[1; 2], {'SDP', [], A}}, 'ZOLT: Empty Cell. Provide dimension of block.'}
    {{[1; 2], {'SDP', sparse(3), A}}, 'ZOLT: Second column in 2ND argument must be a dense array of scalars that specify dimension.'}
    {{[1; 2], {'SDP', 3, []}}, 'ZOLT: Empty Cell. Provide sparse data matrix.'}
    {{[1; 2], {'SDP', 3, full(A) + 1}}, 'ZOLT: Third column in 2ND argument must be a real sparse data matrix.'}
    {{[1; 2], {'SDP', [3 1; 1 1], A}}, 'ZOLT: Use a dense row vector in the second column in 2ND of the argument.'}
    {{[1; 2], {'SDP', 3, sparse(6, 2)}}, 'ZOLT: The matrix in the third column in 2ND argument must have number of columns equal to number of variables+1.'}
    {{[1; 2], {'SDP', 3, sparse(7, 3)}}, 'ZOLT: Check Dimensions:  The columns of A and C cannot be converted into square matrices'}
    {{[1; 2], {'LP', 3, sparse(3, 2)}}, 'ZOLT: The matrix in the third column in 2ND argument must have number of columns equal to number of variables+1.'}
    {{[1; 2], {'LB', 2, sparse([1; 1])}}, 'ZOLT: Row vector in the third column in 2ND argument must be full.'}
    {{[1; 2], {'LB', 2, [1 1; 1 1]}}, 'ZOLT: The matrix in the third column in 2ND argument must have a single column of bounds.'}
    {{[1; 2], {'UB', 2, [1; 1; 1]}}, 'ZOLT: The column matrix in the third column in 2ND argument must contain a bound for each y variable.'}
    {{[1; 2], {'FIXED', [1; 2], [1 1]}}, 'ZOLT: Third column in 2ND argument must have 1 row,'}
    {{[1; 2], {'FIXED', [1 2], [1 1 1]}}, 'ZOLT: Secord and third column must have same dimension,'}
    {{[1; 2], {'FIXED', 7, 1}}, 'ZOLT: Fixed variable numbers must lie between 1 and the number of variables.'}
    {{[1; 2], {'sdp', 3, A}}, 'ZOLT: Unknown Cone type in 2ND argument. Try ''SDP'' or ''LP'' or ''Bounds''. '}
  };
  warning('off', 'backtrace');
  for k = 1:numel(cases)
    args = cases{k}{1};
    lastwarn('');
    try
      [s, y] = zolt(args{:});
    catch
    end
    check(strcmp(lastwarn(), cases{k}{2}), sprintf('argument check %d: %s', k, cases{k}{2}));
  end
  lastwarn('');
  try
    [s] = zolt([1; 2], {'SDP', 3, A});
  catch
  end
  check(strcmp(lastwarn(), 'Two output arguments required.  See help for details. '), 'output count');

  % Non-numbers in the data are refused with a warning; Octave survives the call.
  B = sparse([1 0 1; 0 1 NaN; 1 1 Inf]);
  lastwarn('');
  try
    [s, y] = zolt([1; 1], {'LP', 3, B}, struct('print', 0, 'maxit', 30));
  catch
  end
  check(strcmp(lastwarn(), 'ZOLT Numerical Error') || strncmp(lastwarn(), 'ZOLT:', 5), ...
        sprintf('NaN and Inf in LP data give a warning (%s)', lastwarn()));
end
