#!/usr/bin/python3
"""zolt-mpi under mpirun against the serial zolt: the same objectives (1e-8
relative) and iteration counts (within one) on shared SDPLIB problems, the
summary's ranks and Schur matrix kind, output from rank 0 only, the solution
file written once, and bad input stopping every rank with the same exit
status.

    test_cli_mpi.py MPIEXEC NP ZOLT ZOLT_MPI SDPLIB_DIR [mpiexec flags...]
"""
import os
import re
import subprocess
import sys
import tempfile

PROBLEMS = ["theta1", "truss4", "mcp100", "arch0"]


def summary(text):
    """The 'name: value' lines of a run's output."""
    return dict(m.groups() for m in re.finditer(r"^([a-z][a-zA-Z ]*): (.*)$", text, re.M))


def problem_m(path):
    """m of an SDPA file: the first number after the comment lines."""
    with open(path) as f:
        for line in f:
            if line[:1] not in ('"', "*") and line.strip():
                return int(re.split(r"[\s,{}()=]+", line.strip())[0])
    return -1


def solution_file_ok(text, m):
    lines = text.splitlines()
    if not lines or len(lines[0].split()) != m:
        return False
    seen = set()
    for line in lines[1:]:
        fields = line.split()
        if len(fields) != 5 or fields[0] not in ("1", "2") or tuple(fields[:4]) in seen:
            return False
        seen.add(tuple(fields[:4]))
    return len(seen) > 0


def main():
    mpiexec, np, zolt, zolt_mpi, sdplib = sys.argv[1:6]
    flags = sys.argv[6:]
    failures = []
    checks = 0

    def check(ok, what):
        nonlocal checks
        checks += 1
        if not ok:
            failures.append(what)
            print("FAILED:", what)

    def run_mpi(*args):
        return subprocess.run([mpiexec, "-n", np] + flags + [zolt_mpi] + list(args), capture_output=True,
                              text=True, timeout=300)

    for name in PROBLEMS:
        path = os.path.join(sdplib, name + ".dat-s")
        serial = subprocess.run([zolt, path, "--threads", "2"], capture_output=True, text=True, timeout=300)
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "solution.txt")
            dist = run_mpi(path, "--threads", "2", "-o", out)
            written = open(out).read() if os.path.exists(out) else ""
        s, d = summary(serial.stdout), summary(dist.stdout)
        check(serial.returncode == 0 and dist.returncode == 0,
              f"{name}: exit {serial.returncode} serial, {dist.returncode} with {np} ranks\n{dist.stderr}")
        if "primal objective" not in s or "primal objective" not in d:
            check(False, f"{name}: no summary\n{serial.stdout}\n{dist.stdout}")
            continue
        for key in ("primal objective", "dual objective"):
            a, b = float(d[key]), float(s[key])
            check(abs(a - b) <= 1e-8 * max(1.0, abs(b)), f"{name}: {key} {a} with {np} ranks, {b} serial")
        check(abs(int(d["iterations"]) - int(s["iterations"])) <= 1,
              f"{name}: {d['iterations']} iterations with {np} ranks, {s['iterations']} serial")
        check(d.get("ranks") == np, f"{name}: summary says ranks: {d.get('ranks')}")
        check(d.get("schur matrix") == "distributed dense", f"{name}: schur matrix: {d.get('schur matrix')}")
        check(s.get("schur matrix") == "dense" and "ranks" not in s,
              f"{name}: serial summary says schur matrix: {s.get('schur matrix')}, ranks: {s.get('ranks')}")
        # One summary (rank 0's), one solution file in CSDP's layout: the m
        # values of x on the first line, then each entry of Z (1) and X (2) once.
        check(dist.stdout.count("primal objective:") == 1, f"{name}: the summary printed more than once")
        check(solution_file_ok(written, problem_m(path)), f"{name}: solution file\n{written[:200]}")

    with tempfile.TemporaryDirectory() as tmp:
        bad = os.path.join(tmp, "bad.dat-s")
        with open(bad, "w") as f:
            f.write("2\n1\n2\n1 1\n0 1 1 3 1.0\n")  # entry outside its block
        cases = [
            ("a missing file", [os.path.join(tmp, "missing.dat-s")], 3),
            ("a bad file", [bad], 3),
            ("an unknown option", [os.path.join(sdplib, "theta1.dat-s"), "--no-such-option", "1"], 4),
            ("a bad option value", [os.path.join(sdplib, "theta1.dat-s"), "--maxit", "many"], 4),
            ("a solution file that cannot be written",
             [os.path.join(sdplib, "theta1.dat-s"), "-o", os.path.join(tmp, "no", "such", "dir")], 4),
        ]
        for what, args, code in cases:
            r = run_mpi(*args)
            check(r.returncode == code, f"{what}: exit {r.returncode}, expected {code}\n{r.stderr}")
            check(r.stderr.count("zolt: ") == 1, f"{what}: every rank printed its error\n{r.stderr}")

    # An early iteration limit, while the directions still come from
    # conjugate gradients on the stored matrix: not converged, no failure.
    r = run_mpi(os.path.join(sdplib, "mcp124-1.dat-s"), "--maxit", "3")
    check(r.returncode == 2 and "Numerical Error" not in r.stdout + r.stderr,
          f"--maxit 3: exit {r.returncode}, expected 2\n{r.stdout[-400:]}{r.stderr}")

    print(f"{checks - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
