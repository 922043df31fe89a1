#!/usr/bin/env python3
"""Iteration counts of zolt under several settings, beside CSDP's and SDPA's.

Each --variant is a string of zolt options ('' for the defaults); every problem
is solved once per variant, single-threaded, and the Markdown table gives the
iterations, the time and the stop reason of each variant, the relative error of
its objective against the reference (optimal.csv, or CSDP's value), and the
totals over the problems every variant solved.

    python3 bench/settings.py --variant '' --variant '--reuse 7' --variant '--rho 5'
    python3 bench/settings.py --suite sdplib --variant '' --variant '--reuse 3'
"""
import argparse
import os
import shlex
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402
import solvers  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("files", nargs="*")
    ap.add_argument("--suite", default=None, help="as bench.py (default: sdplib,generated,growth with --quick)")
    ap.add_argument("--only")
    ap.add_argument("--variant", action="append", help="zolt options of one variant ('' = defaults)")
    ap.add_argument("--peers", default="csdp,sdpa", help="peers whose iterations are shown ('' for none)")
    ap.add_argument("--zolt", default=solvers.DEFAULT_ZOLT)
    ap.add_argument("--timeout", type=float, default=1800.0)
    ap.add_argument("--workdir", default=os.path.join(bench.ROOT, "build", "bench"))
    ap.add_argument("-o", "--output")
    args = ap.parse_args()
    variants = args.variant if args.variant else [""]
    peers = [p for p in args.peers.split(",") if p]
    args.quick = True
    if args.suite is None and not args.files:
        args.suite = "sdplib,generated,growth"
    solvers.ensure_tools(peers)
    problems, _ = bench.problem_list(args)
    refs = bench.references()
    labels = [chr(ord("A") + k) for k in range(len(variants))]
    rows, totals = [], {v: [0, 0.0] for v in variants}
    for name, path in problems:
        res = {v: solvers.run("zolt", path, 1, args.zolt, args.timeout, shlex.split(v)) for v in variants}
        peer = {p: solvers.run(p, path, 1, timeout=args.timeout) for p in peers}
        ref = refs[name][0] if name in refs else (peer["csdp"].objective if "csdp" in peer else None)
        tol = bench.agreement_tolerance(name, refs)
        cells, notes = [name], []
        for v, lab in zip(variants, labels):
            r = res[v]
            err = abs(r.objective - ref) / max(1.0, abs(ref)) if r.objective is not None and ref is not None else None
            cells += [str(r.iterations) if r.iterations is not None else "-", f"{r.seconds:.2f}"]
            if not r.ok:
                notes.append(f"{lab}: {r.status.split(' (')[0]}")
            if err is None or err > tol:
                notes.append(f"**{lab}: objective error {bench.fmt(err, '.0e')}**")
        cells += [str(peer[p].iterations if peer[p].iterations is not None else "-") for p in peers]
        cells.append("; ".join(notes))
        rows.append("| " + " | ".join(cells) + " |")
        if all(res[v].ok for v in variants):
            for v in variants:
                totals[v][0] += res[v].iterations or 0
                totals[v][1] += res[v].seconds
        print(f"  {name}: " + ", ".join(f"[{v or 'defaults'}] {res[v].iterations}" for v in variants),
              file=sys.stderr, flush=True)
    head = ["problem"] + [f"{lab} {c}" for lab in labels for c in ("it", "s")] + \
        [f"{bench.SOLVER_NAMES[p]} it" for p in peers] + ["notes"]
    out = ["Variants: " + ", ".join(f"{lab} = `{v}`" if v else f"{lab} = defaults"
                                    for lab, v in zip(labels, variants)) + ".", "",
           "| " + " | ".join(head) + " |", "|---|" + "|".join("---:" for _ in head[2:]) + "|---|"] + rows
    out += ["", "Totals over the problems that every variant solved to convergence: " +
            "; ".join(f"{lab} {totals[v][0]} iterations, {totals[v][1]:.1f} s" for lab, v in zip(labels, variants)),
            "", "Notes: a variant's stop reason when it did not converge, and in bold an objective further from "
            "the reference (optimal.csv, else CSDP's value) than the tolerance."]
    text = "\n".join(out)
    print(text)
    if args.output:
        with open(args.output, "w") as fh:
            fh.write(text + "\n")


if __name__ == "__main__":
    main()
