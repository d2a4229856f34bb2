"""The instruction-set level of the array kernels: the best the CPU runs,
capped once per process by TEMBRIC_SIMD, and shown as _tembric_impl.simd_level."""

import os
import subprocess
import sys

import numpy as np

import _tembric_impl as impl

LEVELS = ["none", "avx2", "avx512"]

# Run in a new process: the variable is read once per process. The child
# sorts an array of a few kinds at its level and prints the level.
CHILD = """
import numpy as np
import _tembric_impl as impl
rng = np.random.default_rng(5)
for dtype in ("int32", "uint64", "float32", "float64"):
    a = rng.integers(-10**6, 10**6, 5000).astype(dtype)
    impl.sort_numpy(a)
    assert (a[:-1] <= a[1:]).all(), dtype
print(impl.simd_level)
"""


def level_in_child(value):
    env = {k: v for k, v in os.environ.items() if k != "TEMBRIC_SIMD"}
    if value is not None:
        env["TEMBRIC_SIMD"] = value
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    done = subprocess.run([sys.executable, "-c", CHILD], env=env, capture_output=True, text=True, check=True)
    return done.stdout.strip()


def test_the_variable_caps_the_level_and_a_level_the_cpu_lacks_falls_back():
    best = level_in_child(None)
    assert best in LEVELS
    for cap in LEVELS:
        assert level_in_child(cap) == LEVELS[min(LEVELS.index(cap), LEVELS.index(best))]
    for ignored in ["", "AVX2", "avx", "sse4"]:
        assert level_in_child(ignored) == best


def test_this_process_reports_its_level():
    assert impl.simd_level in LEVELS
    cap = os.environ.get("TEMBRIC_SIMD")
    if cap in LEVELS:
        assert LEVELS.index(impl.simd_level) <= LEVELS.index(cap)
