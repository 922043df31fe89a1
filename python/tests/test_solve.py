"""zolt.solve, the form of the Octave/MATLAB function, against independent
references: closed-form optima (the theta of the 5-cycle, an LP vertex, a
problem with bounds and fixed variables whose multipliers follow from the
KKT conditions), the SDPA path on SDPLIB problems, the table of certified
outcomes with the measures recomputed here from AC, y and X, and the
extension function's messages for bad rows."""
import math
import os
import threading

import numpy as np
import pytest
import scipy.sparse as sp

import zolt

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TESTS = os.path.join(ROOT, "tests")


def packed(M):
    """The packed upper triangle of a symmetric matrix: entry (i, j), i <= j,
    at j(j+1)/2 + i."""
    n = M.shape[0]
    return np.array([M[i, j] for j in range(n) for i in range(j + 1)])


def unpacked(v, n):
    M = np.zeros((n, n))
    for j in range(n):
        for i in range(j + 1):
            M[i, j] = M[j, i] = v[j * (j + 1) // 2 + i]
    return M


def theta_rows(n, edges):
    """theta(G) = max <J, X>, trace X = 1, X_ij = 0 on the edges, X psd: the
    primal min C . X, A_i . X = b_i with C = -J, A_1 = I, A_e = E_ij."""
    mats = [np.eye(n)]
    for i, j in edges:
        E = np.zeros((n, n))
        E[i, j] = E[j, i] = 1.0
        mats.append(E)
    A = np.column_stack([packed(M) for M in mats] + [packed(-np.ones((n, n)))])
    b = np.r_[1.0, np.zeros(len(edges))]
    return b, A


CYCLE = [(i, (i + 1) % 5) for i in range(5)]


@pytest.mark.parametrize("form", ["sparse", "dense"])
def test_theta_of_the_five_cycle_from_rows(form):
    b, A = theta_rows(5, CYCLE)
    r = zolt.solve(b, [("SDP", 5, sp.csc_matrix(A) if form == "sparse" else A)], verbose=False)
    assert r.outcome == "optimal" and r.stype == "PDFeasible" and r.termcode == 0
    assert -r.obj == pytest.approx(math.sqrt(5), rel=1e-7)
    X = r.X[0]
    assert X.shape == (5, 5) and np.array_equal(X, X.T)
    assert np.trace(X) == pytest.approx(1, abs=1e-7)
    assert max(abs(X[i, j]) for i, j in CYCLE) < 1e-7
    assert np.linalg.eigvalsh(X).min() > -1e-8
    assert X.sum() == pytest.approx(math.sqrt(5), rel=1e-7)
    assert np.array_equal(r.X_packed[0], packed(X))
    assert {"outcome", "dimacs", "boundygrowths", "message", "y", "X"} <= set(r.as_dict())


def test_printproblem_says_when_it_cannot_write(tmp_path, monkeypatch):
    """input.sdpa in a working directory that is gone: a warning names the
    failed write (it was silent) and the solve goes on."""
    gone = tmp_path / "gone"
    gone.mkdir()
    monkeypatch.chdir(gone)
    gone.rmdir()
    b, A = theta_rows(5, CYCLE)
    with pytest.warns(RuntimeWarning, match="ZOLT: cannot write input.sdpa"):
        r = zolt.solve(b, [("SDP", 5, A)], {"printproblem": 1}, verbose=False)
    assert r.outcome == "optimal"


def test_lp_vertex():
    # max 2 y1 + 3 y2: y1 + y2 <= 4, y1 + 3 y2 <= 6, y >= 0; vertex (3, 1), 9.
    A = np.array([[1.0, 1, 4], [1, 3, 6], [-1, 0, 0], [0, -1, 0]])
    r = zolt.solve(np.array([2.0, 3]), [("LP", 4, A)], verbose=False)
    assert r.outcome == "optimal"
    assert r.obj == pytest.approx(9, rel=1e-7)
    assert r.y == pytest.approx([3, 1], abs=1e-6)
    # The multipliers: A' x = b, x >= 0, zero on the inactive rows.
    assert r.X[0] == pytest.approx([1.5, 0.5, 0, 0], abs=1e-6)


def test_bounds_and_fixed_variables_with_their_multipliers():
    # max y1 + 2 y2 + y3: y1 + y2 <= 2.5, -1 <= y <= (1, 2, 5), y3 = 0.5.
    # Optimum y = (0.5, 2, 0.5), 5; stationarity b = a x_lp + x_ub - x_lb +
    # e_3 x_fixed gives x_lp = 1, x_ub = (0, 1, 0), x_lb = 0, x_fixed = 1.
    rows = [("LP", 1, sp.csc_matrix([[1.0, 1, 0, 2.5]])), ("UB", 3, np.array([1.0, 2, 5])),
            ("LB", 3, [-1, -1, -1]), ("FIXED", [3], [0.5])]
    b = np.array([1.0, 2, 1])
    r = zolt.solve(b, rows, verbose=False)
    assert r.outcome == "optimal"
    assert r.obj == pytest.approx(5, rel=1e-7)
    assert r.y == pytest.approx([0.5, 2, 0.5], abs=1e-6)
    xlp, xub, xlb, xfix = r.X
    assert xlp == pytest.approx([1], abs=1e-6)
    assert xub == pytest.approx([0, 1, 0], abs=1e-6)
    assert xlb == pytest.approx([0, 0, 0], abs=1e-6)
    assert xfix == pytest.approx([1], abs=1e-6)
    assert np.array([1.0, 1, 0]) * xlp[0] + xub - xlb + np.array([0, 0, 1.0]) * xfix[0] == pytest.approx(b, abs=1e-6)


def test_several_blocks_in_one_row():
    # Blocks of orders 2 and 1: I - y1 (E12 + E21) psd and 3 - y1 >= 0; max y1 = 1.
    A = np.array([[0, 1.0], [1, 0], [0, 1], [1, 3]])
    r = zolt.solve([1.0], [("SDP", [2, 1], A)], verbose=False)
    assert r.outcome == "optimal" and r.obj == pytest.approx(1, rel=1e-7)
    X1, X2 = r.X[0]
    assert X1 == pytest.approx(np.full((2, 2), 0.5), abs=1e-6) and X2.shape == (1, 1)
    assert np.array_equal(r.X_packed[0], np.r_[packed(X1), packed(X2)])


# ---- SDPA files as rows of AC ----

def rows_from_sdpa(p):
    """b and AC of an SDPA problem in the solver's form (b = c, A_i = F_i,
    C = -F_0): a semidefinite block as an "SDP" row, a diagonal block as an
    "LP" row."""
    AC = []
    for blk, n in enumerate(p.block_sizes):
        cols = [p.matrix(k, blk) for k in range(1, p.m + 1)] + [-p.matrix(0, blk)]
        if n > 0:
            AC.append(("SDP", n, sp.csc_matrix(np.column_stack([packed(M) for M in cols]))))
        else:
            AC.append(("LP", -n, sp.csc_matrix(np.column_stack(cols))))
    return p.c, AC


@pytest.mark.parametrize("name", ["truss1", "arch0"])
def test_rows_and_the_sdpa_reader_give_the_same_optimum(name):
    path = os.path.join(TESTS, "sdplib", name + ".dat-s")
    via_file = zolt.solve_sdpa(path, verbose=False)
    b, AC = rows_from_sdpa(zolt.read_sdpa(path))
    via_rows = zolt.solve(b, AC, verbose=False)
    assert via_file.outcome == via_rows.outcome == "optimal"
    assert via_rows.obj == pytest.approx(via_file.obj, rel=1e-7)
    assert via_rows.pobj == pytest.approx(via_file.pobj, rel=1e-6)


# ---- certified outcomes ----

def outcome_cases():
    cases = []
    with open(os.path.join(TESTS, "outcomes", "cases.txt")) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, path, settings, outcome, _ = [x.strip() for x in line.split("|")]
            for base in (os.path.join(TESTS, "outcomes"), TESTS, ROOT):
                if os.path.exists(os.path.join(base, path)):
                    path = os.path.join(base, path)
                    break
            words = settings.split()
            options = {words[k]: float(words[k + 1]) for k in range(0, len(words), 2)}
            cases.append(pytest.param(path, options, outcome.split("/"), id=name))
    return cases


def measures(b, AC, y, X):
    """The six DIMACS measures of the solver's problem, from the rows of AC."""
    m = len(b)
    ax = np.zeros(m)
    cx = cnorm2 = xs = 0.0
    lx = ls = math.inf
    for (tag, dim, D), x in zip(AC, X):
        D = sp.csc_matrix(D).toarray()
        if tag == "SDP":
            Xb, C = x, unpacked(D[:, m], dim)
            S = C - sum(y[i] * unpacked(D[:, i], dim) for i in range(m))
            ax += [np.sum(unpacked(D[:, i], dim) * Xb) for i in range(m)]
            cx += np.sum(C * Xb)
            cnorm2 += np.sum(C * C)
            xs += np.sum(S * Xb)
            lx, ls = min(lx, np.linalg.eigvalsh(Xb).min()), min(ls, np.linalg.eigvalsh(S).min())
        else:
            s = D[:, m] - D[:, :m] @ y
            ax += D[:, :m].T @ x
            cx += D[:, m] @ x
            cnorm2 += D[:, m] @ D[:, m]
            xs += s @ x
            lx, ls = min(lx, x.min()), min(ls, s.min())
    by = b @ y
    nb, nc, g = 1 + np.linalg.norm(b), 1 + math.sqrt(cnorm2), 1 + abs(cx) + abs(by)
    return np.array([np.linalg.norm(ax - b) / nb, max(0, -lx) / nb, 0.0, max(0, -ls) / nc, (cx - by) / g, xs / g])


@pytest.mark.parametrize("path,options,outcomes", outcome_cases())
def test_certified_outcomes(path, options, outcomes):
    b, AC = rows_from_sdpa(zolt.read_sdpa(path))
    r = zolt.solve(b, AC, options=options, verbose=False)
    assert r.outcome in outcomes, r.message
    assert (r.stype == "PDFeasible") == (r.outcome == "optimal") == (r.termcode == 0)
    assert r.message.startswith("Optimal:") == (r.outcome == "optimal")
    if r.outcome == "optimal":
        err = measures(b, AC, r.y, r.X)
        gtol = 10 * (1e-7 if len(b) < 100 else 1e-6)
        assert err[0] <= 1e-4 and err[1] <= 1e-4 and err[3] <= 1e-6, err
        assert abs(err[4]) <= gtol and abs(err[5]) <= gtol, err
        assert err == pytest.approx(r.dimacs, rel=1e-2, abs=1e-9)
        assert r.obj == pytest.approx(b @ r.y, rel=1e-8)


# ---- bad input ----

A6 = sp.csc_matrix((6, 3))
LP4 = np.array([[1.0, 2, 4], [3, 1, 6], [-1, 0, 0], [0, -1, 0]])
ROW1 = "AC row 1 (AC[0]): "
ROW2 = "AC row 2 (AC[1]): "
BAD_ROWS = [
    ("unknown type", [1, 2], [("sdp", 3, A6)], {}, ValueError,
     ROW1 + "ZOLT: Unknown Cone type in 2ND argument. Try 'SDP' or 'LP' or 'Bounds'. "),
    ("type not a string", [1, 2], [(5, 3, A6)], {}, TypeError,
     "ZOLT: First column of cells in 2ND argument are a string to determine cone type."),
    ("no type", [1, 2], [(None, 3, A6)], {}, ValueError, ROW1 + "ZOLT: Empty Cell. Missing String"),
    ("no sizes", [1, 2], [("SDP", [], A6)], {}, ValueError, "ZOLT: Empty Cell. Provide dimension of block."),
    ("no data", [1, 2], [("SDP", 3, None)], {}, ValueError, "ZOLT: Empty Cell. Provide sparse data matrix."),
    ("sparse sizes", [1, 2], [("SDP", sp.csc_matrix([[3.0]]), A6)], {}, TypeError,
     "ZOLT: Second column in 2ND argument must be a dense array of scalars that specify dimension."),
    ("complex sizes", [1, 2], [("SDP", 3 + 0j, A6)], {}, TypeError,
     "ZOLT: Second column in 2ND argument must specify dimension."),
    ("sizes a matrix", [1, 2], [("SDP", [[3, 1], [1, 1]], A6)], {}, ValueError,
     "ZOLT: Use a dense row vector in the second column in 2ND of the argument."),
    ("SDP columns", [1, 2], [("SDP", 3, sp.csc_matrix((6, 2)))], {}, ValueError,
     "ZOLT: The matrix in the third column in 2ND argument must have number of columns equal to number of "
     "variables+1."),
    ("SDP rows", [1, 2], [("SDP", 3, sp.csc_matrix((7, 3)))], {}, ValueError,
     "ZOLT: Check Dimensions:  The columns of A and C cannot be converted into square matrices"),
    ("block too large", [1, 2], [("SDP", 46341, sp.csc_matrix((46341 * 46342 // 2, 3)))], {}, ValueError,
     "ZOLT: Check Dimensions:"),
    ("complex data", [1, 2], [("SDP", 3, np.zeros((6, 3)) + 1j)], {}, TypeError,
     "ZOLT: Third column in 2ND argument must be a real sparse data matrix."),
    ("text data", [1, 2], [("SDP", 3, [["a"] * 3] * 6)], {}, TypeError,
     "ZOLT: Third column in 2ND argument must be a real sparse data matrix."),
    ("NaN in SDP data", [1, 1], [("SDP", 2, np.array([[1.0, 0, 1], [0, 0, 0], [0, np.nan, 1]]))], {}, ValueError,
     ROW1 + "ZOLT: The third column in 2ND argument must hold finite numbers: entry (3, 2) is nan."),
    ("Inf in LP data", [1, 1], [("LP", 4, np.where(LP4 == 6, np.inf, LP4))], {}, ValueError,
     "ZOLT: The third column in 2ND argument must hold finite numbers: entry (2, 3) is inf."),
    ("LP columns", [1, 2], [("LP", 3, np.ones((3, 2)))], {}, ValueError,
     "must have number of columns equal to number of variables+1."),
    ("sparse bounds", [1, 1], [("LP", 4, LP4), ("LB", 2, sp.csc_matrix([[1.0], [1.0]]))], {}, TypeError,
     ROW2 + "ZOLT: Row vector in the third column in 2ND argument must be full."),
    ("bounds a matrix", [1, 1], [("LP", 4, LP4), ("LB", 2, np.ones((2, 2)))], {}, ValueError,
     "ZOLT: The matrix in the third column in 2ND argument must have a single column of bounds."),
    ("bounds too short", [1, 1], [("LP", 4, LP4), ("UB", 3, [1, 1, 1])], {}, ValueError,
     "ZOLT: The column matrix in the third column in 2ND argument must contain a bound for each y variable."),
    ("NaN bound", [1, 1], [("LP", 4, LP4), ("LB", 2, [0, np.nan])], {}, ValueError,
     ROW2 + "ZOLT: The bounds in the third column in 2ND argument must be finite: bound 2 is nan."),
    ("fixed indices a column", [1, 1], [("LP", 4, LP4), ("FIXED", [[1], [2]], [1, 1])], {}, ValueError,
     "ZOLT: Third column in 2ND argument must have 1 row,"),
    ("fixed lengths differ", [1, 1], [("LP", 4, LP4), ("FIXED", [1, 2], [1, 1, 1])], {}, ValueError,
     "ZOLT: Secord and third column must have same dimension,"),
    ("fixed index out of range", [1, 1], [("LP", 4, LP4), ("FIXED", 7, 1)], {}, ValueError,
     "ZOLT: Fixed variable numbers must lie between 1 and the number of variables."),
    ("fixed index 0", [1, 1], [("LP", 4, LP4), ("FIXED", 0, 1)], {}, ValueError,
     "ZOLT: Fixed variable numbers must lie between 1 and the number of variables."),
    ("fixed index fractional", [1, 1], [("LP", 4, LP4), ("FIXED", 1.5, 0.1)], {}, ValueError,
     "ZOLT: Fixed variable number 1.5 in entry 1 is not an integer."),
    ("fixed twice in a row", [1, 1], [("LP", 4, LP4), ("FIXED", [1, 1], [0.1, 0.2])], {}, ValueError,
     ROW2 + "ZOLT: Variable 1 is fixed twice (entry 2 of this row, and row 2)."),
    ("fixed twice in two rows", [1, 1], [("LP", 4, LP4), ("FIXED", 1, 0.1), ("FIXED", 1, 0.2)], {}, ValueError,
     "AC row 3 (AC[2]): ZOLT: Variable 1 is fixed twice (entry 1 of this row, and row 2)."),
    ("NaN fixed value", [1, 1], [("LP", 4, LP4), ("FIXED", 2, np.nan)], {}, ValueError,
     "ZOLT: The value of fixed variable 2 (entry 1) must be finite, not nan."),
    ("NaN in b", [1, np.nan], [("LP", 4, LP4)], {}, ValueError, "ZOLT: 1ST input must be finite: entry 2 is nan"),
    ("complex b", [1, 1j], [("LP", 4, LP4)], {}, TypeError, "ZOLT: 1ST input must be a dense vector of doubles"),
    ("b a row", [[1, 1]], [("LP", 4, LP4)], {}, ValueError, "ZELT: 1ST input must be a column vector"),
    ("y0 shape", [1, 1], [("LP", 4, LP4)], {"y0": [0, 0, 0]}, ValueError,
     "ZOLT: dimensions of 1ST and 4TH input not compatible"),
    ("Inf in y0", [1, 1], [("LP", 4, LP4)], {"y0": [0, np.inf]}, ValueError,
     "ZOLT: 4TH input must be finite: entry 2 is inf"),
    ("AC not a list", [1, 1], ("LP", 4, LP4), {}, ValueError, "ZOLT: dimension of 2ND cell array is p x 3"),
    ("AC a dict", [1, 1], {"LP": LP4}, {}, TypeError, "ZOLT: 2ND input must be a cell array"),
    ("row of two", [1, 1], [("LP", LP4)], {}, ValueError, "ZOLT: dimension of 2ND cell array is p x 3"),
    ("options a list", [1, 1], [("LP", 4, LP4)], {"options": [("maxit", 3)]}, TypeError,
     "3RD input `OPTIONS' should be a structure."),
    ("option too large", [1, 1], [("LP", 4, LP4)], {"options": {"maxit": 1e300}}, ValueError,
     "ZOLT: option maxit = 1e+300 is too large for an integer setting"),
    ("threads negative", [1, 1], [("LP", 4, LP4)], {"options": {"threads": -1}}, ValueError,
     "ZOLT: option threads = -1 is out of range: it must lie in 0 ... 4096"),
    # Finite data whose squares overflow: a silent call said "Probably out of memory".
    ("data too large", [1, 1], [("LP", 1, [[1e308, 1e308, 1.0]])], {}, RuntimeError,
     "ZOLT: Setup Error: the data are too large"),
]


@pytest.mark.parametrize("name,b,AC,kwargs,error,message", BAD_ROWS, ids=[c[0] for c in BAD_ROWS])
def test_bad_input_raises_with_the_gateway_message(name, b, AC, kwargs, error, message, capsys):
    before = zolt._core.live_blocks()
    with pytest.raises(error) as info:
        zolt.solve(b, AC, verbose=False, **kwargs)
    assert message in str(info.value)
    assert zolt._core.live_blocks() == before
    assert capsys.readouterr().out == ""


def test_a_problem_that_cannot_fit_the_machine_is_refused_before_it_is_built(run_capped):
    """Two blocks of order 46340 declared by an empty sparse matrix need some
    69 GB: refused by name, before X or the solver take their memory.  Run in
    a child whose allocations are capped, so that a build without the check
    fails there instead of taking the machine's memory."""
    rows = 2 * (46340 * 46341 // 2)
    needed = 4 * 8 * rows + 30 * 8 * 3
    if os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") >= needed:
        pytest.skip("this machine has the memory")
    code = ("import scipy.sparse as sp, zolt\n"
            "before = zolt._core.live_blocks()\n"
            "try:\n"
            "    zolt.solve([1.0], [('SDP', [46340, 46340], sp.csc_matrix((%d, 2)))], verbose=False)\n"
            "except MemoryError as e:\n"
            "    print('MemoryError:', e, zolt._core.live_blocks() - before)\n" % rows)
    r = run_capped(code)
    assert r.stdout.startswith("MemoryError: ZOLT: the problem needs at least 68.7 GB of memory, more than the "), \
        r.stdout + r.stderr
    assert r.stdout.rstrip().endswith(" 0"), r.stdout  # nothing left allocated


def sparse_description(rows, cols, values, colstart, rowind):
    return (1, True, rows, cols, np.array(values, dtype=float), np.array(colstart, dtype=np.int64),
            np.array(rowind, dtype=np.int64), None)


BAD_COLUMNS = [
    ("starts not at 0", [1, 1, 1, 1], [0, 1, 1, 1]),
    ("row out of range", [0, 1, 1, 1], [6]),
    ("negative row", [0, 1, 1, 1], [-1]),
    ("rows not increasing", [0, 2, 2, 2], [3, 1]),
    ("starts decreasing", [0, 2, 1, 2], [0, 1]),
    ("too few starts", [0, 1, 1], [0]),
    ("more nonzeros than values", [0, 5, 5, 5], [0, 1]),
]


@pytest.mark.parametrize("name,colstart,rowind", BAD_COLUMNS, ids=[c[0] for c in BAD_COLUMNS])
def test_malformed_compressed_columns_are_refused(name, colstart, rowind):
    """The library reads compressed columns only after checking them."""
    before = zolt._core.live_blocks()
    b = (1, False, 2, 1, np.ones(2), None, None, None)
    dim = (1, False, 1, 1, np.array([3.0]), None, None, None)
    data = sparse_description(6, 3, np.ones(len(rowind)), colstart, rowind)
    with pytest.raises(ValueError, match="ZOLT: Problems with 2ND argument"):
        zolt._core.solve(b, [((3, False, 1, 3, None, None, None, "SDP"), dim, data)], None, {}, False)
    assert zolt._core.live_blocks() == before


def test_compressed_columns_longer_than_their_entries_are_refused_by_the_conic_form():
    """colstart[n] counts the entries the library reads from rows and values."""
    before = zolt._core.live_blocks()
    i64 = lambda v: np.array(v, dtype=np.int64)
    with pytest.raises(ValueError, match="inconsistent array sizes"):
        zolt._core.solve_conic(1, 2, i64([0, 1, 1 << 40]), i64([0]), np.ones(1), np.ones(1), np.ones(2), 0, 2, [], [],
                               {}, False)
    assert zolt._core.live_blocks() == before


def test_two_threads_solving_rows_at_once_match_one_after_the_other():
    b, A = theta_rows(5, CYCLE)
    alone = zolt.solve(b, [("SDP", 5, A)], verbose=False)
    results = [None] * 4
    threads = [threading.Thread(target=lambda i=i: results.__setitem__(i, zolt.solve(b, [("SDP", 5, A)],
                                                                                      verbose=False)))
               for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for r in results:
        assert np.array_equal(r.y, alone.y) and np.array_equal(r.X[0], alone.X[0])
