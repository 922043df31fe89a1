"""The Python package against independent references: published optima
(SDPLIB, the theta of the 5-cycle), CVXOPT's conelp on random feasible
standard-form problems, and checked infeasibility and unboundedness."""
import csv
import math
import os
import re
import threading

import numpy as np
import pytest
import scipy.sparse as sp

import zolt

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SDPLIB = os.path.join(ROOT, "tests", "sdplib")
EXAMPLES = os.path.join(ROOT, "examples")


def sdplib_optimal():
    with open(os.path.join(SDPLIB, "optimal.csv")) as f:
        rows = [r for r in csv.reader(line for line in f if not line.startswith("#"))]
    return {r[0]: (float(r[3]) if r[3] else None, r[4]) for r in rows[1:]}


# ---- SDPA files ----

def test_theta_of_the_five_cycle_is_sqrt5():
    r = zolt.solve_sdpa(os.path.join(EXAMPLES, "theta_c5.dat-s"), verbose=False)
    assert r.stopcode == 0 and r.stype == "PDFeasible"
    assert -r.obj == pytest.approx(math.sqrt(5), rel=1e-7)
    X = r.X[0]
    assert X.shape == (5, 5) and np.array_equal(X, X.T)
    assert np.linalg.eigvalsh(X).min() > -1e-8
    # The packed triangle holds entry (i, j), i <= j, at j(j+1)/2 + i.
    packed = r.X_packed[0]
    assert all(packed[j * (j + 1) // 2 + i] == X[i, j] for j in range(5) for i in range(j + 1))
    assert set(r.as_dict()) >= {"stype", "obj", "pobj", "dobj", "stopcode", "termcode", "iterates", "gaphist",
                                "errors", "datanorm", "y", "X"}


@pytest.mark.parametrize("name", ["truss1", "truss4", "control1", "theta1", "qap5"])
def test_sdplib_problems_reach_the_published_optimum(name):
    optimum, status = sdplib_optimal()[name]
    assert status == "optimal"
    r = zolt.solve_sdpa(os.path.join(SDPLIB, name + ".dat-s"), verbose=False)
    assert -r.obj == pytest.approx(optimum, abs=1e-5 * max(1.0, abs(optimum)))
    assert r.stype == "PDFeasible"
    # X of every block is positive semidefinite and reproduces b through the data.
    p = r.problem
    for blk, n in enumerate(p.block_sizes):
        X = r.X[blk]
        assert (np.linalg.eigvalsh(X).min() if n > 0 else X.min()) > -1e-7
    for k in range(1, p.m + 1):
        ax = sum(np.sum(p.matrix(k, blk) * r.X[blk]) for blk in range(len(p.block_sizes)))
        assert ax == pytest.approx(p.c[k - 1], abs=1e-4 * (1 + abs(p.c[k - 1])))


def test_read_sdpa_gives_the_file_as_written():
    p = zolt.read_sdpa(os.path.join(EXAMPLES, "theta_c5.dat-s"))
    assert p.m == 6 and p.block_sizes == [5]
    F0 = p.matrix(0, 0)
    assert np.array_equal(F0, np.ones((5, 5)))


def test_sdpa_errors_name_the_file_and_line(tmp_path):
    bad = tmp_path / "bad.dat-s"
    bad.write_text("2\n1\n2\n1.0 2.0\n0 1 1 1 x\n")
    with pytest.raises(ValueError, match=r"bad\.dat-s:5"):
        zolt.read_sdpa(bad)
    with pytest.raises(ValueError, match=r"bad\.dat-s:5"):
        zolt.solve_sdpa(bad, verbose=False)
    with pytest.raises(FileNotFoundError):
        zolt.solve_sdpa(tmp_path / "missing.dat-s")
    with pytest.raises(ValueError, match="unknown option 'gap_tol'"):
        zolt.solve_sdpa(os.path.join(EXAMPLES, "theta_c5.dat-s"), gap_tol=1e-8)
    # Repeated entries whose sum overflows: the line where it does.
    bad.write_text("1\n1\n1\n1\n0 1 1 1 1e308\n1 1 1 1 1\n0 1 1 1 1e308\n")
    with pytest.raises(ValueError, match=r"bad\.dat-s:7: the repeated entries \(1,1\) of F_0 block 1 add up"):
        zolt.read_sdpa(bad)
    # Finite data whose norms overflow are named so, not taken for a lack of memory.
    bad.write_text("1\n1\n1\n1\n0 1 1 1 1e308\n1 1 1 1 1\n")
    with pytest.raises(RuntimeError, match="ZOLT: Setup Error: the data are too large"):
        zolt.solve_sdpa(bad, verbose=False)


def test_option_names_are_the_shared_settings_once_each_in_their_order():
    # The command line documents the same table (checked against it by its own test).
    with open(os.path.join(ROOT, "docs", "cli.md")) as f:
        documented = re.findall(r"^\| `--(\w+)` \|", f.read(), re.M)
    assert list(zolt.OPTION_NAMES) == documented


# ---- printing ----

def test_progress_goes_through_sys_stdout_and_verbose_false_silences_it(capsys):
    path = os.path.join(EXAMPLES, "theta_c5.dat-s")
    zolt.solve_sdpa(path)
    out = capsys.readouterr().out
    assert "Iter   PP Objective" in out and "ZOLT Converged." in out
    zolt.solve_sdpa(path, verbose=False)
    zolt.solve_conic([1, 0, 0], [[0, 1, 1]], [1], {"q": [3]}, verbose=False)
    assert capsys.readouterr().out == ""
    zolt.solve_sdpa(path, print=0)
    assert capsys.readouterr().out == ""
    # logtime times the events and prints them after the solve.
    zolt.solve_sdpa(path, print=0, logtime=1)
    assert re.search(r"ZOLT Solve +1 ", capsys.readouterr().out)


# ---- the standard form against CVXOPT ----

def cone_violation(x, cones):
    """max(0, -lambda_min) over the orthant, second-order and semidefinite parts."""
    f, l = cones.get("f", 0), cones.get("l", 0)
    worst = 0.0
    at = f
    if l:
        worst = max(worst, -x[at:at + l].min())
    at += l
    for q in cones.get("q", []):
        worst = max(worst, np.linalg.norm(x[at + 1:at + q]) - x[at])
        at += q
    for s in cones.get("s", []):
        X = x[at:at + s * s].reshape((s, s), order="F")
        worst = max(worst, -np.linalg.eigvalsh(0.5 * (X + X.T)).min())
        at += s * s
    return max(worst, 0.0)


def random_feasible(rng, cones, m):
    """A problem with a strictly feasible x0 and a strictly feasible (y0, s0)."""
    f, l, qs, ss = cones.get("f", 0), cones.get("l", 0), cones.get("q", []), cones.get("s", [])
    x0, s0 = [rng.standard_normal(f)], [np.zeros(f)]
    x0.append(rng.uniform(0.5, 2, l))
    s0.append(rng.uniform(0.5, 2, l))
    for q in qs:
        for v in (x0, s0):
            u = rng.standard_normal(q - 1)
            v.append(np.concatenate([[np.linalg.norm(u) + rng.uniform(0.5, 2)], u]))
    for s in ss:
        for v in (x0, s0):
            B = rng.standard_normal((s, s))
            v.append((B @ B.T + np.eye(s)).reshape(-1, order="F"))
    x0, s0 = np.concatenate(x0), np.concatenate(s0)
    n = x0.size
    A = rng.standard_normal((m, n))
    # Rows of A symmetric in every semidefinite block.
    at = f + l + sum(qs)
    for s in ss:
        for i in range(m):
            M = A[i, at:at + s * s].reshape((s, s), order="F")
            A[i, at:at + s * s] = (0.5 * (M + M.T)).reshape(-1, order="F")
        at += s * s
    y0 = rng.standard_normal(m)
    return A.T @ y0 + s0, A, A @ x0


def cvxopt_reference(c, A, b, cones):
    """CVXOPT's conelp on the same problem: the semidefinite blocks as their
    lower triangles (CVXOPT reads only those), the cones as G z + s = 0."""
    import cvxopt
    from cvxopt import solvers

    f, l, qs, ss = cones.get("f", 0), cones.get("l", 0), cones.get("q", []), cones.get("s", [])
    n = c.size
    cols = []  # for each variable z_k, the entries of x it stands for
    for j in range(f + l + sum(qs)):
        cols.append([j])
    at = f + l + sum(qs)
    for s in ss:
        for cj in range(s):
            for ri in range(cj, s):
                cols.append([at + ri + s * cj] + ([at + cj + s * ri] if ri != cj else []))
        at += s * s
    P = np.zeros((n, len(cols)))
    for k, js in enumerate(cols):
        P[js, k] = 1.0
    G = -P[f:, :]
    solvers.options.update({"show_progress": False, "abstol": 1e-9, "reltol": 1e-9, "feastol": 1e-9,
                            "maxiters": 200})
    dims = {"l": l, "q": list(qs), "s": list(ss)}
    res = solvers.conelp(cvxopt.matrix(P.T @ c), cvxopt.matrix(G), cvxopt.matrix(np.zeros(n - f)), dims,
                         cvxopt.matrix(A @ P), cvxopt.matrix(b))
    assert res["status"] == "optimal"
    return res["primal objective"]


CONE_SETS = [
    {"l": 6},
    {"f": 2, "l": 3},
    {"q": [3, 4], "l": 2},
    {"s": [3, 2]},
    {"f": 2, "l": 3, "q": [3, 4], "s": [3, 2]},
]


@pytest.mark.parametrize("cones", CONE_SETS, ids=["lp", "free", "socp", "sdp", "mixed"])
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_random_feasible_problems_agree_with_cvxopt(cones, seed):
    rng = np.random.default_rng(seed)
    n = cones.get("f", 0) + cones.get("l", 0) + sum(cones.get("q", [])) + sum(s * s for s in cones.get("s", []))
    m = max(cones.get("f", 0) + 1, min(6, n - 2))
    c, A, b = random_feasible(rng, cones, m)
    Asparse = sp.csc_matrix(A) if seed % 2 else A
    r = zolt.solve_conic(c, Asparse, b, cones, options={"gaptol": 1e-9}, verbose=False)
    reference = cvxopt_reference(c, A, b, cones)
    assert r.status == "optimal", r.errors
    assert r.pobj == pytest.approx(reference, rel=1e-6, abs=1e-6)
    assert r.dobj == pytest.approx(reference, rel=1e-6, abs=1e-6)
    assert np.linalg.norm(A @ r.x - b) <= 1e-6 * (1 + np.abs(b).max())
    assert cone_violation(r.x, cones) <= 1e-6
    assert np.allclose(r.s, c - A.T @ r.y, rtol=0, atol=1e-12 * (1 + np.abs(c).max()))
    if cones.get("f"):
        assert r.free == "eliminated" and r.msolver < m
    for k, X in zip(cones.get("s", []), r.X):
        assert X.shape == (k, k) and np.allclose(X, X.T)


def test_second_order_cone_with_a_known_optimum():
    # min t subject to |(x1, x2)| <= t, x1 + x2 = 1: t = 1/sqrt(2).
    r = zolt.solve_conic(np.array([1.0, 0, 0]), sp.csr_matrix([[0.0, 1, 1]]), np.array([1.0]), {"q": [3]},
                         verbose=False)
    assert r.status == "optimal"
    assert r.pobj == pytest.approx(1 / math.sqrt(2), rel=1e-7)
    assert r.x == pytest.approx([1 / math.sqrt(2), 0.5, 0.5], abs=1e-6)


STATUS_CASES = [
    ("lp primal infeasible", [1, 1], [[1, 1]], [-1], {"l": 2}, "primal infeasible"),
    ("sdp primal infeasible", [1, 0, 0, 1], [[1, 0, 0, 1]], [-1], {"s": [2]}, "primal infeasible"),
    ("lp unbounded", [-1, 0], [[1, -1]], [0], {"l": 2}, "dual infeasible"),
    ("soc unbounded", [0, -1], [[0, 0]], [0], {"q": [2]}, "dual infeasible"),
    ("free unbounded", [1, 0], [[0, 1]], [1], {"f": 1, "l": 1}, "dual infeasible"),
]


@pytest.mark.parametrize("name,c,A,b,cones,status", STATUS_CASES, ids=[c[0] for c in STATUS_CASES])
def test_infeasible_and_unbounded_problems_get_their_status(name, c, A, b, cones, status):
    r = zolt.solve_conic(c, A, b, cones, verbose=False)
    assert r.status == status


# ---- bad input ----

SYM = {"s": [2]}
BAD_CASES = [
    ("A wrong shape", dict(c=[1, 1], A=[[1, 1, 1]], b=[1], cones={"l": 2}), ValueError,
     "A has shape (1, 3), but b has 1 entries and c has 2"),
    ("b a matrix", dict(c=[1, 1], A=[[1, 1]], b=[[1, 2], [3, 4]], cones={"l": 2}), ValueError,
     "b must be a vector"),
    ("NaN in c", dict(c=[1, float("nan")], A=[[1, 1]], b=[1], cones={"l": 2}), ValueError,
     "c has a value that is not finite (nan) at 1"),
    ("Inf in A", dict(c=[1, 1], A=[[1, float("inf")]], b=[1], cones={"l": 2}), ValueError,
     "A has a value that is not finite (inf) at row 0, column 1"),
    ("NaN in b", dict(c=[1, 1], A=[[1, 1]], b=[float("nan")], cones={"l": 2}), ValueError,
     "b has a value that is not finite"),
    ("complex A", dict(c=[1, 1], A=np.array([[1, 1j]]), b=[1], cones={"l": 2}), TypeError, "A must be real"),
    ("complex sparse A", dict(c=[1, 1], A=sp.csc_matrix(np.array([[1, 1j]])), b=[1], cones={"l": 2}), TypeError,
     "A must be real"),
    ("complex c", dict(c=[1, 1j], A=[[1, 1]], b=[1], cones={"l": 2}), TypeError, "c must be real"),
    ("text in A", dict(c=[1, 1], A=[["a", "b"]], b=[1], cones={"l": 2}), TypeError, "A must be a matrix of real"),
    ("ragged c", dict(c=[1, [2, 3]], A=[[1, 1]], b=[1], cones={"l": 2}), ValueError,
     "c must be a vector of real numbers, not a ragged sequence"),
    ("ragged A", dict(c=[1, 1], A=[[1, 1], [1]], b=[1, 1], cones={"l": 2}), ValueError,
     "A must be a matrix of real numbers or a scipy.sparse matrix, not a ragged sequence"),
    ("non-symmetric dense block", dict(c=[1, 0, 0, 1], A=np.array([[1.0, 2, 0, 1]]), b=[1], cones=SYM), ValueError,
     "row 0 of A is not symmetric in semidefinite block 0: entry (1,0) is 2 but entry (0,1) is 0"),
    ("non-symmetric c", dict(c=[1, 0, 3, 1], A=np.array([[1.0, 0, 0, 1]]), b=[1], cones=SYM), ValueError,
     "c is not symmetric in semidefinite block 0"),
    ("cones too small", dict(c=[1, 1, 1], A=[[1, 1, 1]], b=[1], cones={"l": 2}), ValueError,
     "the cones hold 2 entries (f + l + sum of q + sum of s^2) but A has 3 columns"),
    ("block order 0", dict(c=[1], A=[[1]], b=[1], cones={"l": 1, "s": [0]}), ValueError,
     "semidefinite block 0 has order 0"),
    ("negative cone", dict(c=[1], A=[[1]], b=[1], cones={"l": 1, "q": [-2]}), ValueError,
     "second-order cone 0 has size -2"),
    ("unknown cone key", dict(c=[1], A=[[1]], b=[1], cones={"L": 1}), ValueError, "unknown cone key 'L'"),
    ("cones not a dict", dict(c=[1], A=[[1]], b=[1], cones=[1]), TypeError, "cones must be a dict"),
    ("float cone size", dict(c=[1], A=[[1]], b=[1], cones={"l": 1.5}), TypeError, "cones['l'] must be an integer"),
    ("cone count beyond 64 bits", dict(c=[1], A=[[1]], b=[1], cones={"l": 2**70}), ValueError,
     "cones['l'] = 1180591620717411303424 does not fit a 64-bit integer"),
    ("cone size beyond 64 bits", dict(c=[1], A=[[1]], b=[1], cones={"q": [1, -2**63 - 1]}), ValueError,
     "each entry of cones['q'] = -9223372036854775809 does not fit a 64-bit integer"),
    ("unknown option", dict(c=[1], A=[[1]], b=[1], cones={"l": 1}, options={"maxits": 3}), ValueError,
     "unknown option 'maxits'"),
    ("text option", dict(c=[1], A=[[1]], b=[1], cones={"l": 1}, options={"maxit": "3"}), TypeError,
     "option 'maxit' must be a real number"),
    ("infinite option", dict(c=[1], A=[[1]], b=[1], cones={"l": 1}, options={"gaptol": float("inf")}), ValueError,
     "option 'gaptol' must be a finite number"),
    ("data too large", dict(c=[1, 1], A=[[1e308, 1e308]], b=[1], cones={"l": 2}), RuntimeError,
     "the data are too large: a norm of A, b or c overflows"),
]


@pytest.mark.parametrize("name,kwargs,error,message", BAD_CASES, ids=[c[0] for c in BAD_CASES])
def test_bad_input_raises_with_its_message(name, kwargs, error, message):
    before = zolt._core.live_blocks()
    with pytest.raises(error) as info:
        zolt.solve_conic(verbose=False, **kwargs)
    assert message in str(info.value)
    assert zolt._core.live_blocks() == before


def test_a_cone_that_cannot_fit_the_machine_is_refused_before_it_is_built(run_capped):
    """One second-order cone of 65535 entries given by one number of A is a
    block of order 65535 for the solver, some 69 GB: refused by name.  Run
    in a child whose allocations are capped, so that a build without the
    check fails there instead of taking the machine's memory."""
    q = 65535
    if os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") >= 4 * 8 * (q * (q + 1) // 2):
        pytest.skip("this machine has the memory")
    code = ("import numpy as np, scipy.sparse as sp, zolt\n"
            "before = zolt._core.live_blocks()\n"
            "c = np.zeros(%d); c[0] = 1\n"
            "try:\n"
            "    zolt.solve_conic(c, sp.csc_matrix(([1.0], ([0], [0])), shape=(1, %d)), [1.0], {'q': [%d]},\n"
            "                     verbose=False)\n"
            "except MemoryError as e:\n"
            "    print('MemoryError:', e, zolt._core.live_blocks() - before)\n" % (q, q, q))
    r = run_capped(code)
    assert r.stdout.startswith("MemoryError: the problem needs at least 68.7 GB of memory, more than the "), \
        r.stdout + r.stderr
    assert r.stdout.rstrip().endswith(" 0"), r.stdout  # nothing left allocated


# ---- threads ----

def test_two_threads_solving_at_once_match_one_after_the_other():
    rng = np.random.default_rng(7)
    problems = [random_feasible(rng, cones, 6) + (cones,) for cones in (CONE_SETS[4], CONE_SETS[3])]
    problems.append((None, None, None, None))
    sdpa = os.path.join(SDPLIB, "truss1.dat-s")

    def solve(k):
        if k == 2:
            r = zolt.solve_sdpa(sdpa, verbose=False)
            return r.y, r.X[0]
        c, A, b, cones = problems[k]
        r = zolt.solve_conic(c, A, b, cones, verbose=False)
        return r.x, r.y

    alone = [solve(k) for k in range(3)]
    together = [None] * 6
    threads = [threading.Thread(target=lambda i=i: together.__setitem__(i, solve(i % 3))) for i in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i in range(6):
        for got, want in zip(together[i], alone[i % 3]):
            assert np.array_equal(got, want)


def test_verbose_false_silences_only_its_own_thread(capsys):
    path = os.path.join(EXAMPLES, "theta_c5.dat-s")
    threads = [threading.Thread(target=zolt.solve_sdpa, args=(path,), kwargs={"verbose": v}) for v in (True, False)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    out = capsys.readouterr().out
    assert out.count("Iter   PP Objective") == 1 and out.count("ZOLT Converged.") == 1


def test_dloginfo_of_one_thread_does_not_reach_another(capsys):
    # The silenced thread asks for diagnostics; the printing one must not show any.
    path = os.path.join(SDPLIB, "truss1.dat-s")
    quiet = threading.Thread(target=zolt.solve_sdpa, args=(path,), kwargs={"verbose": False, "dloginfo": 5})
    loud = threading.Thread(target=zolt.solve_sdpa, args=(path,), kwargs={"verbose": True})
    quiet.start()
    loud.start()
    quiet.join()
    loud.join()
    out = capsys.readouterr().out
    assert "Iter   PP Objective" in out
    assert "] ZOLT: " not in out
