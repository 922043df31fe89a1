#!/usr/bin/python3
"""A campaign for honest outcomes: random SDPA problems (bench/random_sdpa.py)
solved by zolt and, as references, CSDP and CVXOPT; prints the outcomes per
shape and every suspect result:

  - optimal (exit 0) while the measures that tests/support/sdpa_dimacs.py
    recomputes from the written solution exceed the tolerances, or c'x differs
    from a reference whose own objectives agree (relative 1e-5);
  - primal/dual infeasible whose written x is no ray, or where both
    references solve the problem;
  - a crash, anything on standard error, NaN or Inf in a certified solution.

    /usr/bin/python3 bench/outcome_campaign.py [--seeds 0:20] [--jobs 4]
        [--zolt build/tools/zolt] [--dir DIR] [--shapes interior,scaled] [-- ZOLT OPTIONS]

Needs csdp (coinor-csdp) and python3-cvxopt.  Deterministic from the seeds.
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys
import tempfile
from multiprocessing import Pool

import numpy as np

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "tests", "support"))
import random_sdpa  # noqa: E402
import sdpa_dimacs  # noqa: E402

ARGS = None


def summary(out):
    return dict(l.split(": ", 1) for l in out.splitlines() if ": " in l)


def run_zolt(path, sol):
    try:
        r = subprocess.run([ARGS.zolt, path, "--print", "0", "--threads", "1", "-o", sol] + ARGS.options,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        return {"rc": "timeout", "stderr": "timeout"}
    return {"rc": r.returncode, "outcome": summary(r.stdout).get("outcome"), "stderr": r.stderr[-300:]}


def run_csdp(path, sol):
    env = dict(os.environ, OMP_NUM_THREADS="1")
    try:
        r = subprocess.run(["csdp", path, sol], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                           timeout=120, env=env)
    except subprocess.TimeoutExpired:
        return {"rc": "timeout"}
    res = {"rc": r.returncode}
    for key, name in (("Primal objective value", "pobj"), ("Dual objective value", "dobj")):
        found = re.search(key + r":\s*(\S+)", r.stdout)
        if found:
            res[name] = float(found.group(1))
    return res


def run_cvxopt(m, sizes, c, mats):
    """The file's primal as CVXOPT's: minimise c'x s.t. G x + s = h, s in the cones."""
    from cvxopt import matrix, solvers
    solvers.options["show_progress"] = False
    F0, F = mats[0], mats[1:]
    kw, gl, hl = {"Gs": [], "hs": []}, [], []
    for j, n in enumerate(sizes):
        if n > 0:
            kw["Gs"].append(matrix(np.column_stack([-F[i][j].reshape(-1, order="F") for i in range(m)])))
            kw["hs"].append(matrix(-F0[j]))
        else:
            gl.append(np.column_stack([-np.diag(F[i][j]) for i in range(m)]))
            hl.append(-np.diag(F0[j]))
    if gl:
        kw["Gl"], kw["hl"] = matrix(np.vstack(gl)), matrix(np.concatenate(hl))
    try:
        r = solvers.sdp(matrix(np.asarray(c, dtype=float)), **kw)
    except (ArithmeticError, ValueError) as e:  # rank-deficient data and the like
        return {"status": "error", "msg": str(e)[:100]}
    return {"status": r["status"], "pobj": r["primal objective"], "dobj": r["dual objective"]}


def rgap(p, d):
    return abs(p - d) / (1 + abs(p) + abs(d))


def references(rec):
    """c'x of the references whose own objectives agree."""
    out = []
    v = rec["cvxopt"]
    if v["status"] == "optimal" and rgap(v["pobj"], v["dobj"]) <= 1e-6:
        out.append(("cvxopt", v["pobj"]))
    v = rec["csdp"]
    if v["rc"] == 0 and "dobj" in v and "pobj" in v and rgap(v["pobj"], v["dobj"]) <= 1e-6:
        out.append(("csdp", v["dobj"]))
    return out


def suspects(rec, m, sizes, c, mats, sol):
    z, found = rec["zolt"], []
    if z["rc"] not in (0, 1, 2) or z["stderr"]:
        return ["exit %s: %s" % (z["rc"], z["stderr"][:200])]
    certified = z["outcome"] in ("optimal", "primal infeasible", "dual infeasible")
    if not certified:
        return found
    if re.search(r"nan|inf", open(sol).read(), re.I):
        return ["%s with NaN or Inf in the solution" % z["outcome"]]
    y, X = sdpa_dimacs.read_solution(sol, sizes)
    A = mats[1:]
    refs = references(rec)
    if z["outcome"] == "optimal":
        r = sdpa_dimacs.measures(m, sizes, c, mats, y, X)
        e, g = r["err"], 10 * (1e-7 if m < 100 else 1e-6)
        if not (e[0] <= 1e-4 and e[1] <= 1e-4 and e[3] <= 1e-6 and abs(e[4]) <= g and abs(e[5]) <= g):
            found.append("optimal, recomputed %s" % " ".join("%.1e" % v for v in e))
        for who, v in refs:
            if abs(-r["dobj"] - v) > 1e-5 * (1 + abs(v)):
                found.append("optimal c'x = %.8g, %s %.8g" % (-r["dobj"], who, v))
        return found
    if len(refs) == 2:
        found.append("%s, both references optimal" % z["outcome"])
    if z["outcome"] == "dual infeasible":  # x = -y along which c'x decreases
        d = y / np.linalg.norm(y)
        lam = min(np.linalg.eigvalsh(-sum(d[i] * A[i][j] for i in range(m)))[0] for j in range(len(sizes)))
        anorm = np.sqrt(sum(np.sum(A[i][j] ** 2) for i in range(m) for j in range(len(sizes))))
        if not (c @ d > 0 and lam >= -1e-6 * anorm):
            found.append("dual infeasible, no ray: b'd %g, lambda_min %g" % (c @ d, lam))
    else:  # X with F_i . X = 0, F_0 . X > 0
        tr = sum(np.trace(x) for x in X)
        ax = np.array([sum(np.sum(A[i][j] * X[j]) for j in range(len(sizes))) for i in range(m)])
        cx = -sum(np.sum(mats[0][j] * X[j]) for j in range(len(sizes)))
        lam = min(np.linalg.eigvalsh(x)[0] for x in X)
        if not (tr > 0 and cx < 0 and np.linalg.norm(ax) <= 1e-3 * abs(cx) and lam >= -1e-4 * tr):
            found.append("primal infeasible, no ray: F_0.X %g, |A(X)| %g" % (-cx, np.linalg.norm(ax)))
    return found


def work(task):
    shape, seed = task
    name = "%s_%d" % (shape, seed)
    path, zsol, csol = (os.path.join(ARGS.dir, name + ext) for ext in (".dat-s", ".zolt", ".csdp"))
    random_sdpa.write(path, *random_sdpa.make(shape, seed))
    m, sizes, c, mats = sdpa_dimacs.read_sdpa(path)  # the values as written
    rec = {"name": name, "shape": shape, "zolt": run_zolt(path, zsol), "csdp": run_csdp(path, csol),
           "cvxopt": run_cvxopt(m, sizes, c, mats)}
    rec["suspects"] = suspects(rec, m, sizes, c, mats, zsol)
    return rec


def main():
    global ARGS
    argv = sys.argv[1:]
    options = argv[argv.index("--") + 1:] if "--" in argv else []
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--seeds", default="0:20")
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--zolt", default=os.path.join(here, "..", "build", "tools", "zolt"))
    p.add_argument("--dir", default=None)
    p.add_argument("--shapes", default=",".join(random_sdpa.SHAPES))
    ARGS = p.parse_args(argv[:argv.index("--")] if "--" in argv else argv)
    ARGS.options = options
    ARGS.dir = ARGS.dir or tempfile.mkdtemp(prefix="zolt-campaign-")
    os.makedirs(ARGS.dir, exist_ok=True)
    s0, s1 = (int(v) for v in ARGS.seeds.split(":"))
    tasks = [(sh, s) for s in range(s0, s1) for sh in ARGS.shapes.split(",")]
    counts = collections.defaultdict(collections.Counter)
    found = []
    with Pool(ARGS.jobs) as pool, open(os.path.join(ARGS.dir, "results.jsonl"), "w") as log:
        for rec in pool.imap_unordered(work, tasks, chunksize=2):
            log.write(json.dumps(rec) + "\n")
            c = counts[rec["shape"]]
            c["n"] += 1
            c["zolt " + str(rec["zolt"]["outcome"])] += 1
            c["csdp %s" % rec["csdp"]["rc"]] += 1
            c["cvxopt " + rec["cvxopt"]["status"]] += 1
            found += [(rec["name"], s) for s in rec["suspects"]]
    for shape in sorted(counts):
        c = counts[shape]
        print("%-17s n=%-4d %s" % (shape, c.pop("n"), ", ".join("%s %d" % kv for kv in sorted(c.items()))))
    print("%d suspect results (problems and solutions in %s)" % (len(found), ARGS.dir))
    for name, s in sorted(found):
        print("  %s: %s" % (name, s))


if __name__ == "__main__":
    main()
