#!/usr/bin/env python3
"""Times zolt beside the peer solvers CSDP and SDPA on SDPA files.

Every solver runs single-threaded.  For each problem the table gives the median
wall time of each solver over --runs runs, zolt's time as a ratio to each peer,
the iteration counts, zolt's objective error against the reference value (from
optimal.csv next to the files) and the peak resident memory of each solver.

    python3 bench/bench.py                       # every problem of tests/sdplib
    python3 bench/bench.py --runs 5 a.dat-s b.dat-s
"""
import argparse
import csv
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ENV = dict(os.environ, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1")


def ensure_peers():
    missing = [p for p, exe in (("coinor-csdp", "csdp"), ("sdpa", "sdpa")) if not shutil.which(exe)]
    if missing:
        subprocess.run(["apt-get", "install", "-y", "-qq"] + missing, check=False)


def run(cmd):
    """Runs cmd, returns (seconds, peak RSS in MiB, output).

    The peak memory comes from GNU time when it is installed: a child forked
    from this Python process would count Python's own pages as well."""
    gnutime = shutil.which("time") if os.path.exists("/usr/bin/time") else None
    with tempfile.NamedTemporaryFile(suffix=".rss") as rssfile, tempfile.TemporaryFile() as out:
        full = (["/usr/bin/time", "-f", "%M", "-o", rssfile.name] if gnutime else []) + cmd
        start = time.perf_counter()
        # A blocking wait: waiting with a timeout polls with growing sleeps,
        # which would round the short runs' times.
        subprocess.run(full, stdout=out, stderr=subprocess.STDOUT, env=ENV, cwd=tempfile.gettempdir())
        seconds = time.perf_counter() - start
        out.seek(0)
        text = out.read().decode(errors="replace")
        rss = float("nan")
        try:
            with open(rssfile.name) as fh:
                rss = float(fh.read().split()[-1]) / 1024.0
        except (OSError, ValueError, IndexError):
            pass
    return seconds, rss, text


def parse(pattern, text, cast=float):
    m = re.findall(pattern, text, re.MULTILINE)
    return cast(m[-1]) if m else None


SOLVERS = {
    "zolt": {
        "cmd": lambda f, zolt: [zolt, f],
        "obj": r"^primal objective:\s*(\S+)",
        "iter": r"^iterations:\s*(\d+)",
    },
    "csdp": {
        "cmd": lambda f, zolt: ["csdp", f],
        "obj": r"Primal objective value:\s*(\S+)",
        "iter": r"^Iter:\s*(\d+)",
    },
    "sdpa": {
        "cmd": lambda f, zolt: ["sdpa", "-ds", f, "-o", os.devnull, "-numThreads", "1"],
        "obj": r"objValPrimal\s*=\s*(\S+)",
        "iter": r"^\s*(\d+)\s+\S+\s+\S+\s+\S+",
    },
}


def references(files):
    refs = {}
    for d in {os.path.dirname(os.path.abspath(f)) for f in files}:
        path = os.path.join(d, "optimal.csv")
        if os.path.exists(path):
            with open(path) as fh:
                rows = [l for l in fh if not l.startswith("#")]
            for row in csv.DictReader(rows):
                if row.get("optimal"):
                    refs[row["name"]] = float(row["optimal"])
    return refs


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("files", nargs="*")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--zolt", default=os.path.join(ROOT, "build", "tools", "zolt"))
    args = ap.parse_args()
    files = [os.path.abspath(f) for f in args.files] or sorted(
        os.path.join(ROOT, "tests", "sdplib", f) for f in os.listdir(os.path.join(ROOT, "tests", "sdplib"))
        if f.endswith(".dat-s"))
    ensure_peers()
    if not os.path.exists(args.zolt):
        sys.exit("zolt not built: run scripts/build.sh first (or pass --zolt)")
    refs = references(files)
    names = [n for n in SOLVERS if n == "zolt" or shutil.which(n)]
    head = ["problem"] + [f"{n} s" for n in names] + [f"x{n}" for n in names if n != "zolt"] + \
           [f"{n} it" for n in names] + ["zolt err"] + [f"{n} MiB" for n in names]
    print(" ".join(f"{h:>10}" for h in head))
    for f in files:
        name = os.path.basename(f).split(".")[0]
        res = {}
        for n in names:
            times, rss, text = [], 0.0, ""
            for _ in range(args.runs):
                t, r, text = run(SOLVERS[n]["cmd"](f, args.zolt))
                times.append(t)
                rss = max(rss, r)
            res[n] = (statistics.median(times), rss, parse(SOLVERS[n]["obj"], text),
                      parse(SOLVERS[n]["iter"], text, int))
        row = [name] + [f"{res[n][0]:.3f}" for n in names]
        row += [f"{res['zolt'][0] / res[n][0]:.2f}" if res[n][0] > 0 else "-" for n in names if n != "zolt"]
        row += [str(res[n][3]) if res[n][3] is not None else "-" for n in names]
        obj, ref = res["zolt"][2], refs.get(name)
        row += [f"{abs(obj - ref) / max(1.0, abs(ref)):.1e}" if obj is not None and ref is not None else "-"]
        row += [f"{res[n][1]:.1f}" for n in names]
        print(" ".join(f"{c:>10}" for c in row), flush=True)


if __name__ == "__main__":
    main()
