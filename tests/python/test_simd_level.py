"""The instruction-set level of the array kernels: the best the CPU runs,
capped once per process by TEMBRIC_SIMD, and shown as _tembric_impl.simd_level;
a value of TEMBRIC_SIMD or TEMBRIC_NUM_THREADS that names nothing is ignored
with a RuntimeWarning, once per process."""

import os
import subprocess
import sys

import numpy as np
import pytest

import _tembric_impl as impl

LEVELS = ["none", "avx2", "avx512"]

# Run in a new process: the variable is read once per process. The child
# sorts an array of a few kinds at its level and prints the level.
CHILD = """
import numpy as np
import pytest
import _tembric_impl as impl
rng = np.random.default_rng(5)
for dtype in ("int32", "uint64", "float32", "float64"):
    a = rng.integers(-10**6, 10**6, 5000).astype(dtype)
    impl.sort_numpy(a)
    assert (a[:-1] <= a[1:]).all(), dtype
print(impl.simd_level)
"""


def run_child(script, **variables):
    env = {k: v for k, v in os.environ.items() if k not in ("TEMBRIC_SIMD", "TEMBRIC_NUM_THREADS")}
    env.update({name: value for name, value in variables.items() if value is not None})
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=True)


def level_in_child(value):
    return run_child(CHILD, TEMBRIC_SIMD=value).stdout.strip()


def test_the_variable_caps_the_level_and_a_level_the_cpu_lacks_falls_back():
    best = level_in_child(None)
    assert best in LEVELS
    for cap in LEVELS:
        expected = LEVELS[min(LEVELS.index(cap), LEVELS.index(best))]
        assert level_in_child(cap) == expected
        assert level_in_child(f" {cap.upper()} ") == expected  # any case, spaces around
    for ignored in ["", "avx", "sse4", "avx2x"]:
        assert level_in_child(ignored) == best


# Imports the module twice (the second a fresh module object, on another line)
# and prints the texts of the warnings about settings.
WARNINGS_CHILD = """
import sys, warnings
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    import _tembric_impl
    del sys.modules["_tembric_impl"]
    import _tembric_impl
for w in caught:
    if str(w.message).startswith("TEMBRIC_"):
        print(w.category.__name__, w.message)
"""


@pytest.mark.parametrize("variable, value, warned", [
    ("TEMBRIC_SIMD", "sse4", True),
    ("TEMBRIC_SIMD", "avx-2", True),
    ("TEMBRIC_SIMD", "AVX2", False),
    ("TEMBRIC_SIMD", "", False),
    ("TEMBRIC_NUM_THREADS", "many", True),
    ("TEMBRIC_NUM_THREADS", "0", True),
    ("TEMBRIC_NUM_THREADS", "-2", True),
    ("TEMBRIC_NUM_THREADS", " 2 ", False),
    ("TEMBRIC_NUM_THREADS", "", False),
])
def test_an_ignored_setting_warns_once_at_import(variable, value, warned):
    lines = run_child(WARNINGS_CHILD, **{variable: value}).stdout.splitlines()
    if warned:
        assert len(lines) == 1, lines
        assert lines[0].startswith(f'RuntimeWarning {variable}="{value}" is ignored: '), lines
    else:
        assert lines == []


def test_this_process_reports_its_level():
    assert impl.simd_level in LEVELS
    cap = os.environ.get("TEMBRIC_SIMD")
    if cap in LEVELS:
        assert LEVELS.index(impl.simd_level) <= LEVELS.index(cap)
