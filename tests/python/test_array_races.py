"""Sorting arrays that another thread or process writes meanwhile.

NumPy releases the interpreter lock while it copies, so a second thread can
change an array in the middle of a sort, and another process can write shared
memory at any time. Whatever the writer does, a sort must read and write
nothing but the array and its own buffers, and it must end; the result may then
be unsorted. Each case sorts in a loop, bounded in time, while a writer
alternates two fillings of the array; afterwards the process is alive and the
array has its length. (Its values may be anything: a copy may tear elements, and
the sanitizer's own copy moves single bytes.) Run under AddressSanitizer, a
stray read or write is reported even where it would not crash.
"""

import multiprocessing
import sys
import time
from multiprocessing import shared_memory

import numpy as np
import pytest

import _tembric_impl as impl
from references import threads
from tembric.algorithms import SORTING_ALGORITHMS

SECONDS = 0.25  # writing time per case; every case sorts at least once
LARGE = 1_000_000
SHORT = 3_000  # the quadratic algorithms run on arrays this long
BITONIC = 1 << 16  # bitonic sort needs a power of two and takes n log^2 n
# Comb sort's last phase is bubble sort, which needs up to n passes when the
# writer keeps handing it new data: quadratic under a writer.
QUADRATIC_UNDER_WRITER = {"combsort"}

GENERIC_DTYPES = ["int32", "int64", "uint32", "uint64", "float32", "float64"]

FIXED_KEY = {
    # function, storage dtype, lengths covering every size path
    "f16": (impl.sort_numpy_f16, "uint16", [200, 60_000, LARGE]),
    "bool": (impl.sort_numpy_bool, "uint8", [LARGE]),
    "c64": (impl.sort_numpy_c64, "complex64", [200, LARGE]),
    "c128": (impl.sort_numpy_c128, "complex128", [200, LARGE]),
}


def fillings(dtype, n):
    """The two contents the writer alternates: small values, then the same
    plus 1000 (outside the range a sort may have found in the first), with a
    NaN now and then for the floating types, which switches introsort between
    its two paths."""
    rng = np.random.default_rng(n)
    small = rng.integers(0, 100_000, n)
    if dtype == "uint8":
        return small.astype(np.uint8) % 2, (small.astype(np.uint8) % 2) * 7
    small = small.astype(dtype)
    other = (small + 1000).astype(dtype)
    if np.dtype(dtype).kind in "fc":
        other[::97] = np.nan
    return small, other


def length_for(algo):
    if algo is None:
        return LARGE
    if algo.power_of_two:
        return BITONIC
    return SHORT if algo.quadratic or algo.name in QUADRATIC_UNDER_WRITER else LARGE


def generic_cases():
    for algo in [None, *SORTING_ALGORITHMS]:
        for dtype in GENERIC_DTYPES:
            if algo is not None and algo.integral_only and np.dtype(dtype).kind == "f":
                continue
            name = "auto" if algo is None else algo.name
            yield pytest.param(None if algo is None else algo.name, dtype, length_for(algo), id=f"{name}-{dtype}")


def fixed_key_cases():
    for kind, (_, dtype, lengths) in FIXED_KEY.items():
        for n in lengths:
            yield pytest.param(kind, dtype, n, id=f"{kind}-{n}")


def sort_under(sort, a, deadline):
    """Sorts a again and again until deadline (at least once)."""
    runs = 0
    while runs == 0 or time.monotonic() < deadline:
        sort(a)
        runs += 1


@pytest.fixture
def thread_race():
    """race(sort, dtype, n): sorts an array of n elements while another thread
    alternates np.copyto with the two fillings."""
    old_interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-4)  # hand the lock over often

    def race(sort, dtype, n):
        small, other = fillings(dtype, n)
        a = small.copy()
        deadline = time.monotonic() + SECONDS

        def write():  # stops by itself, so that a sort in progress then ends soon
            while time.monotonic() < deadline:
                np.copyto(a, other)
                np.copyto(a, small)

        with threads(write):
            sort_under(sort, a, deadline)
        assert a.size == n

    yield race
    sys.setswitchinterval(old_interval)


def sorter(name, prefer):
    if name is not None:
        prefer(name)
    return impl.sort_numpy


@pytest.mark.parametrize("name, dtype, n", list(generic_cases()))
def test_sort_numpy_survives_a_writer_thread(prefer, thread_race, name, dtype, n):
    thread_race(sorter(name, prefer), dtype, n)


@pytest.mark.parametrize("kind, dtype, n", list(fixed_key_cases()))
def test_fixed_key_sorts_survive_a_writer_thread(thread_race, kind, dtype, n):
    thread_race(FIXED_KEY[kind][0], dtype, n)


# ---------------------------------------------------------------------------
# A writer process on shared memory: no interpreter lock between the two, so
# the writes land anywhere in a sort.


def _write_shared_memory(conn):
    """Writer process: for each (shared memory name, dtype, n) received,
    alternates the two fillings for SECONDS, then reports "stopped"; None
    ends it."""
    for name, dtype, n in iter(conn.recv, None):
        shm = shared_memory.SharedMemory(name=name)
        a = np.ndarray((n,), dtype=dtype, buffer=shm.buf)
        small, other = fillings(dtype, n)
        deadline = time.monotonic() + SECONDS
        conn.send("writing")
        while time.monotonic() < deadline:
            np.copyto(a, other)
            np.copyto(a, small)
        del a
        shm.close()
        conn.send("stopped")


@pytest.fixture(scope="module")
def writer_process():
    context = multiprocessing.get_context("spawn")
    parent, child = context.Pipe()
    process = context.Process(target=_write_shared_memory, args=(child,), daemon=True)
    process.start()
    yield parent
    parent.send(None)
    process.join(timeout=30)


PROCESS_CASES = [
    pytest.param(name, dtype, id=f"{name or 'auto'}-{dtype}")
    for name in [None, "introsort", "radixsortlsd", "radixsortmsd", "countingsort", "pigeonholesort",
                 "bucketsort", "blocksort", "timsort"]
    for dtype in ["int64", "float64"]
    if not (name in ("radixsortlsd", "radixsortmsd", "countingsort", "pigeonholesort", "bucketsort")
            and dtype == "float64")
] + [pytest.param(kind, FIXED_KEY[kind][1], id=kind) for kind in ["f16", "c64", "c128"]]


@pytest.mark.parametrize("name, dtype", PROCESS_CASES)
def test_sorts_survive_a_writer_process(prefer, writer_process, name, dtype):
    n = LARGE
    small, _ = fillings(dtype, n)
    shm = shared_memory.SharedMemory(create=True, size=small.nbytes)
    try:
        a = np.ndarray((n,), dtype=dtype, buffer=shm.buf)
        a[:] = small
        sort = FIXED_KEY[name][0] if name in FIXED_KEY else sorter(name, prefer)
        writer_process.send((shm.name, dtype, n))
        assert writer_process.recv() == "writing"
        sort_under(sort, a, time.monotonic() + SECONDS)
        assert writer_process.recv() == "stopped"
        size = a.size
        del a  # the shared memory can be closed only when no array uses it
    finally:
        shm.close()
        shm.unlink()
    assert size == n
