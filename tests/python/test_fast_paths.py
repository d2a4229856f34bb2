"""The fast paths of sort_numpy against the plain steps.

On data whose ascending order is unique (integers; floats with no NaN and not
zeros of both signs) the automatic choice and the named introsort may use the
vector kernels and several threads: the result must be that unique order, bit
for bit. On other data they must leave exactly what the steps of the algorithm
that the automatic rule names leave. Sizes straddle the thresholds of the
kernels (register networks, partition groups, splits between threads), and the
data takes every shape of the benchmark tool.
"""

import os
import sys

import numpy as np
import pytest

import _tembric_impl as impl
from tembric.bench.shapes import SHAPES

DTYPES = ["int32", "uint32", "int64", "uint64", "float32", "float64"]

# Sizes around the thresholds: 16 and 8 lanes per register, networks of up to
# 16 registers, partition groups of 4 registers, the small threshold of the
# automatic rule, the radix size limit, the sizes from which radix passes sort
# 32- and 64-bit keys where the CPU runs no kernels, the size where threads start.
SIZES = [0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 255, 256, 257, 511, 512, 1000,
         2047, 2048, 4097, 10001, 70000]
THREADED_SIZE = 200_001
# Sizes around the one from which large arrays are distributed into buckets
# before the kernels run (on one thread and on several).
DISTRIBUTED_SIZES = [99_999, 100_000, 300_001]


def distinct_sorted(values):
    """The distinct values, ascending (np.unique, which hashes integers in
    recent NumPy and took seconds per call on the large sizes here)."""
    v = np.sort(values)
    return v[np.concatenate(([True], v[1:] != v[:-1]))] if len(v) else v


def unique_order_values(dtype, n, rng):
    """n distinct values of dtype, spread over its range, in ascending order."""
    if np.dtype(dtype).kind == "f":
        v = distinct_sorted(rng.standard_normal(2 * n + 8).astype(dtype) * np.asarray(1e6, dtype))
        v = v[v != 0]  # keeps clear of the two zeros
    else:
        info = np.iinfo(dtype)
        v = distinct_sorted(rng.integers(info.min, info.max, 2 * n + 8, dtype=dtype, endpoint=True))
    return np.sort(rng.choice(v, n, replace=False)) if n else v[:0]


def shaped(dtype, n, shape, seed=0):
    rng = np.random.default_rng(seed)
    pool = unique_order_values(dtype, n, rng)
    return pool[shape.ranks(n, rng)] if n else pool


def auto_result(data):
    out = data.copy()
    impl.sort_numpy(out)
    return out


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("shape", SHAPES, ids=lambda s: s.name)
def test_automatic_choice_gives_the_unique_order(dtype, shape):
    for n in SIZES:
        data = shaped(dtype, n, shape, seed=n)
        assert auto_result(data).tobytes() == np.sort(data).tobytes(), n


@pytest.mark.parametrize("dtype", DTYPES)
def test_descending_data_with_repeats_gives_the_unique_order(dtype):
    # Non-increasing data, runs of equal values included, is reversed whole.
    for n in [2, 3, 17, 1000, 10001]:
        rng = np.random.default_rng(n)
        values = unique_order_values(dtype, 5, rng)
        for data in (np.sort(values[rng.integers(0, 5, n)])[::-1].copy(), np.full(n, values[2])):
            data[-1] = values[0]  # keeps it non-increasing, never all equal
            assert auto_result(data).tobytes() == np.sort(data).tobytes(), n


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("threads", ["1", "2", "3"])
def test_threaded_sizes_give_the_unique_order(dtype, threads, monkeypatch):
    monkeypatch.setenv("TEMBRIC_NUM_THREADS", threads)
    for shape in SHAPES:
        for n in [THREADED_SIZE, *DISTRIBUTED_SIZES]:
            data = shaped(dtype, n, shape, seed=1)
            assert auto_result(data).tobytes() == np.sort(data).tobytes(), (shape.name, n)


@pytest.mark.parametrize("dtype", ["float32", "float64"])
def test_one_signed_zero_alone_still_takes_the_unique_order(dtype):
    rng = np.random.default_rng(4)
    data = rng.standard_normal(5000).astype(dtype)
    data[::7] = -0.0
    assert auto_result(data).tobytes() == np.sort(data).tobytes()


def automatic_rule_name(data, small_threshold=32):
    """The name the automatic rule gives a float array (the plain rule)."""
    n = len(data)
    if n < small_threshold:
        return "insertionsort"
    in_order = np.count_nonzero(data[1:] >= data[:-1]) / (n - 1)
    return "timsort" if in_order >= 0.9 or in_order <= 0.1 else "introsort"


@pytest.mark.parametrize("dtype", ["float32", "float64"])
@pytest.mark.parametrize("spoiler", ["nan", "zeros", "negative-nan"])
def test_without_a_unique_order_the_automatic_choice_takes_the_plain_steps(dtype, spoiler, prefer):
    for shape in SHAPES:
        for n in [16, 33, 257, 4097, THREADED_SIZE]:
            data = shaped(dtype, n, shape, seed=n)
            if spoiler == "zeros":
                data[n // 3] = 0.0
                data[2 * n // 3] = -0.0
            else:
                data[n // 2] = np.nan if spoiler == "nan" else -np.nan
            automatic = auto_result(data)
            prefer(automatic_rule_name(data))
            plain = data.copy()
            impl.sort_numpy(plain)
            prefer("auto")
            assert automatic.tobytes() == plain.tobytes(), (shape.name, n)


@pytest.mark.parametrize("dtype", DTYPES)
def test_named_introsort_gives_the_unique_order(dtype, prefer):
    prefer("introsort")
    for shape in SHAPES:
        for n in [33, 257, 5000, 70000, *DISTRIBUTED_SIZES]:
            data = shaped(dtype, n, shape, seed=n)
            assert auto_result(data).tobytes() == np.sort(data).tobytes(), (shape.name, n)


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_a_forked_child_sorts_with_threads():
    data = shaped("int64", THREADED_SIZE, SHAPES[0], seed=2)
    want = np.sort(data)
    auto_result(data)  # threads ran in the parent before the fork
    pid = os.fork()
    if pid == 0:
        ok = auto_result(data).tobytes() == want.tobytes()
        os._exit(0 if ok else 1)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0


@pytest.mark.parametrize("dtype", ["longlong", "ulonglong", "intc", "uintc", "long", "ulong"])
def test_every_c_name_of_an_accepted_dtype_still_finds_its_overload(dtype):
    data = np.array([3, 1, 2], dtype=dtype)
    impl.sort_numpy(data)
    assert data.tolist() == [1, 2, 3]


@pytest.mark.parametrize("dtype", [">i4", ">f8", "int16", "float16", "bool", "complex64"])
def test_other_dtypes_still_find_no_overload(dtype):
    data = np.array([3, 1, 2]).astype(dtype)
    before = data.tobytes()
    with pytest.raises(TypeError, match=r"^sort_numpy\(\): incompatible function arguments"):
        impl.sort_numpy(data)
    assert data.tobytes() == before
