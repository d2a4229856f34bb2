"""sort_numpy: every algorithm on every generic dtype, the automatic rule, NaN."""

import re

import numpy as np
import pytest

import _tembric_impl as impl
from references import insertion_sort
from tembric.algorithms import SORTING_ALGORITHMS

GENERIC_DTYPES = ["int32", "int64", "uint32", "uint64", "float32", "float64"]
UNSIGNED = {"int32": np.uint32, "int64": np.uint64, "uint32": np.uint32,
            "uint64": np.uint64, "float32": np.uint32, "float64": np.uint64}


def sample(dtype, n, seed=0, narrow=False):
    rng = np.random.default_rng(seed)
    info = np.iinfo(dtype) if np.dtype(dtype).kind in "iu" else None
    if narrow:
        return rng.integers(0, 8, n).astype(dtype)
    if info is not None:
        return rng.integers(info.min, info.max, n, dtype=dtype, endpoint=True)
    return (rng.standard_normal(n) * 1e6).astype(dtype)


def runs_on(algo, dtype, n):
    if algo.integral_only and np.dtype(dtype).kind == "f":
        return False
    return not algo.power_of_two or n == 0 or (n & (n - 1)) == 0


@pytest.mark.parametrize("algo", SORTING_ALGORITHMS, ids=lambda a: a.name)
@pytest.mark.parametrize("dtype", GENERIC_DTYPES)
def test_every_algorithm_matches_numpy(prefer, algo, dtype):
    prefer(algo.name, fallback="nosuch")  # an unregistered name would raise, not fall back
    for n in (0, 1, 2, 5, 64, 100, 300, 1024):
        for narrow in (False, True):
            data = sample(dtype, n, seed=n, narrow=narrow)
            if algo.counts_each_value and not narrow and data.dtype.kind in "iu":
                data //= np.iinfo(dtype).max >> 19  # a window of about 2**20 values: a table that fits
            a = data.copy()
            if not runs_on(algo, dtype, n):
                message = (f"{algo.type_name} requires an integral type" if algo.integral_only
                           else "Bitonic sort requires array size to be a power of 2")
                with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
                    impl.sort_numpy(a)
                assert a.tobytes() == data.tobytes()
                continue
            assert impl.sort_numpy(a) is None
            np.testing.assert_array_equal(a, np.sort(data))


@pytest.mark.parametrize("dtype", GENERIC_DTYPES)
@pytest.mark.parametrize("n", [31, 32, 10000, 10001])
@pytest.mark.parametrize("shape", ["random", "sorted", "reversed"])
def test_automatic_rule_sorts(dtype, n, shape):
    data = sample(dtype, n, seed=7)
    if shape == "sorted":
        data = np.sort(data)
    elif shape == "reversed":
        data = np.sort(data)[::-1].copy()
    a = data.copy()
    impl.sort_numpy(a)
    np.testing.assert_array_equal(a, np.sort(data))


@pytest.mark.parametrize("dtype", ["float32", "float64"])
def test_nan_and_signed_zeros_bit_exact_under_insertion_sort(dtype):
    # Fewer elements than the small threshold: the automatic rule takes insertion sort.
    values = np.array([np.nan, 1.0, -0.0, 0.0, -np.nan, -1.0, -0.0, np.inf, -np.inf, 0.0, 2.0], dtype=dtype)
    a = values.copy()
    impl.sort_numpy(a)
    expected = np.array(insertion_sort(list(values)), dtype=dtype)
    assert a.view(UNSIGNED[dtype]).tolist() == expected.view(UNSIGNED[dtype]).tolist()


@pytest.mark.parametrize("algo", [a for a in SORTING_ALGORITHMS if not a.integral_only], ids=lambda a: a.name)
def test_nan_leaves_a_permutation(prefer, algo):
    rng = np.random.default_rng(3)
    data = rng.integers(-3, 3, 256).astype(np.float64)
    data[::7] = np.nan
    data[1::11] = -0.0
    prefer(algo.name)
    a = data.copy()
    impl.sort_numpy(a)
    assert sorted(a.view(np.uint64).tolist()) == sorted(data.view(np.uint64).tolist())
