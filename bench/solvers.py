"""Running ZOLT and the peer solvers CSDP and SDPA on one SDPA file.

Every solver prints its objective in the SDPA convention of the file (CSDP's
primal is SDPA's dual, equal at the optimum), so the values compare directly.
Threads: OMP_NUM_THREADS and OPENBLAS_NUM_THREADS are set for every process,
SDPA gets -numThreads, and zolt gets --threads when its --help lists it.
"""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DEFAULT_ZOLT = os.path.join(ROOT, "build", "tools", "zolt")
PEER_PACKAGES = {"csdp": "coinor-csdp", "sdpa": "sdpa"}


@dataclass
class Result:
    seconds: float
    peak_mib: float   # NaN without GNU time
    objective: float  # None when not printed
    iterations: int   # None when not printed
    ok: bool          # the solver reports an optimal solution
    status: str       # the solver's own word for how it stopped
    output: str


def last(pattern, text, cast=float):
    found = re.findall(pattern, text, re.MULTILINE)
    try:
        return cast(found[-1]) if found else None
    except ValueError:
        return None


def install(packages):
    """Installs missing Debian packages with the project's installer."""
    if packages:
        subprocess.run(["sh", os.path.join(ROOT, "scripts", "deps.sh")] + list(packages), check=False)


def ensure_tools(solvers):
    """GNU time and the peer solvers named, installed when missing."""
    missing = [PEER_PACKAGES[s] for s in solvers if s in PEER_PACKAGES and not shutil.which(s)]
    if not os.path.exists("/usr/bin/time"):
        missing.append("time")
    install(missing)


_threads_flag = {}


def zolt_has_threads_option(zolt):
    """True when `zolt --help` lists --threads."""
    if zolt not in _threads_flag:
        try:
            text = subprocess.run([zolt, "--help"], capture_output=True, text=True, timeout=60).stdout
        except (OSError, subprocess.SubprocessError):
            text = ""
        _threads_flag[zolt] = re.search(r"^\s*--threads\b", text, re.MULTILINE) is not None
    return _threads_flag[zolt]


def command(solver, path, threads, zolt=DEFAULT_ZOLT, zolt_args=()):
    if solver == "zolt":
        return [zolt, path] + (["--threads", str(threads)] if zolt_has_threads_option(zolt) else []) + \
            list(zolt_args)
    if solver == "csdp":
        return ["csdp", path]
    if solver == "sdpa":
        return ["sdpa", "-ds", path, "-o", os.devnull, "-numThreads", str(threads)]
    raise ValueError(f"unknown solver {solver}")


def interpret(solver, text, code):
    """(objective, iterations, ok, status) from a solver's output and exit code."""
    if solver == "zolt":
        reason = last(r"^stop reason:\s*(.*\S)", text, str) or f"exit {code}"
        kind = last(r"^solution type:\s*(.*\S)", text, str)
        if kind and kind != "PDFeasible":
            reason += f", {kind}"
        return (last(r"^primal objective:\s*(\S+)", text), last(r"^iterations:\s*(\d+)", text, int),
                code == 0, reason)
    if solver == "csdp":
        return (last(r"Primal objective value:\s*(\S+)", text), last(r"^Iter:\s*(\d+)", text, int),
                code == 0, "success" if code == 0 else f"code {code}")
    phase = last(r"phase\.value\s*=\s*(\S+)", text, str)
    return (last(r"objValPrimal\s*=\s*(\S+)", text), last(r"^\s*Iteration\s*=\s*(\d+)", text, int),
            phase == "pdOPT", phase or f"exit {code}")


def run(solver, path, threads=1, zolt=DEFAULT_ZOLT, timeout=None, zolt_args=()):
    """Solves path once; the wall time covers the whole process."""
    env = dict(os.environ, OMP_NUM_THREADS=str(threads), OPENBLAS_NUM_THREADS=str(threads))
    cmd = command(solver, os.path.abspath(path), threads, zolt, zolt_args)
    with tempfile.TemporaryDirectory(prefix="zolt-bench-") as work:
        rss_file = os.path.join(work, "rss")
        gnutime = os.path.exists("/usr/bin/time")
        full = (["/usr/bin/time", "-f", "%M", "-o", rss_file] if gnutime else []) + cmd
        timed_out = []
        with open(os.path.join(work, "out"), "w+b") as out:
            start = time.perf_counter()
            proc = subprocess.Popen(full, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                    env=env, cwd=work, start_new_session=True)

            def kill():
                timed_out.append(True)
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except OSError:
                    pass

            timer = threading.Timer(timeout, kill) if timeout else None
            if timer:
                timer.start()
            # A blocking wait: waiting with a timeout polls with growing sleeps,
            # which would round the short runs' times.
            code = proc.wait()
            seconds = time.perf_counter() - start
            if timer:
                timer.cancel()
            out.seek(0)
            text = out.read().decode(errors="replace")
        peak = float("nan")
        try:  # GNU time exits with the solver's status and writes the peak (KiB) last

            with open(rss_file) as fh:
                peak = float(fh.read().split()[-1]) / 1024.0
        except (OSError, ValueError, IndexError):
            pass
    objective, iterations, ok, status = interpret(solver, text, code)
    if timed_out:
        ok, status = False, f"timeout {timeout:g} s"
    return Result(seconds, peak, objective, iterations, ok, status, text)
