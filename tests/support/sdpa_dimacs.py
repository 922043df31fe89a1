#!/usr/bin/python3
"""Error measures of a zolt solution, computed from the SDPA file alone.

    sdpa_dimacs.py PROBLEM.dat-s SOLUTION [--json]

Reads the problem (SDPA sparse format) and a solution written by `zolt -o`
(CSDP's layout: x = -y, then the entries of Z and of X) and prints the six DIMACS measures of the
solver's form of the problem: maximise b'y subject to C - sum_i y_i A_i
positive semidefinite, with b = c, A_i = F_i and C = -F_0, and its primal
minimise C . X subject to A_i . X = b_i, X positive semidefinite.  An
independent check of the solver: it shares no code with it.
"""
import json
import re
import sys

import numpy as np


def numbers(text):
    return [float(t) for t in re.split(r"[\s,(){}]+", text) if t]


def read_sdpa(path):
    lines = [l for l in open(path) if l.strip() and l.lstrip()[0] not in '"*']
    m = int(float(lines[0].split()[0]))
    nblocks = int(float(lines[1].split()[0]))
    k = 2
    sizes = []
    while len(sizes) < nblocks:
        sizes += [int(v) for v in numbers(lines[k])]
        k += 1
    c = []
    while len(c) < m:
        c += numbers(lines[k])
        k += 1
    mats = [[np.zeros((abs(n), abs(n))) for n in sizes] for _ in range(m + 1)]
    for line in lines[k:]:
        f = line.split()
        if len(f) < 5:
            continue
        mat, blk, i, j, v = int(f[0]), int(f[1]) - 1, int(f[2]) - 1, int(f[3]) - 1, float(f[4])
        a = mats[mat][blk]
        a[i, j] += v
        if i != j:
            a[j, i] += v
    return m, sizes, np.array(c), mats


def read_solution(path, sizes):
    """A solution file in CSDP's layout: x on the first line (the solver's
    y = -x), then "1 block i j value" for the dual slack Z and "2 block i j
    value" for X, upper triangles, 1-based.  Returns the solver's y and X."""
    lines = [l.split() for l in open(path) if l.strip() and not l.startswith("#")]
    y = -np.array([float(v) for v in lines[0]])
    X = [np.zeros((abs(n), abs(n))) for n in sizes]
    for f in lines[1:]:
        assert len(f) == 5, f
        which, blk, i, j, v = int(f[0]), int(f[1]) - 1, int(f[2]) - 1, int(f[3]) - 1, float(f[4])
        assert which in (1, 2), f
        if which == 2:
            X[blk][i, j] = v
            X[blk][j, i] = v
    return y, X


def measures(m, sizes, c, mats, y, X):
    b = c
    C = [-a for a in mats[0]]
    A = mats[1:]
    ax = np.array([sum(np.sum(A[i][j] * X[j]) for j in range(len(sizes))) for i in range(m)])
    pobj = sum(np.sum(C[j] * X[j]) for j in range(len(sizes)))
    dobj = float(b @ y)
    S = [C[j] - sum(y[i] * A[i][j] for i in range(m)) for j in range(len(sizes))]
    lam_x = min(np.linalg.eigvalsh(x)[0] for x in X)
    lam_s = min(np.linalg.eigvalsh(s)[0] for s in S)
    bnorm = np.linalg.norm(b)
    cnorm = np.sqrt(sum(np.sum(a * a) for a in C))
    pd = 1 + abs(pobj) + abs(dobj)
    err = [
        np.linalg.norm(ax - b) / (1 + bnorm),
        max(0.0, -lam_x) / (1 + bnorm),
        0.0,
        max(0.0, -lam_s) / (1 + cnorm),
        (pobj - dobj) / pd,
        sum(np.sum(X[j] * S[j]) for j in range(len(sizes))) / pd,
    ]
    return {"err": [float(e) for e in err], "pobj": float(pobj), "dobj": dobj}


def main():
    m, sizes, c, mats = read_sdpa(sys.argv[1])
    y, X = read_solution(sys.argv[2], sizes)
    r = measures(m, sizes, c, mats, y, X)
    if "--json" in sys.argv:
        print(json.dumps(r))
    else:
        print("DIMACS errors: " + " ".join("%.2e" % e for e in r["err"]))
        print("primal objective (C.X): %.10e" % r["pobj"])
        print("dual objective (b'y): %.10e" % r["dobj"])


if __name__ == "__main__":
    main()
