#!/usr/bin/env python3
"""Generates SDPA sparse benchmark problems, deterministic from a seed.

Families (as in SDPLIB), every file in the SDPA convention (minimise c'x
subject to sum F_i x_i - F_0 psd), so its optimal value is the optimum below:

  maxcut   max (L/4) . X  s.t. diag(X) = 1                  (mcp, maxG)
  theta    max J . X      s.t. tr X = 1, X_ij = 0 on edges  (theta)
  thetag   theta of a given graph, SDPLIB's bordered form: max sum_i X_ii
           s.t. X_00 = 1, X_ii = X_0i, X_ij = 0 on edges    (thetaG)
  gpp      max -(L/4) . X s.t. diag(X) = 1, J . X = 0        (gpp)
  control  max t s.t. [-(A'P + PA) - C'DC, -PB; -B'P, D] - tI psd,
           P - I psd, D diagonal                              (control)

Graphs: random ones from (n, average degree, seed) or G(n, p, seed), or
--graph with cycle:N, complete:N, empty:N, path:N, or a file (an SDPA file's
F_0 pattern, e.g. tests/sdplib/maxG11.dat-s, or an edge list).

    python3 bench/generate.py maxcut --n 2000 --degree 6 --seed 1 -o mc2000.dat-s
    python3 bench/generate.py theta --n 250 --p 0.1 --seed 5 -o theta5.dat-s
    python3 bench/generate.py thetag --graph tests/sdplib/maxG11.dat-s -o thetaG11.dat-s
"""
import argparse
import os
import random
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sdpafile import SDPAProblem, read_graph  # noqa: E402


# Graphs: (number of vertices, sorted list of edges (i, j), 0-based, i < j).

def random_graph_degree(n, degree, seed):
    """n vertices and round(n * degree / 2) distinct edges drawn uniformly."""
    edges_wanted = int(round(n * degree / 2.0))
    if n < 2 or edges_wanted > n * (n - 1) // 2:
        raise ValueError(f"no graph on {n} vertices has average degree {degree}")
    rng = random.Random(seed)
    edges = set()
    while len(edges) < edges_wanted:
        i, j = int(rng.random() * n), int(rng.random() * n)
        if i != j:
            edges.add((min(i, j), max(i, j)))
    return n, sorted(edges)


def random_graph_p(n, p, seed):
    """G(n, p): every pair an edge with probability p."""
    rng = random.Random(seed)
    return n, [(i, j) for i in range(n) for j in range(i + 1, n) if rng.random() < p]


def named_graph(name):
    """cycle:N, complete:N, empty:N, path:N, or a graph file."""
    kind, _, count = name.partition(":")
    if count and kind in ("cycle", "complete", "empty", "path"):
        n = int(count)
        if kind == "cycle":
            return n, sorted((min(i, (i + 1) % n), max(i, (i + 1) % n)) for i in range(n))
        if kind == "path":
            return n, [(i, i + 1) for i in range(n - 1)]
        if kind == "complete":
            return n, [(i, j) for i in range(n) for j in range(i + 1, n)]
        return n, []
    return read_graph(name)


def signed_weights(edges, seed):
    """Weights +1 or -1 with equal probability, as in the toroidal G-set graphs."""
    rng = random.Random(seed + 7919)
    return [1.0 if rng.random() < 0.5 else -1.0 for _ in edges]


# Problems.

def _laplacian_quarter(prob, n, edges, weights, sign):
    """Adds sign * L/4 of the weighted graph to F_0."""
    for (i, j), w in zip(edges, weights):
        prob.add(0, 1, i + 1, i + 1, sign * w / 4.0)
        prob.add(0, 1, j + 1, j + 1, sign * w / 4.0)
        prob.add(0, 1, i + 1, j + 1, -sign * w / 4.0)


def maxcut(n, edges, weights=None, comments=()):
    """max (L/4) . X s.t. X_ii = 1: m = n, one block of order n."""
    weights = weights or [1.0] * len(edges)
    prob = SDPAProblem(n, [n], comments)
    _laplacian_quarter(prob, n, edges, weights, 1.0)
    for i in range(n):
        prob.c[i] = 1.0
        prob.add(i + 1, 1, i + 1, i + 1, 1.0)
    return prob


def gpp(n, edges, comments=()):
    """Equipartition: max -(L/4) . X s.t. J . X = 0, X_ii = 1: m = n + 1."""
    prob = SDPAProblem(n + 1, [n], comments)
    _laplacian_quarter(prob, n, edges, [1.0] * len(edges), -1.0)
    for i in range(n):
        for j in range(i, n):
            prob.add(1, 1, i + 1, j + 1, 1.0)
        prob.c[i + 1] = 1.0
        prob.add(i + 2, 1, i + 1, i + 1, 1.0)
    return prob


def theta(n, edges, comments=()):
    """max J . X s.t. tr X = 1, X_ij = 0 on edges: m = 1 + edges, order n."""
    prob = SDPAProblem(1 + len(edges), [n], comments)
    for i in range(n):
        for j in range(i, n):
            prob.add(0, 1, i + 1, j + 1, 1.0)
        prob.add(1, 1, i + 1, i + 1, 1.0)
    prob.c[0] = 1.0
    for k, (i, j) in enumerate(edges):
        prob.add(k + 2, 1, i + 1, j + 1, 1.0)
    return prob


def theta_bordered(n, edges, comments=()):
    """max sum X_ii s.t. X_00 = 1, X_ii = X_0i, X_ij = 0 on edges (X of order n + 1,
    row and column 0 the border): m = 1 + n + edges."""
    prob = SDPAProblem(1 + n + len(edges), [n + 1], comments)
    prob.c[0] = 1.0
    prob.add(1, 1, 1, 1, 1.0)
    for i in range(n):
        prob.add(0, 1, i + 2, i + 2, 1.0)
        prob.add(i + 2, 1, i + 2, i + 2, 1.0)
        prob.add(i + 2, 1, 1, i + 2, -0.5)
    for k, (i, j) in enumerate(edges):
        prob.add(n + 2 + k, 1, i + 2, j + 2, 1.0)
    return prob


def control(A, B, C, comments=()):
    """max t s.t. [-(A'P + PA) - C'DC, -PB; -B'P, D] - tI psd and P - I psd.

    A is n x n, B n x k, C k x n (lists of rows).  Variables: the n(n+1)/2
    entries of the symmetric P (column by column), the k diagonal entries of
    D, then t (cost -1).  When A has an eigenvalue with nonnegative real part
    (trace A >= 0 suffices) no P makes -(A'P + PA) positive definite and t <= 0:
    the problem is bounded, as SDPLIB's control problems are.
    """
    n, k = len(A), len(C)
    m = n * (n + 1) // 2 + k + 1
    prob = SDPAProblem(m, [n + k, n], comments)
    var = 0
    for q in range(n):
        for p in range(q + 1):
            var += 1
            # E = e_p e_q' + e_q e_p' (or e_p e_p'): the block-1 matrix of this
            # entry of P is [-(A'E + EA), -EB; -B'E, 0].
            # A'E has row p of A as its column q and row q of A as its column p.
            AtE = [[0.0] * n for _ in range(n)]
            for s in range(n):
                AtE[s][q] = A[p][s]
                AtE[s][p] = A[q][s]
            for s in range(n):
                for u in range(s, n):
                    prob.add(var, 1, s + 1, u + 1, -(AtE[s][u] + AtE[u][s]))
            # EB has row q of B as its row p and row p of B as its row q.
            for s, r in ((p, q), (q, p)) if p != q else ((p, p),):
                for u in range(k):
                    prob.add(var, 1, s + 1, n + u + 1, -B[r][u])
            prob.add(var, 2, p + 1, q + 1, 1.0)
    for d in range(k):
        var += 1
        for s in range(n):
            for u in range(s, n):
                prob.add(var, 1, s + 1, u + 1, -C[d][s] * C[d][u])
        prob.add(var, 1, n + d + 1, n + d + 1, 1.0)
    var += 1
    prob.c[var - 1] = -1.0
    for s in range(n + k):
        prob.add(var, 1, s + 1, s + 1, -1.0)
    for s in range(n):
        prob.add(0, 2, s + 1, s + 1, 1.0)
    return prob


def random_control(n, seed):
    """control with k = n and entries uniform in [-1, 1] (4 digits), A shifted to trace >= 0."""
    rng = random.Random(seed)

    def matrix(rows, cols):
        return [[round(rng.uniform(-1.0, 1.0), 4) for _ in range(cols)] for _ in range(rows)]

    A, B, C = matrix(n, n), matrix(n, n), matrix(n, n)
    trace = sum(A[i][i] for i in range(n))
    if trace < 0:
        shift = round(-trace / n + 0.0001, 4)
        for i in range(n):
            A[i][i] = round(A[i][i] + shift, 4)
    return control(A, B, C, [f"control-like problem: n = {n}, k = {n}, seed {seed}"])


# Command line.

def build(args):
    """The problem named by parsed command-line arguments."""
    if args.n < 1 or not 0.0 <= args.p <= 1.0 or args.degree < 0:
        raise ValueError("need --n >= 1, 0 <= --p <= 1 and --degree >= 0")
    if args.family == "control":
        return random_control(args.n, args.seed)
    if args.graph:
        n, edges = named_graph(args.graph)
        if n < 1:
            raise ValueError(f"graph {args.graph} has no vertices")
        source = f"graph {os.path.basename(args.graph)}"
    elif args.family == "theta":
        n, edges = random_graph_p(args.n, args.p, args.seed)
        source = f"G(n = {args.n}, p = {args.p}), seed {args.seed}"
    elif args.family == "thetag":
        raise ValueError("thetag needs --graph")
    else:
        n, edges = random_graph_degree(args.n, args.degree, args.seed)
        source = f"n = {args.n}, average degree {args.degree}, seed {args.seed}"
    note = [f"{args.family} problem of the {source}: {n} vertices, {len(edges)} edges"]
    if args.family == "maxcut":
        weights = signed_weights(edges, args.seed) if args.signed else None
        return maxcut(n, edges, weights, note + (["edge weights +1/-1"] if args.signed else []))
    if args.family == "gpp":
        return gpp(n, edges, note)
    if args.family == "theta":
        return theta(n, edges, note)
    return theta_bordered(n, edges, note)


def parser():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("family", choices=["maxcut", "theta", "thetag", "gpp", "control"])
    ap.add_argument("--n", type=int, default=100, help="vertices (control: order of A)")
    ap.add_argument("--degree", type=float, default=6.0, help="average degree (maxcut, gpp)")
    ap.add_argument("--p", type=float, default=0.1, help="edge probability (theta)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--signed", action="store_true", help="maxcut: weights +1/-1 instead of 1")
    ap.add_argument("--graph", help="cycle:N, complete:N, empty:N, path:N or a graph file")
    ap.add_argument("-o", "--output", help="output file (default: standard output)")
    return ap


def main(argv=None):
    args = parser().parse_args(argv)
    try:
        prob = build(args)
    except (OSError, ValueError) as err:
        sys.exit(f"generate.py: {err}")
    if args.output:
        prob.write(args.output)
    else:
        sys.stdout.write(prob.text())


if __name__ == "__main__":
    main()
