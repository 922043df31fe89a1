#!/usr/bin/python3
"""The table of certified outcomes (tests/outcomes/cases.txt) through the
command line.  For every case: the outcome line and the exit status; the
DIMACS line against measures recomputed here from the file and the written
solution (support/sdpa_dimacs.py shares no code with the solver); for an
optimal outcome the recomputed measures within the tolerances and the
summary's objectives equal to c'x and F_0 . X of the written solution; for
an infeasibility outcome the ray checked against the data.

    test_outcomes.py ZOLT TESTS_DIR WORK_DIR
"""
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import sdpa_dimacs  # noqa: E402

# The command line names the two infeasibility outcomes in the file's
# convention: the file's primal is the solver's dual.
FILE_NAMES = {
    "primal infeasible": "dual infeasible",
    "dual infeasible": "primal infeasible",
    "probably primal infeasible": "probably dual infeasible",
    "probably dual infeasible": "probably primal infeasible",
}


def read_cases(path):
    cases = []
    for line in open(path):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        name, file, settings, outcome, status = [f.strip() for f in line.split("|")]
        cases.append((name, file, settings.split(), outcome.split("/"), [int(s) for s in status.split("/")]))
    return cases


def summary(out):
    values = {}
    for line in out.splitlines():
        if ": " in line:
            key, value = line.split(": ", 1)
            values[key] = value
    return values


def gap_tolerance(m):
    return 1e-7 if m < 100 else (5e-6 if m > 3000 else 1e-6)


def check_case(zolt, tests, work, case, fail):
    name, file, settings, outcomes, statuses = case
    base = os.path.join(tests, "outcomes")
    path = next(p for p in (os.path.join(base, file), os.path.join(tests, file), os.path.join(tests, "..", file))
                if os.path.exists(p))
    sol = os.path.join(work, name + ".sol")
    args = [zolt, path, "--print", "0", "-o", sol]
    for k in range(0, len(settings), 2):
        args += ["--" + settings[k], settings[k + 1]]
    run = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    s = summary(run.stdout)
    got = s.get("outcome", "")
    expected = [FILE_NAMES.get(o, o) for o in outcomes]
    if got not in expected:
        return fail("outcome %r, expected %s\n%s" % (got, expected, run.stdout))
    if run.returncode != statuses[expected.index(got)]:
        return fail("exit status %d, expected %d" % (run.returncode, statuses[expected.index(got)]))

    m, sizes, c, mats = sdpa_dimacs.read_sdpa(path)
    y, X = sdpa_dimacs.read_solution(sol, sizes)
    if "boundy" in settings[0::2]:
        # The user's box is part of the problem but not of the file, and its
        # multipliers are not written: only the outcome and the status.
        return True
    r = sdpa_dimacs.measures(m, sizes, c, mats, y, X)
    err = np.array(r["err"])
    reported = np.array([float(v) for v in s["DIMACS errors"].split()])
    # The solver reports a positive definite X or S as violation 0; here the
    # eigenvalues of a matrix at the edge may come out a little negative.
    if np.all(np.isfinite(reported)):
        close = np.abs(reported - err) <= 1e-7 + 1e-2 * np.abs(err)
        close[[1, 3]] |= (reported[[1, 3]] == 0) & (err[[1, 3]] < 1e-9)
        if not np.all(close):
            return fail("DIMACS errors %s, recomputed %s" % (reported, err))
    # The summary is in the file's convention: c'x at x = -y, F_0 . X.
    primal, dual = float(s["primal objective"]), float(s["dual objective"])
    if abs(primal - (-r["dobj"])) > 1e-8 * (1 + abs(primal)):
        return fail("primal objective %.10e, but c'x = %.10e" % (primal, -r["dobj"]))

    b = c
    A = mats[1:]
    if got == "optimal":
        if abs(dual - (-r["pobj"])) > 1e-8 * (1 + abs(dual)):
            return fail("dual objective %.10e, but F_0 . X = %.10e" % (dual, -r["pobj"]))
        gtol = 10 * gap_tolerance(m)
        if not (err[0] <= 1e-4 and err[1] <= 1e-4 and err[3] <= 1e-6 and abs(err[4]) <= gtol and abs(err[5]) <= gtol):
            return fail("optimal, but the recomputed measures are %s" % err)
    elif got == FILE_NAMES["primal infeasible"]:
        # A ray of the solver's dual: b'd > 0 and -sum d_i A_i psd, d = y/||y||.
        d = y / np.linalg.norm(y)
        slack = min(np.linalg.eigvalsh(-sum(d[i] * A[i][j] for i in range(m)))[0] for j in range(len(sizes)))
        anorm = np.sqrt(sum(np.sum(A[i][j] ** 2) for i in range(m) for j in range(len(sizes))))
        if not (b @ d > 0 and slack >= -1e-6 * anorm):
            return fail("no dual ray: b'd = %g, lambda_min = %g" % (b @ d, slack))
    elif got == FILE_NAMES["dual infeasible"]:
        # A ray of the solver's primal: A(X) = 0 and C . X < 0 relative to X's size.
        tr = sum(np.trace(x) for x in X)
        ax = np.array([sum(np.sum(A[i][j] * X[j]) for j in range(len(sizes))) for i in range(m)])
        cx = r["pobj"]
        lam = min(np.linalg.eigvalsh(x)[0] for x in X)
        if not (tr > 0 and cx < 0 and np.linalg.norm(ax) <= 1e-3 * abs(cx) and lam >= -1e-4 * tr):
            return fail("no primal ray: C.X = %g, ||A(X)|| = %g, trace %g, lambda_min %g"
                        % (cx, np.linalg.norm(ax), tr, lam))
    return True


def main():
    zolt, tests, work = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    passed = failed = 0
    for case in read_cases(os.path.join(tests, "outcomes", "cases.txt")):
        def fail(msg, name=case[0]):
            print("FAILED  %s: %s" % (name, msg))
            return False
        if check_case(zolt, tests, work, case, fail):
            print("ok      %s" % case[0])
            passed += 1
        else:
            failed += 1
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
