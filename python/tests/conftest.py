"""Fixtures shared by the package's tests."""
import os
import resource
import subprocess
import sys

import pytest


@pytest.fixture
def run_capped():
    """Runs Python code in a child whose address space is capped at 6 GB, so
    that a build which takes memory out of proportion fails there instead of
    taking the machine's; under the sanitizer (which reserves far more
    address space than it uses) the cap is its largest allocation instead.
    Returns the finished process, its output captured as text."""
    def run(code):
        env = dict(os.environ)
        asan = "asan" in env.get("LD_PRELOAD", "")
        if asan:
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":max_allocation_size_mb=4096:allocator_may_return_null=1"
        cap = None if asan else (lambda: resource.setrlimit(resource.RLIMIT_AS, (6 << 30, 6 << 30)))
        return subprocess.run([sys.executable, "-c", code], env=env, preexec_fn=cap, capture_output=True, text=True,
                              timeout=300)
    return run
