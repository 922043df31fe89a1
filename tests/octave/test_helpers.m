% The helpers beside zolt: the help texts, zolt_pack and zolt_unpack, and
% zolt_sdpa, checked against this folder's own SDPA reader (read_sdpa.m),
% the dense format against the sparse one, and the command line's messages.
function test_helpers()
  test_help();
  test_pack_unpack();
  test_sdpa_files();
  test_sdpa_dense();
  test_sdpa_errors();
end

function test_help()
  for name = {'zolt', 'zolt_sdpa', 'zolt_sedumi', 'zolt_pack', 'zolt_unpack'}
    h = evalc(sprintf('help %s', name{1}));
    check(isempty(strfind(h, 'not documented')) && ~isempty(strfind(h, upper(name{1}))), ['help ' name{1}]);
  end
  h = evalc('help zolt');
  for part = {'THE PROBLEM', 'OPTIONS FIELDS', 'STAT FIELDS', 'stopcode', 'termcode', 'STOP MESSAGES', 'EXAMPLE'}
    check(~isempty(strfind(h, part{1})), ['help zolt shows ' part{1}]);
  end
  % Every field of STAT is described in the STAT FIELDS section, in its order.
  [st, y] = zolt(1, {'LB', 1, -1; 'UB', 1, 1}, struct('print', 0));
  section = h(strfind(h, 'STAT FIELDS'):strfind(h, 'STOP MESSAGES'));
  lists = regexp(section, '\n   ([a-z]+(?:, [a-z]+)*)\s', 'tokens');
  names = {};
  for k = 1:numel(lists)
    names = [names, strsplit(lists{k}{1}, ', ')];
  end
  described = names(ismember(names, fieldnames(st)));
  check(isequal(described(:), fieldnames(st)), 'help zolt describes every STAT field in order');
  % The example of the help runs and gives what it says.
  lines = strsplit(h, "\n");
  at = find(~cellfun(@isempty, strfind(lines, 'EXAMPLE')), 1);
  code = strjoin(lines(at + 1:end), "\n");
  code = code(1:strfind(code, 'See also') - 1);
  evalc(code);
  check(abs(STAT.obj + sqrt(5)) < 1e-6 && size(Xm, 1) == 5, 'the example of help zolt');
end

function test_pack_unpack()
  % Packed layout: entry (i, j), i <= j, at row j(j-1)/2 + i.
  M = [1 2 4; 2 3 5; 4 5 6];
  check(isequal(zolt_pack(M), (1:6)'), 'zolt_pack: the upper triangle column by column');
  check(isequal(zolt_pack(M), packed(M)), 'zolt_pack agrees with the tests'' own packing');
  check(isequal(zolt_unpack((1:6)', 3), M), 'zolt_unpack is its inverse');
  S = sparse([0 0 7; 0 0 0; 7 0 0]);
  v = zolt_pack(S);
  check(issparse(v) && isequal(full(v), [0; 0; 0; 7; 0; 0]), 'zolt_pack keeps a sparse matrix sparse');
  check(isequal(zolt_unpack(v, 3), full(S)), 'zolt_unpack of a sparse column');
  blocks = zolt_unpack(zolt_pack({M, 9, [1 0; 0 2]}), [3 1 2]);
  check(iscell(blocks) && isequal(blocks{1}, M) && blocks{2} == 9 && isequal(blocks{3}, [1 0; 0 2]), ...
        'several blocks one after another');
  check(isequal(size(zolt_pack(zeros(0))), [0 1]) && isequal(zolt_unpack(zeros(0, 1), 0), zeros(0)), 'order 0');
  bad = {
    {@() zolt_pack([1 2; 3 4]), 'not symmetric: M(2,1) = 3 but M(1,2) = 2'}
    {@() zolt_pack(ones(2, 3)), 'M must be a real square matrix'}
    {@() zolt_pack([1 1i; -1i 1]), 'M must be a real square matrix'}
    {@() zolt_unpack((1:5)', 3), 'v has 5 entries, but orders 3 need 6'}
    {@() zolt_unpack((1:6)', 2.5), 'the orders must be nonnegative integers'}
    {@() zolt_unpack((1:6)'), 'two arguments required'}
  };
  for k = 1:numel(bad)
    check(raises(bad{k}{1}, bad{k}{2}), ['refused: ' bad{k}{2}]);
  end
end

% zolt_sdpa against read_sdpa.m: the same b and the same AC, also for files
% with diagonal blocks and for entries that add up or lie below the diagonal.
function test_sdpa_files()
  dir = getenv('ZOLT_TEST_DIR');
  files = {'sdplib/truss1.dat-s', 'sdplib/control1.dat-s', 'sdplib/theta1.dat-s', 'sdplib/qap5.dat-s', ...
           'outcomes/sdp_and_lp.dat-s', 'outcomes/lp_vertex.dat-s'};
  for k = 1:numel(files)
    path = fullfile(dir, files{k});
    [b, AC] = zolt_sdpa(path);
    [b0, AC0] = read_sdpa(path);
    same = isequal(b, b0) && isequal(size(AC), size(AC0));
    for r = 1:min(size(AC, 1), size(AC0, 1))
      same = same && strcmp(AC{r, 1}, AC0{r, 1}) && isequal(AC{r, 2}(:), AC0{r, 2}(:)) && issparse(AC{r, 3}) ...
             && isequal(size(AC{r, 3}), size(AC0{r, 3})) && norm(AC{r, 3} - AC0{r, 3}, 1) == 0;
    end
    check(same, ['zolt_sdpa reads ' files{k} ' as read_sdpa does']);
  end
  % A file with a diagonal block, an entry given twice and one below the diagonal.
  d = tempname(); mkdir(d);
  f = fullfile(d, 'mixed.dat-s');
  write_text(f, "\"a comment\n2 =mdim\n2 =nblocks\n{2, -2}\n1.0 0.5\n0 1 1 1 -1\n0 1 2 1 0.5\n1 1 1 1 1.0\n1 1 1 1 2.0\n2 1 1 2 1.0\n1 2 1 1 1\n2 2 2 2 1e0\n0 2 2 2 -3\n0 1 2 2 -1\n");
  [b, AC] = zolt_sdpa(f);
  check(isequal(b, [1; 0.5]) && isequal(AC(:, 1)', {'SDP', 'LP'}) && AC{1, 2} == 2 && AC{2, 2} == 2, 'header and rows');
  D = full(AC{1, 3});
  check(isequal(D, [3 0 1; 0 1 -0.5; 0 0 1]), 'SDP column: A_1 sums 1 + 2, C = -F_0 mirrored from below');
  check(isequal(full(AC{2, 3}), [1 0 0; 0 1 3]), 'LP rows: one per diagonal entry, C = -F_0');
  [st, y] = zolt(b, AC, struct('print', 0));
  [st0, y0] = zolt(b, {'SDP', 2, sparse(D); 'LP', 2, AC{2, 3}}, struct('print', 0));
  check(isequal(y, y0) && st.obj == st0.obj, 'solving what zolt_sdpa read');
end

% The dense format of the same problem gives the same arguments; the format
% is chosen by the name (.dat) or by the second input.
function test_sdpa_dense()
  d = tempname(); mkdir(d);
  sparse_text = "2\n2\n2 -1\n1 2\n0 1 1 1 1\n0 1 2 2 2\n1 1 1 1 1\n2 1 1 2 1\n1 2 1 1 -1\n";
  dense_text = "2\n2\n2 -1\n1 2\n{ {1 0} {0 2} } {0}\n{ {1 0} {0 0} } {-1}\n{ {0 1} {1 0} } {0}\n";
  write_text(fullfile(d, 'p.dat-s'), sparse_text);
  write_text(fullfile(d, 'p.dat'), dense_text);
  write_text(fullfile(d, 'q.txt'), dense_text);
  [bs, ACs] = zolt_sdpa(fullfile(d, 'p.dat-s'));
  [bd, ACd] = zolt_sdpa(fullfile(d, 'p.dat'));
  [bq, ACq] = zolt_sdpa(fullfile(d, 'q.txt'), 'dense');
  same = @(b1, A1, b2, A2) isequal(b1, b2) && isequal(A1(:, 1:2), A2(:, 1:2)) && ...
         all(cellfun(@(x, y) isequal(full(x), full(y)), A1(:, 3), A2(:, 3)));
  check(same(bs, ACs, bd, ACd), 'a .dat file is read as the dense format');
  check(same(bs, ACs, bq, ACq), 'format ''dense'' for any name');
  check(raises(@() zolt_sdpa(fullfile(d, 'q.txt')), 'q.txt:'), 'a dense file read as sparse is refused with its line');
  check(raises(@() zolt_sdpa(fullfile(d, 'p.dat-s'), 'csv'), '''sparse'' or ''dense'', not ''csv'''), 'unknown format');
end

% Errors are the command line's own, line for line.
function test_sdpa_errors()
  cli = getenv('ZOLT_CLI');
  d = tempname(); mkdir(d); old = cd(d);
  cases = {
    "2\n1\n2\n1 1\n0 1 1 3 1.0\n"
    "2\n1\n2\n1\n"
    "1\n2\n2\n1\n"
    "x\n"
    "1\n1\n2\n1\n3 1 1 1 1.0\n"
    "1\n1\n-2\n1\n1 1 1 2 1.0\n"
  };
  for k = 1:numel(cases)
    name = sprintf('bad%d.dat-s', k);
    write_text(name, cases{k});
    msg = '';
    try
      zolt_sdpa(name);
    catch e
      msg = regexprep(e.message, '^zolt_sdpa: ', '');
    end
    check(~isempty(strfind(msg, [name ':'])), sprintf('bad file %d: a line-numbered error (%s)', k, msg));
    if ~isempty(cli)
      [status, out] = system(sprintf('''%s'' %s 2>&1', cli, name));
      check(status ~= 0 && ~isempty(strfind(out, msg)), sprintf('bad file %d: the command line says the same', k));
    end
  end
  cd(old);
  check(raises(@() zolt_sdpa(fullfile(d, 'none.dat-s')), 'none.dat-s: cannot open'), 'a missing file');
  check(raises(@() zolt_sdpa(3), 'the 1ST input must be the file name'), 'a number for a name');
  check(raises(@() zolt_sdpa(), 'one or two input arguments'), 'no argument');
end

function write_text(path, text)
  f = fopen(path, 'w');
  fputs(f, text);
  fclose(f);
end

function yes = raises(fn, text)
  % Whether fn raises an error whose message contains text.
  yes = false;
  try
    fn();
  catch e
    yes = ~isempty(strfind(e.message, text));
    if ~yes
      printf('        message: %s\n', e.message);
    end
  end
end
