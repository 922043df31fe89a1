#!/usr/bin/env python3
"""Checks the benchmark generators: small generated problems solved to their
closed-form optima, two formulations of theta that must agree, and the same
file from the same seed.

    python3 bench/check_generators.py                  # solved with build/tools/zolt
    python3 bench/check_generators.py --solver csdp    # or a peer (sdpa, csdp)
"""
import argparse
import math
import os
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate as g  # noqa: E402
import solvers  # noqa: E402

# (name, problem, closed-form optimum in the file's SDPA convention)
CASES = [
    ("maxcut C5", lambda: g.maxcut(*g.named_graph("cycle:5")), (25 + 5 * math.sqrt(5)) / 8),
    ("maxcut C6 (bipartite: every edge cut)", lambda: g.maxcut(*g.named_graph("cycle:6")), 6.0),
    ("maxcut K6 (n^2/4)", lambda: g.maxcut(*g.named_graph("complete:6")), 9.0),
    ("maxcut C6 with weights -1 (the empty cut)",
     lambda: g.maxcut(*g.named_graph("cycle:6"), weights=[-1.0] * 6), 0.0),
    ("theta C5", lambda: g.theta(*g.named_graph("cycle:5")), math.sqrt(5)),
    ("theta K6", lambda: g.theta(*g.named_graph("complete:6")), 1.0),
    ("theta empty graph on 6", lambda: g.theta(*g.named_graph("empty:6")), 6.0),
    ("theta C6 (n/2)", lambda: g.theta(*g.named_graph("cycle:6")), 3.0),
    ("bordered theta C5", lambda: g.theta_bordered(*g.named_graph("cycle:5")), math.sqrt(5)),
    ("bordered theta K5", lambda: g.theta_bordered(*g.named_graph("complete:5")), 1.0),
    ("bordered theta empty graph on 5", lambda: g.theta_bordered(*g.named_graph("empty:5")), 5.0),
    # min (L/4) . X over equipartitions: n (2 - 2 cos(2 pi / n)) / 4 on the cycle, n^2/4 on K_n.
    ("gpp C8", lambda: g.gpp(*g.named_graph("cycle:8")), -2.0 * (2.0 - math.sqrt(2.0))),
    ("gpp K6", lambda: g.gpp(*g.named_graph("complete:6")), -9.0),
    # n = k = 1: max t = -2 (a + |bc|) / (1 + c^2), reached at P = 1.
    ("control a = 0.5, b = 2, c = 1", lambda: g.control([[0.5]], [[2.0]], [[1.0]]), 2.5),
    ("control a = 1, b = -1, c = 0.5", lambda: g.control([[1.0]], [[-1.0]], [[0.5]]), 2.4),
]

# Pairs of problems with the same optimum: theta of one random graph in both forms.
_graph = g.random_graph_p(12, 0.3, 4)
AGREE = [("theta and bordered theta of G(12, 0.3)", lambda: g.theta(*_graph), lambda: g.theta_bordered(*_graph))]


def structure_faults():
    """Sizes and determinism of the random families: (number of checks, faults)."""
    faults = []
    n, edges = g.random_graph_degree(200, 6, 3)
    if len(edges) != 600 or len(set(edges)) != 600 or any(not 0 <= i < j < n for i, j in edges):
        faults.append("random graph (200 vertices, degree 6): not 600 distinct edges i < j")
    families = (["maxcut", "--n", "60", "--degree", "4"], ["maxcut", "--n", "60", "--signed"],
                ["theta", "--n", "30", "--p", "0.2"], ["gpp", "--n", "40", "--degree", "5"], ["control", "--n", "4"])
    for argv in families:
        texts = [g.build(g.parser().parse_args(argv + ["--seed", seed])).text() for seed in ("1", "1", "2")]
        if texts[0] != texts[1]:
            faults.append(f"{' '.join(argv)}: two files from seed 1 differ")
        if texts[0] == texts[2]:
            faults.append(f"{' '.join(argv)}: seeds 1 and 2 give the same file")
    prob = g.random_control(5, 1)
    if prob.m != 21 or prob.block_sizes != [10, 5]:
        faults.append(f"control n = 5: m = {prob.m}, blocks {prob.block_sizes} instead of 21, [10, 5] (control1's)")
    return 2 + len(families), faults


def solve(prob, solver, zolt, work, name):
    path = os.path.join(work, name.split()[0] + ".dat-s")
    prob.write(path)
    return solvers.run(solver, path, 1, zolt, timeout=120)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--solver", default="zolt", choices=["zolt", "csdp", "sdpa"])
    ap.add_argument("--zolt", default=solvers.DEFAULT_ZOLT)
    ap.add_argument("--tol", type=float, default=1e-5, help="relative tolerance on the optimum")
    args = ap.parse_args()
    if args.solver != "zolt":
        solvers.ensure_tools([args.solver])
    checks, faults = structure_faults()
    with tempfile.TemporaryDirectory(prefix="zolt-gen-") as work:
        def check(name, result, want):
            got = result.objective
            err = abs(got - want) / max(1.0, abs(want)) if got is not None and math.isfinite(want) else math.inf
            line = f"{name}: {got} against {want:.10g} (relative error {err:.1e}, {result.status})"
            print(line)
            if not err <= args.tol:
                faults.append(line)

        for name, make, want in CASES:
            check(name, solve(make(), args.solver, args.zolt, work, name), want)
        for name, make_a, make_b in AGREE:
            a = solve(make_a(), args.solver, args.zolt, work, "a")
            b = solve(make_b(), args.solver, args.zolt, work, "b")
            check(name, a, b.objective if b.objective is not None else math.nan)
        checks += len(CASES) + len(AGREE)
    for f in faults:
        print("FAULT:", f)
    print(f"{checks - len(faults)} passed, {len(faults)} failed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
