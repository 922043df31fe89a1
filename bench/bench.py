#!/usr/bin/env python3
"""Times zolt beside the peer solvers CSDP and SDPA, per problem and thread count.

For every problem and thread count the solvers run in turn (zolt, CSDP, SDPA,
zolt, ...) --runs times, so a change in the machine's speed touches all three
alike. The report, in Markdown, gives each solver's median wall time, zolt's
time as a ratio to each peer and to the faster peer (medians of the ratios of
each round), the iteration counts, the peak resident memory (GNU time), the
spread of the solvers' objectives (so a fast wrong answer cannot pass
unnoticed), the speed-up of each solver from one thread to more, and the
growth exponent of each solver's time on random max-cut problems (least
squares on log time against log n).

Problem sets (--suite, comma-separated):
  sdplib     the feasible SDPLIB problems of tests/sdplib
  generated  SDPLIB-like problems made by bench/generate.py: theta3-5, thetaG11
             (theta of maxG11's graph), gpp250/500, control5/10
  growth     random max-cut, average degree 6, n = 500 ... 4000 (--quick: ... 2000)

    python3 bench/bench.py                          # every suite, 1 and 4 threads
    python3 bench/bench.py --quick --threads 1      # a smoke run
    python3 bench/bench.py --suite generated --only 'theta' --runs 5
    python3 bench/bench.py a.dat-s b.dat-s --threads 1,2,4
"""
import argparse
import csv
import datetime
import math
import os
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402
import solvers  # noqa: E402
from sdpafile import read_sdpa  # noqa: E402

ROOT = solvers.ROOT
SDPLIB = os.path.join(ROOT, "tests", "sdplib")
SOLVER_NAMES = {"zolt": "ZOLT", "csdp": "CSDP", "sdpa": "SDPA"}

# name: generate.py arguments.  The sizes follow the SDPLIB problems named.
GENERATED = {
    "theta3g": ["theta", "--n", "150", "--p", "0.1", "--seed", "3"],
    "theta4g": ["theta", "--n", "200", "--p", "0.1", "--seed", "4"],
    "theta5g": ["theta", "--n", "250", "--p", "0.1", "--seed", "5"],
    "thetaG11g": ["thetag", "--graph", os.path.join(SDPLIB, "maxG11.dat-s")],
    "gpp250g": ["gpp", "--n", "250", "--degree", "6", "--seed", "1"],
    "gpp500g": ["gpp", "--n", "500", "--degree", "6", "--seed", "1"],
    "control5g": ["control", "--n", "25", "--seed", "5"],
    "control10g": ["control", "--n", "50", "--seed", "10"],
}
GROWTH_SIZES = [500, 1000, 1500, 2000, 3000, 4000]
QUICK_LIMIT = 2000


def growth_name(n):
    return f"maxcut{n}"


def sdplib_problems():
    """The SDPLIB files with an optimum (the infeasible ones have no value to compare)."""
    status = {}
    with open(os.path.join(SDPLIB, "optimal.csv")) as fh:
        for row in csv.DictReader(l for l in fh if not l.startswith("#")):
            status[row["name"]] = row["status"]
    return [os.path.join(SDPLIB, f"{n}.dat-s") for n in sorted(status) if status[n].startswith("optimal")]


def references():
    """{name: (optimal value, status)} from tests/sdplib/optimal.csv."""
    refs = {}
    with open(os.path.join(SDPLIB, "optimal.csv")) as fh:
        for row in csv.DictReader(l for l in fh if not l.startswith("#")):
            if row.get("optimal"):
                refs[row["name"]] = (float(row["optimal"]), row["status"])
    return refs


def agreement_tolerance(name, refs):
    """Relative objective spread above which a row is flagged: the ill-posed
    problems (no strictly feasible point) are solved only to about 1e-4."""
    return 1e-3 if name in refs and refs[name][1] == "optimal-illposed" else 1e-5


def make_problem(workdir, name, argv):
    """Writes a generated problem, unless the file already holds the same text."""
    path = os.path.join(workdir, name + ".dat-s")
    text = generate.build(generate.parser().parse_args(argv)).text()
    try:
        with open(path) as fh:
            if fh.read() == text:
                return path
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w") as fh:
        fh.write(text)
    os.replace(tmp, path)
    return path


def problem_list(args):
    suites = [s for s in args.suite.split(",") if s] if args.suite else \
        ([] if args.files else ["sdplib", "generated", "growth"])
    unknown = set(suites) - {"sdplib", "generated", "growth"}
    if unknown:
        sys.exit(f"bench.py: unknown suite {', '.join(sorted(unknown))}")
    os.makedirs(args.workdir, exist_ok=True)
    problems = [(os.path.basename(f).split(".")[0], os.path.abspath(f)) for f in args.files]
    if "sdplib" in suites:
        problems += [(os.path.basename(f).split(".")[0], f) for f in sdplib_problems()]
    if "generated" in suites:
        problems += [(n, make_problem(args.workdir, n, a)) for n, a in GENERATED.items()]
    growth = []
    if "growth" in suites:
        sizes = [n for n in GROWTH_SIZES if n <= QUICK_LIMIT] if args.quick else GROWTH_SIZES
        for n in sizes:
            name = growth_name(n)
            growth.append(name)
            problems.append((name, make_problem(args.workdir, name, ["maxcut", "--n", str(n), "--degree", "6",
                                                                       "--seed", "1"])))
    if args.only:
        problems = [p for p in problems if re.search(args.only, p[0])]
    for name, path in problems:
        if not os.path.exists(path):
            sys.exit(f"bench.py: {path}: no such file")
    return problems, growth


def sizes_of(path):
    """(m, largest block order) read from the file's header."""
    m, sizes, _, _ = read_sdpa(path)
    return m, max((abs(s) for s in sizes), default=0)


# The machine and the build.

def machine():
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as fh:
            for line in fh:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = 0.0
    try:
        with open("/proc/meminfo") as fh:
            mem = int(fh.readline().split()[1]) / 1024.0 / 1024.0
    except (OSError, ValueError, IndexError):
        pass
    usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    return f"{usable} cores ({model}), {mem:.1f} GiB memory, {platform.system()} {platform.release()}"


def zolt_commit(zolt):
    """The commit of the source tree the zolt executable was built from."""
    build = os.path.dirname(os.path.dirname(os.path.abspath(zolt)))
    source = ROOT
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as fh:
            for line in fh:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    source = line.split("=", 1)[1].strip()
    except OSError:
        pass

    def git(*a):
        r = subprocess.run(["git", "-C", source] + list(a), capture_output=True, text=True)
        return r.stdout.strip() if r.returncode == 0 else ""

    commit = git("rev-parse", "--short=12", "HEAD") or "unknown"
    branch = git("rev-parse", "--abbrev-ref", "HEAD")
    dirty = git("status", "--porcelain", "--untracked-files=no")
    return f"`{commit}`" + (f" on {branch}" if branch else "") + (" with uncommitted changes" if dirty else "")


def peer_versions():
    out = []
    for pkg in ("coinor-csdp", "sdpa"):
        r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", pkg], capture_output=True, text=True)
        out.append(f"{pkg} {r.stdout.strip() or '(not from a package)'}")
    return ", ".join(out)


def load():
    return " ".join(f"{x:.1f}" for x in os.getloadavg())


# Measuring.

def measure(name, path, threads, names, args, log):
    """Runs every solver args.runs times in turn: {solver: [Result, ...]}."""
    results = {s: [] for s in names}
    for r in range(args.runs):
        for s in names:
            res = solvers.run(s, path, threads, args.zolt, args.timeout, args.zolt_args)
            results[s].append(res)
            log(f"  {name} threads={threads} run {r + 1}/{args.runs} {s}: {res.seconds:.3f} s, "
                f"{res.iterations} it, {res.status}")
    return results


def median(values):
    values = [v for v in values if v is not None and not math.isnan(v)]
    return statistics.median(values) if values else None


def summarise(results):
    """Medians, paired ratios, spreads and the objective check of one measurement."""
    s = {}
    for n, runs in results.items():
        times = [r.seconds for r in runs]
        last = runs[-1]
        s[n] = {"time": statistics.median(times),
                "spread": (max(times) - min(times)) / statistics.median(times) if statistics.median(times) else 0,
                "mem": max((r.peak_mib for r in runs if not math.isnan(r.peak_mib)), default=float("nan")),
                "it": last.iterations, "obj": last.objective,
                "ok": all(r.ok for r in runs), "status": last.status}
    if "zolt" in results:
        for n in results:
            if n != "zolt":
                s["zolt/" + n] = median([z.seconds / p.seconds for z, p in zip(results["zolt"], results[n])])
        peers = [n for n in results if n != "zolt"]
        if peers:
            s["zolt/best"] = median([z.seconds / min(results[p][i].seconds for p in peers)
                                     for i, z in enumerate(results["zolt"])])
    objs = [v["obj"] for k, v in s.items() if "/" not in k and v["obj"] is not None]
    if len(objs) == len([k for k in s if "/" not in k]) and objs:
        mid = statistics.median(objs)
        s["spread_obj"] = (max(objs) - min(objs)) / max(1.0, abs(mid))
    else:
        s["spread_obj"] = None
    return s


def fit_exponent(points):
    """Least-squares slope of log time against log n."""
    if len(points) < 2:
        return None
    xs = [math.log(n) for n, _ in points]
    ys = [math.log(t) for _, t in points]
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx if sxx else None


# Reporting.

def fmt(v, form):
    return "-" if v is None or (isinstance(v, float) and math.isnan(v)) else format(v, form)


def report(meta, rows, names, thread_counts, growth, refs):
    runs = meta["runs"]
    out = [f"### Benchmark of {meta['date']}", ""]
    out += [f"- Machine: {meta['machine']}; load average (1, 5, 15 min) {meta['load_start']} at the start, "
            f"{meta['load_end']} at the end.",
            f"- ZOLT: commit {meta['commit']}; threads given by {meta['zolt_threads']}"
            + (f"; options `{meta['zolt_args']}`." if meta["zolt_args"] else "."),
            f"- Peers: {meta['peers']}; threads given by OMP_NUM_THREADS and OPENBLAS_NUM_THREADS "
            f"(and SDPA's -numThreads).",
            (f"- Median of {meta['runs']} runs, the solvers in turn" if meta["runs"] > 1 else
             "- One run of each solver, in turn (no median: rerun with --runs 3 for a figure to quote)")
            + f"; command: `{meta['command']}`.", ""]
    peers = [n for n in names if n != "zolt"]
    for t in thread_counts:
        out += [f"#### {t} thread{'s' if t > 1 else ''}", ""]
        head = ["problem", "m", "order"] + [f"{SOLVER_NAMES[n]} s" for n in names]
        if "zolt" in names:
            head += [f"Z/{SOLVER_NAMES[p][0]}" for p in peers] + (["Z/best"] if peers else [])
        head += [f"{SOLVER_NAMES[n]} it" for n in names] + [f"{SOLVER_NAMES[n]} MiB" for n in names]
        head += ["obj. spread", "time spread", "notes"]
        out.append("| " + " | ".join(head) + " |")
        out.append("|" + "|".join("---" if i == 0 else "---:" for i in range(len(head) - 1)) + "|---|")
        for name, (m, order), per_t in rows:
            s = per_t.get(t)
            if s is None:
                continue
            cells = [name, str(m), str(order)] + [fmt(s[n]["time"], ".3f") for n in names]
            if "zolt" in names:
                cells += [fmt(s["zolt/" + p], ".2f") for p in peers] + ([fmt(s["zolt/best"], ".2f")] if peers else [])
            cells += [fmt(s[n]["it"], "d") for n in names] + [fmt(s[n]["mem"], ".0f") for n in names]
            cells += [fmt(s["spread_obj"], ".1e"),
                      fmt(max(s[n]["spread"] for n in names) * 100, ".0f") + "%" if runs > 1 else "-"]
            notes = [f"{SOLVER_NAMES[n]}: {s[n]['status']}" for n in names if not s[n]["ok"]]
            if s["spread_obj"] is None or s["spread_obj"] > agreement_tolerance(name, refs):
                notes.insert(0, "**objectives differ**" if s["spread_obj"] is not None else "**no objective**")
            if "zolt" in names and s["zolt"]["obj"] is not None and name in refs:
                ref = refs[name][0]
                err = abs(s["zolt"]["obj"] - ref) / max(1.0, abs(ref))
                if err > agreement_tolerance(name, refs):
                    notes.insert(0, f"**ZOLT {err:.0e} from the reference optimum**")
            cells.append("; ".join(notes))
            out.append("| " + " | ".join(cells) + " |")
        out.append("")
    if len(thread_counts) > 1:
        base = thread_counts[0]
        out += [f"#### Speed-up from {base} thread{'s' if base > 1 else ''}: time({base}) / time(N)", ""]
        head = ["problem"] + [f"{SOLVER_NAMES[n]} {t}" for t in thread_counts[1:] for n in names]
        if "zolt" in names:
            head.append("ZOLT iterations")
        out.append("| " + " | ".join(head) + " |")
        out.append("|---|" + "|".join("---:" for _ in head[1:]) + "|")
        for name, _, per_t in rows:
            if base not in per_t:
                continue
            cells = [name] + [fmt(per_t[base][n]["time"] / per_t[t][n]["time"], ".2f") if t in per_t else "-"
                              for t in thread_counts[1:] for n in names]
            if "zolt" in names:
                # The iterates should not depend on the thread count.
                its = [per_t[t]["zolt"]["it"] for t in thread_counts if t in per_t]
                cells.append("same" if len(set(its)) == 1 else "**" + " / ".join(fmt(i, "d") for i in its) + "**")
            out.append("| " + " | ".join(cells) + " |")
        out.append("")
    if growth:
        done = [r for r in rows if r[0] in growth]
        ns = [r[1][1] for r in done]
        out += [f"#### Growth on random max-cut (average degree 6, n = {', '.join(map(str, ns))})", "",
                "Exponent k of the least-squares fit time ≈ a·n^k (solved runs only).", ""]
        out.append("| threads | " + " | ".join(SOLVER_NAMES[n] for n in names) + " |")
        out.append("|---:|" + "|".join("---:" for _ in names) + "|")
        for t in thread_counts:
            cells = [str(t)]
            for n in names:
                pts = [(r[1][1], r[2][t][n]["time"]) for r in done if t in r[2] and r[2][t][n]["ok"]]
                cells.append(fmt(fit_exponent(pts), ".2f") + (f" ({len(pts)} of {len(done)})" if len(pts) < len(done) else ""))
            out.append("| " + " | ".join(cells) + " |")
        out.append("")
    return "\n".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("files", nargs="*", help="SDPA files (default: every suite)")
    ap.add_argument("--suite", help="sdplib, generated, growth (comma-separated)")
    ap.add_argument("--only", help="keep the problems whose name matches this regular expression")
    ap.add_argument("--quick", action="store_true", help=f"growth series only up to n = {QUICK_LIMIT}")
    ap.add_argument("--threads", default="1,4", help="thread counts, comma-separated (default 1,4)")
    ap.add_argument("--runs", type=int, default=3, help="runs of each solver per problem and thread count")
    ap.add_argument("--solvers", default="zolt,csdp,sdpa")
    ap.add_argument("--timeout", type=float, default=3600.0, help="seconds before a run is stopped")
    ap.add_argument("--zolt", default=solvers.DEFAULT_ZOLT, help="the zolt executable (default build/tools/zolt)")
    ap.add_argument("--zolt-args", default="", help="further zolt options, e.g. '--reuse 7 --rho 5'")
    ap.add_argument("--workdir", default=os.path.join(ROOT, "build", "bench"),
                    help="where the generated problems are kept")
    ap.add_argument("-o", "--output", help="also write the Markdown report to this file")
    args = ap.parse_args()
    try:
        thread_counts = [int(t) for t in args.threads.split(",") if t]
    except ValueError:
        sys.exit("bench.py: --threads takes whole numbers, e.g. 1,2,4")
    names = [n for n in args.solvers.split(",") if n]
    if not thread_counts or min(thread_counts) < 1 or args.runs < 1 or not names or \
            any(n not in SOLVER_NAMES for n in names):
        sys.exit("bench.py: need thread counts >= 1, --runs >= 1 and solvers among zolt, csdp, sdpa")
    if "zolt" in names and not os.access(args.zolt, os.X_OK):
        sys.exit(f"bench.py: {args.zolt}: zolt not built (run sh scripts/build.sh, or give --zolt)")
    args.zolt = os.path.abspath(args.zolt)
    args.zolt_args = shlex.split(args.zolt_args)
    solvers.ensure_tools(names)
    missing = [n for n in names if n != "zolt" and not shutil.which(n)]
    if missing:
        sys.exit(f"bench.py: {', '.join(missing)} not installed")
    problems, growth = problem_list(args)

    def log(text):
        print(text, file=sys.stderr, flush=True)

    meta = {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
            "machine": machine(), "load_start": load(), "runs": args.runs,
            "commit": zolt_commit(args.zolt) if "zolt" in names else "-",
            "zolt_threads": "--threads N" if "zolt" in names and solvers.zolt_has_threads_option(args.zolt)
            else "OMP_NUM_THREADS and OPENBLAS_NUM_THREADS (no --threads option)",
            "peers": peer_versions(), "zolt_args": " ".join(args.zolt_args),
            "command": "python3 bench/bench.py " + " ".join(a if re.match(r"^[\w./,=:+-]+$", a) else repr(a)
                                                            for a in sys.argv[1:])}
    rows = []
    for name, path in problems:
        per_t = {}
        for t in thread_counts:
            per_t[t] = summarise(measure(name, path, t, names, args, log))
        rows.append((name, sizes_of(path), per_t))
    meta["load_end"] = load()
    text = report(meta, rows, names, thread_counts, growth, references())
    print(text)
    if args.output:
        with open(args.output, "w") as fh:
            fh.write(text + "\n")


if __name__ == "__main__":
    main()
