"""Ctrl-C during long sorts that never ask Python: a SIGINT from another
process ends the call within a fraction of a second, with the exception the
signal handler raises; an array is left a permutation of its input, a list in
its previous order. Each case runs in a child interpreter that the test
signals after a fixed delay, while the sort would still run for seconds."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

DELAY = 0.3  # seconds from the start of the sort to the signal
PROMPT = 1.0  # the call must return this soon after the signal

CHILD = textwrap.dedent(
    """
    import json, signal, sys, tempfile
    import numpy as np
    import _tembric_impl as impl

    entry, algo, kind, n, handler = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump({"sorting": {"prefer": algo}}, f)
    impl.load_global_config(f.name)
    if handler == "own":
        def raise_lookup_error(signum, frame):
            raise LookupError("from the handler")
        signal.signal(signal.SIGINT, raise_lookup_error)

    rng = np.random.default_rng(5)
    if entry == "sort_numpy":
        data = np.zeros(n, kind) if algo == "quicksort" else rng.integers(0, 1 << 30, n).astype(kind)
    else:
        values = rng.integers(0, 1 << 30, n).tolist()
        data = {"int": values, "float": [float(v) for v in values], "str": [str(v) for v in values],
                "big": [v << 70 for v in values]}[kind]
    original = data.copy()
    call = getattr(impl, entry)
    print("ready", flush=True)
    try:
        call(data)
    except BaseException as e:
        print(type(e).__name__, flush=True)
        if entry == "sort_numpy":
            intact = data.size == n and np.array_equal(np.sort(data), np.sort(original))
        else:
            intact = len(data) == n and all(a is b for a, b in zip(data, original))
        print("intact" if intact else "damaged", flush=True)
    else:
        print("finished", flush=True)
    """
)

# (entry, algorithm, element kind, length): each runs for seconds unless stopped.
CASES = [
    ("sort_numpy", "bubblesort", "int64", 40_000),
    ("sort_numpy", "selectionsort", "float64", 150_000),
    ("sort_numpy", "insertionsort", "int32", 400_000),
    ("sort_numpy", "gnomesort", "uint64", 80_000),
    ("sort_numpy", "cyclesort", "float32", 80_000),
    ("sort_numpy", "quicksort", "uint32", 300_000),  # all equal: quadratic
    ("sort_inplace", "bubblesort", "int", 60_000),
    ("sort_inplace", "bubblesort", "float", 60_000),
    ("sort_inplace", "insertionsort", "str", 300_000),
    ("sort_inplace", "selectionsort", "big", 30_000),  # Python compares these
    ("sort", "bubblesort", "int", 60_000),
]


def run_child(entry, algo, kind, n, handler="default"):
    child = subprocess.Popen(
        [sys.executable, "-c", CHILD, entry, algo, kind, str(n), handler],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
    )
    try:
        assert child.stdout.readline() == "ready\n", child.stderr.read()
        time.sleep(DELAY)
        signalled = time.monotonic()
        child.send_signal(signal.SIGINT)
        outcome = child.stdout.readline().strip()
        elapsed = time.monotonic() - signalled
        state = child.stdout.readline().strip()
        child.wait(timeout=30)
        return outcome, elapsed, state
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


@pytest.mark.skipif(os.name != "posix", reason="signals another process")
@pytest.mark.parametrize("entry, algo, kind, n", CASES, ids=[f"{e}-{a}-{k}" for e, a, k, _ in CASES])
def test_sigint_ends_a_long_sort(entry, algo, kind, n):
    outcome, elapsed, state = run_child(entry, algo, kind, n)
    assert (outcome, state) == ("KeyboardInterrupt", "intact")
    assert elapsed < PROMPT


@pytest.mark.skipif(os.name != "posix", reason="signals another process")
@pytest.mark.parametrize("entry, kind", [("sort_numpy", "int64"), ("sort_inplace", "int")])
def test_the_handlers_own_exception_is_raised(entry, kind):
    outcome, elapsed, state = run_child(entry, "bubblesort", kind, 60_000, handler="own")
    assert (outcome, state) == ("LookupError", "intact")
    assert elapsed < PROMPT
