#!/usr/bin/python3
"""Scaling of zolt-mpi with the number of MPI ranks on one machine.

Makes theta-type problems (bench/generate.py) of fixed sizes, solves each
with zolt-mpi under mpirun at every rank count (one thread per rank), in
rotation so that neighbouring runs of different rank counts are paired, and
prints a Markdown report: wall time (of the slowest rank's process, from its
start to its end: mpirun's own start and end, which take seconds more when a
rank ends with a non-zero exit status such as that of --maxit, are left out)
and its ratio to one rank (median of the paired ratios), seconds per iteration, the solver's own times of the Schur
matrix's assembly, its factorisations and the conjugate gradients (the rest
is everything else), the factorisation's time and flop rate
(pdpotrf, m^3/3 flops; LAPACK's dpotrf at one rank), the peak memory of the
largest rank against m^2 * 8 / P, and a projection for larger m from the
measured flop rates.

    /usr/bin/python3 bench/distributed.py [--ranks 1,2,3,4] [--runs 3]
        [--problems theta6,thetaG51,theta12k] [--zolt-mpi build/tools/zolt-mpi]
    /usr/bin/python3 bench/distributed.py --agreement [--ranks 1,2,3,4]

With --agreement it solves instead every SDPLIB problem of tests/sdplib with
the serial zolt and with zolt-mpi at each rank count (one thread per rank)
and prints the relative differences of the objectives and the difference of
the iteration counts against the serial run, with the stop reasons.

Problems (graphs drawn from a fixed seed, sizes as SDPLIB's):
  theta6    theta of a graph with 300 vertices and 4374 edges (m = 4375)
  thetaG51  bordered theta of a graph with 1000 vertices and 5909 edges (m = 6910)
  theta12k  theta of a graph with 400 vertices and 11999 edges (m = 12000)
Each solve stops after the problem's iteration limit (--maxit), so that the
largest ones fit the time of a benchmark; the report gives seconds per
iteration beside the totals.
"""
import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# name: (family, vertices, edges, iteration limit)
PROBLEMS = {
    "theta6": ("theta", 300, 4374, 0),
    "thetaG51": ("thetag", 1000, 5909, 12),
    "theta12k": ("theta", 400, 11999, 0),
}


def order(family, n, edges):
    return edges + 1 if family == "theta" else edges + n + 1


def make_problem(name, workdir):
    family, n, count, _ = PROBLEMS[name]
    path = os.path.join(workdir, name + ".dat-s")
    if os.path.exists(path):
        return path
    rng = random.Random(sum(map(ord, name)))
    pairs = [(i, j) for i in range(1, n + 1) for j in range(i + 1, n + 1)]
    edges = sorted(rng.sample(pairs, count))
    if not any(j == n for _, j in edges):  # the list's vertices are 1 ... the largest named
        edges[-1] = (1, n)
    graph = os.path.join(workdir, name + ".edges")
    with open(graph, "w") as fh:
        fh.write(f"# {n} vertices, {count} edges\n")
        fh.writelines(f"{i} {j}\n" for i, j in edges)
    subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), family, "--graph", graph, "-o", path],
                   check=True)
    return path


def run(zolt_mpi, mpirun, ranks, path, maxit, workdir):
    memfile = os.path.join(workdir, f"peak.{os.getpid()}.{ranks}")
    if os.path.exists(memfile):
        os.remove(memfile)
    cmd = [mpirun, "-n", str(ranks), "--oversubscribe", "--bind-to", "none", "/usr/bin/time", "-a", "-o", memfile,
           "-f", "peak_kb %M elapsed %e", zolt_mpi, path, "--threads", "1", "--logtime", "1"]
    if maxit:
        cmd += ["--maxit", str(maxit)]
    env = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1", OMP_NUM_THREADS="1",
               OPENBLAS_NUM_THREADS="1")
    load = os.getloadavg()[0]
    t0 = time.monotonic()
    p = subprocess.run(cmd, capture_output=True, text=True, env=env)
    wall = time.monotonic() - t0
    out = p.stdout

    def field(pattern, cast=float):
        m = re.search(pattern, out, re.M)
        return cast(m.group(1)) if m else None

    event = lambda name: re.search(r"^\s*" + re.escape(name) + r"\s+(\d+)\s+(\S+)", out, re.M)
    factor = event("Factor Newton Eq.")
    assembly = event("Cone Compute Newton Eq.")
    cg = event("CG Solve")
    times = open(memfile).read() if os.path.exists(memfile) else ""
    peaks = [int(x) for x in re.findall(r"peak_kb (\d+)", times)]
    elapsed = [float(x) for x in re.findall(r"elapsed (\S+)", times)]
    if p.returncode not in (0, 2) or "iterations" not in out:
        raise RuntimeError(f"{' '.join(cmd)}: exit {p.returncode}\n{out[-2000:]}\n{p.stderr[-2000:]}")
    return {
        "wall": max(elapsed) if elapsed else wall, "mpirun": wall, "seconds": field(r"^seconds: (\S+)"), "its": field(r"^iterations: (\d+)", int),
        "dobj": field(r"^dual objective: (\S+)"), "kind": field(r"^schur matrix: (.*)$", str),
        "factors": int(factor.group(1)) if factor else 0, "factor_s": float(factor.group(2)) if factor else 0.0,
        "assembly_s": float(assembly.group(2)) if assembly else 0.0, "cg_s": float(cg.group(2)) if cg else 0.0, "peak_mb": max(peaks) / 1024 if peaks else 0,
        "load": load,
    }


def summary(text):
    """The 'name: value' lines of a run's output."""
    return dict(m.groups() for m in re.finditer(r"^([a-z][a-zA-Z ]*): (.*)$", text, re.M))


# OpenBLAS kernels of other processors: the serial solver's own spread when
# only the rounding of its BLAS changes.
CORETYPES = ("SandyBridge", "Nehalem", "Prescott")
# Outcomes whose objectives mean nothing (one of them is unbounded).
INFEASIBLE = ("primal infeasible", "dual infeasible")


def agreement(args, ranks):
    """zolt-mpi at each rank count against the serial zolt on the SDPLIB problems."""
    base_env = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1",
                    OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1")
    sdplib = os.path.join(ROOT, "tests", "sdplib")
    names = sorted(f[:-6] for f in os.listdir(sdplib) if f.endswith(".dat-s"))
    zolt = os.path.join(os.path.dirname(args.zolt_mpi), "zolt")

    def solve(cmd, **env):
        p = subprocess.run(cmd + ["--threads", "1"], capture_output=True, text=True, env=dict(base_env, **env),
                           timeout=600)
        s = summary(p.stdout)
        if "dual objective" not in s or "outcome" not in s:
            raise RuntimeError(f"{' '.join(cmd)}: exit {p.returncode}\n{p.stdout[-2000:]}\n{p.stderr[-2000:]}")
        s["reason"] = re.search(r"\((-?\d+)\)", s["stop reason"]).group(1)
        return s

    def rel(a, b):
        return max(abs(float(a[k]) - float(b[k])) / max(1.0, abs(float(b[k])))
                   for k in ("primal objective", "dual objective"))

    print(f"# zolt-mpi against zolt on tests/sdplib, ranks {args.ranks}, one thread per rank\n")
    print("Each cell: the largest relative difference of the primal and dual objectives to the serial run's "
          "(not for an infeasible outcome), the iterations (difference) and the outcome when it differs. "
          "'BLAS spread': the serial zolt itself with OpenBLAS's kernels of other processors "
          f"({', '.join(CORETYPES)}): the largest difference between any two of the four serial runs, their "
          "iterations and other outcomes. agree: yes = same outcome, within 1e-8 and one iteration; "
          "spread = an outcome, objectives and iterations (within one) that the serial runs also give; "
          "no = neither.\n")
    print("| problem | serial: iterations, dual objective, outcome | BLAS spread | "
          + " | ".join(f"P = {p}" for p in ranks) + " | agree |")
    print("|---|---|---|" + "---|" * len(ranks) + "---|")
    for name in names:
        path = os.path.join(sdplib, name + ".dat-s")
        s = solve([zolt, path])
        optimal = s["outcome"] not in INFEASIBLE
        variants = [solve([zolt, path], OPENBLAS_CORETYPE=c) for c in CORETYPES]
        runs = variants + [s]
        spread = max(rel(a, b) for a in runs for b in runs) if optimal else 0.0
        its = [int(v["iterations"]) for v in runs]
        outcomes = {v["outcome"] for v in runs}
        cell = lambda d: ((f"{rel(d, s):.0e}, " if optimal else "")
                          + f"{d['iterations']} ({int(d['iterations']) - int(s['iterations']):+d})"
                          + ("" if d["outcome"] == s["outcome"] else f", {d['outcome']}"))
        spread_cell = (f"{spread:.0e}, " if optimal else "") + f"{min(its)} ... {max(its)}" + \
            "".join(f", {v['outcome']}" for v in variants if v["outcome"] != s["outcome"])
        cells, verdict = [], "yes"
        for p in ranks:
            d = solve([args.mpirun, "-n", str(p), "--oversubscribe", "--bind-to", "none", args.zolt_mpi, path])
            cells.append(cell(d))
            same = d["outcome"] == s["outcome"]
            diff = rel(d, s) if optimal else 0.0
            n = int(d["iterations"])
            if same and diff <= 1e-8 and abs(n - int(s["iterations"])) <= 1:
                continue
            if d["outcome"] in outcomes and diff <= max(spread, 1e-8) and min(its) - 1 <= n <= max(its) + 1:
                verdict = "spread" if verdict == "yes" else verdict
            else:
                verdict = "no"
        print(f"| {name} | {s['iterations']}, {float(s['dual objective']):.10e}, {s['outcome']} | {spread_cell} | "
              + " | ".join(cells) + f" | {verdict} |", flush=True)


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--ranks", default="1,2,3,4")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--problems", default="theta6,thetaG51,theta12k")
    ap.add_argument("--zolt-mpi", default=os.path.join(ROOT, "build", "tools", "zolt-mpi"))
    ap.add_argument("--mpirun", default="mpirun")
    ap.add_argument("--maxit", type=int, help="iteration limit of every problem instead of its own")
    ap.add_argument("--agreement", action="store_true", help="objectives on tests/sdplib against the serial zolt")
    ap.add_argument("--workdir", default=os.path.join(tempfile.gettempdir(), "zolt-distributed-bench"))
    args = ap.parse_args()
    ranks = [int(r) for r in args.ranks.split(",")]
    if args.agreement:
        agreement(args, ranks)
        return
    os.makedirs(args.workdir, exist_ok=True)
    names = args.problems.split(",")
    print(f"# zolt-mpi scaling, {os.cpu_count()} cores, one thread per rank, {args.runs} rotations of "
          f"ranks {args.ranks}\n")
    rates = {}
    for name in names:
        family, n, count, maxit = PROBLEMS[name]
        if args.maxit is not None:
            maxit = args.maxit
        m = order(family, n, count)
        path = make_problem(name, args.workdir)
        results = {p: [] for p in ranks}
        for rep in range(args.runs):
            k = rep % len(ranks)
            for p in ranks[k:] + ranks[:k]:
                r = run(args.zolt_mpi, args.mpirun, p, path, maxit, args.workdir)
                results[p].append(r)
                print(f"<!-- {name} P={p} run {rep}: {r['wall']:.2f} s wall ({r['mpirun']:.2f} s mpirun), "
                      f"{r['seconds']:.2f} s solve, {r['its']} its, "
                      f"factor {r['factor_s']:.2f} s / {r['factors']}, peak {r['peak_mb']:.0f} MB, "
                      f"load {r['load']:.1f}, dobj {r['dobj']} -->", flush=True)
        base = results[ranks[0]]
        limit = f", stopped after {maxit} iterations" if maxit else ""
        print(f"\n## {name}: m = {m}, X of order {n + (family == 'thetag')}{limit}\n")
        print("| ranks | Schur matrix | wall s | ratio to 1 | s / iteration | assembly s | factorisations, s "
              "| CG s | rest s | factor s / call | factor GFlop/s | per rank | peak MB (largest rank) | m²·8/P MB "
              "| load |")
        print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
        for p in ranks:
            rs = results[p]
            ratio = median([r["wall"] / b["wall"] for r, b in zip(rs, base)])
            factored = [r["factor_s"] / r["factors"] for r in rs if r["factors"]]
            per_call = median(factored)
            gflops = m ** 3 / 3 / per_call / 1e9 if factored else float("nan")
            if factored:
                rates.setdefault(p, []).append(gflops / p)
            print(f"| {p} | {rs[0]['kind']} | {median([r['wall'] for r in rs]):.2f} | {ratio:.2f} "
                  f"| {median([r['seconds'] / max(r['its'], 1) for r in rs]):.3f} "
                  f"| {median([r['assembly_s'] for r in rs]):.2f} "
                  f"| {rs[0]['factors']}, {median([r['factor_s'] for r in rs]):.2f} "
                  f"| {median([r['cg_s'] for r in rs]):.2f} "
                  f"| {median([r['seconds'] - r['assembly_s'] - r['factor_s'] - r['cg_s'] for r in rs]):.2f} "
                  f"| {per_call:.3f} | {gflops:.1f} "
                  f"| {gflops / p:.1f} | {median([r['peak_mb'] for r in rs]):.0f} | {m * m * 8 / p / 2**20:.0f} "
                  f"| {median([r['load'] for r in rs]):.1f} |")
        print(flush=True)
    # Projection: per-rank rate at the largest rank count measured, kept for
    # more ranks (one machine's figure; a cluster's network lowers it).
    pmax = max(ranks)
    if not rates.get(pmax):
        return
    rate = median(rates[pmax]) * 1e9
    print(f"\n## Projection from {rate / 1e9:.1f} GFlop/s per rank (pdpotrf at {pmax} ranks)\n")
    print("| m | Schur matrix | P = 16: memory per rank, factor s | P = 64 | P = 256 |")
    print("|---|---|---|---|---|")
    for m in (20000, 50000, 100000):
        cells = []
        for p in (16, 64, 256):
            cells.append(f"{m * m * 8 / p / 2**30:.2f} GiB, {m ** 3 / 3 / (rate * p):.0f} s")
        print(f"| {m} | {m * m * 8 / 2**30:.0f} GiB | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
