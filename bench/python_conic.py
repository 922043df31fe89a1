"""SDPLIB problems two ways through the Python package: solve_sdpa on the
file, and solve_conic on the same problem written in the standard form
(the SDPA dual: minimise <-F_0, Y> subject to <F_i, Y> = c_i, Y psd, the
diagonal blocks as an orthant).  Prints one row per problem: objectives
against the reference, iterations, seconds (median of --runs), and the
standard form's status and largest DIMACS error.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_conic.py [--runs N] [NAMES...]
"""
import argparse
import csv
import os
import statistics
import time

import numpy as np
import scipy.sparse as sp

import zolt

HERE = os.path.dirname(os.path.abspath(__file__))
SDPLIB = os.path.join(os.path.dirname(HERE), "tests", "sdplib")


def standard_form(p):
    """(c, A, b, cones) of the SDPA problem's dual, in the standard form."""
    offsets, at, lp = [], 0, 0
    diag = [-n for n in p.block_sizes if n < 0]
    l = sum(diag)
    at = l
    for n in p.block_sizes:
        if n < 0:
            offsets.append(lp)
            lp += -n
        else:
            offsets.append(at)
            at += n * n
    n_total = at
    rows, cols, vals = [], [], []
    c = np.zeros(n_total)
    for k, blk, i, j, v in zip(p.mat, p.block, p.i, p.j, p.value):
        n = p.block_sizes[blk]
        if n < 0:
            pos = [offsets[blk] + i]
        else:
            pos = [offsets[blk] + i + n * j] + ([offsets[blk] + j + n * i] if i != j else [])
        for q in pos:
            if k == 0:
                c[q] -= v
            else:
                rows.append(k - 1)
                cols.append(q)
                vals.append(v)
    A = sp.csc_matrix((vals, (rows, cols)), shape=(p.m, n_total))
    return c, A, p.c.copy(), {"l": l, "s": [n for n in p.block_sizes if n > 0]}


def timed(f, runs):
    times, out = [], None
    for _ in range(runs):
        t = time.perf_counter()
        out = f()
        times.append(time.perf_counter() - t)
    return out, statistics.median(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("names", nargs="*")
    args = ap.parse_args()
    with open(os.path.join(SDPLIB, "optimal.csv")) as f:
        table = list(csv.reader(line for line in f if not line.startswith("#")))[1:]
    ref = {r[0]: (float(r[3]) if r[3] else None, r[4]) for r in table}
    names = args.names or sorted(ref)
    print("| problem | reference | solve_sdpa | its | s | solve_conic | its | s | status | max error |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for name in names:
        path = os.path.join(SDPLIB, name + ".dat-s")
        p = zolt.read_sdpa(path)
        c, A, b, cones = standard_form(p)
        rs, ts = timed(lambda: zolt.solve_sdpa(path, verbose=False), args.runs)
        rc, tc = timed(lambda: zolt.solve_conic(c, A, b, cones, verbose=False), args.runs)
        optimum, status = ref[name]
        print("| %s | %s | %.8g | %d | %.2f | %.8g | %d | %.2f | %s | %.1e |" % (
            name, "%.8g" % optimum if optimum is not None else status, -rs.obj, rs.iterates, ts, -rc.pobj,
            rc.iterates, tc, rc.status, max(abs(e) for e in rc.errors)))


if __name__ == "__main__":
    main()
