"""tembric.numpy's lexsort, unique, partition, argpartition and the scalar
and converted queries of searchsorted, against NumPy itself on data that
tells answers apart (ties, NaN of both signs, zeros of both signs, extremes)."""

import ast
import inspect
from pathlib import Path

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from test_numpy_front import OWN_DTYPES, same_bits, values

import tembric.numpy as tnp

FAST = settings(max_examples=80, deadline=None)
NUMBERS = ["bool", "int8", "uint16", "int32", "uint32", "int64", "uint64", "float16", "float32", "float64"]


@FAST
@given(data=st.data(), n=st.integers(0, 300), count=st.integers(1, 3))
def test_lexsort_equals_numpy(data, n, count):
    keys = [values(data.draw(st.sampled_from(OWN_DTYPES)), data.draw, n) for _ in range(count)]
    want = np.lexsort(keys)
    assert np.array_equal(tnp.lexsort(keys), want) and tnp.lexsort(keys).dtype == want.dtype
    assert np.array_equal(tnp.lexsort(tuple(keys)), want)


def test_lexsort_hands_the_rest_to_numpy():
    a = np.array([[3, 1, 2], [1, 1, 0]])
    assert np.array_equal(tnp.lexsort(a), np.lexsort(a))                      # a 2-D array of keys
    assert np.array_equal(tnp.lexsort(a.T, axis=0), np.lexsort(a.T, axis=0))
    assert np.array_equal(tnp.lexsort([["b", "a"], [1, 1]]), np.lexsort([["b", "a"], [1, 1]]))
    with pytest.raises(ValueError):
        tnp.lexsort((np.arange(3), np.arange(4)))


UNIQUE_FLAGS = [dict(zip(("return_index", "return_inverse", "return_counts"), bits))
                for bits in [(a, b, c) for a in (0, 1) for b in (0, 1) for c in (0, 1)]]


@FAST
@given(data=st.data(), dtype=st.sampled_from(NUMBERS), shape=st.sampled_from([(0,), (1,), (40,), (300,), (6, 7)]),
       flags=st.sampled_from(UNIQUE_FLAGS))
def test_unique_equals_numpy(data, dtype, shape, flags):
    a = values(dtype, data.draw, int(np.prod(shape))).reshape(shape)
    got, want = tnp.unique(a, **flags), np.unique(a, **flags)
    got, want = (got, want) if isinstance(want, tuple) else ((got,), (want,))
    assert len(got) == len(want)
    for g, w in zip(got, want):
        same_bits(g, w)
        assert not np.shares_memory(g, a)  # a result of its own, as NumPy's


def test_unique_hands_the_rest_to_numpy():
    a = np.array([[1, 2], [1, 2], [0, 5]])
    for kwargs in ({"axis": 0}, {"equal_nan": False}):
        for g, w in zip(tnp.unique(a, return_counts=True, **kwargs), np.unique(a, return_counts=True, **kwargs)):
            assert np.array_equal(g, w)
    assert np.array_equal(tnp.unique(["b", "a", "b"]), np.unique(["b", "a", "b"]))
    if "sorted" in inspect.signature(np.unique).parameters:
        assert np.array_equal(np.sort(tnp.unique(a, sorted=False)), np.unique(a))


def in_numpy_order(x):
    """Keys whose order is NumPy's (NaN last), for checking the invariant."""
    return np.where(np.isnan(x), np.inf, x) if x.dtype.kind == "f" else x


def check_partition(a, kth, axis, got, positions=None):
    """got: the values partitioned (by tnp.partition, or taken at tnp.argpartition's
    positions), compared with what NumPy's function of the same name gives."""
    if positions is None:
        want = np.partition(a, kth, axis)
    else:
        flat = a.reshape(-1) if axis is None else a
        want = np.take_along_axis(flat, np.argpartition(a, kth, axis), 0 if axis is None else axis)
    places = np.atleast_1d(kth) % (a.shape[axis] if axis is not None else a.size)
    if axis is None:
        a, axis = a.reshape(-1), 0
    chosen = np.take(got, places, axis)
    same_bits(chosen, np.take(want, places, axis))
    if positions is not None:  # positions: each row a permutation whose values are got
        assert np.array_equal(np.sort(positions, axis), np.broadcast_to(
            np.arange(a.shape[axis]).reshape([-1 if d == axis % a.ndim else 1 for d in range(a.ndim)]), a.shape))
    if a.dtype.kind == "c":  # handed to NumPy: its order of NaNs is not checked again here
        return
    keys = in_numpy_order(np.moveaxis(got, axis, -1))
    for k in np.unique(places):
        kth_keys = keys[..., k:k + 1]
        assert (keys[..., :k] <= kth_keys).all() or np.isnan(kth_keys).any()
        assert (keys[..., k + 1:] >= kth_keys).all()


@FAST
@given(data=st.data(), dtype=st.sampled_from(NUMBERS + ["complex64"]), shape=st.sampled_from([(1,), (50,), (2000,), (4, 9)]),
       axis=st.sampled_from([-1, 0, None]))
def test_partition_and_argpartition_equal_numpy(data, dtype, shape, axis):
    a = values(dtype, data.draw, int(np.prod(shape))).reshape(shape)
    n = a.size if axis is None else a.shape[axis]
    kth = data.draw(st.integers(-n, n - 1) | st.lists(st.integers(-n, n - 1), min_size=1, max_size=3))
    check_partition(a, kth, axis, tnp.partition(a, kth, axis))
    positions = tnp.argpartition(a, kth, axis)
    got = np.take_along_axis(a.reshape(-1) if axis is None else a, positions, 0 if axis is None else axis)
    check_partition(a, kth, axis, got, positions)


@pytest.mark.parametrize("dtype", ["int64", "uint32", "int16", "float64", "float32"])
@pytest.mark.parametrize("values", ["random", "repeats", "nan-and-zeros", "sorted", "every-8th-high"])
def test_long_rows_partition_as_numpy(dtype, values):
    """Rows long enough for the vector kernels' partition steps and for
    selection between sampled bounds; every 8th element high makes a sample
    taken at even steps mislead."""
    rng = np.random.default_rng(5)
    n = 100_000
    a = {"random": rng.integers(-10**4, 10**4, n), "repeats": rng.integers(0, 3, n),
         "nan-and-zeros": rng.integers(-2, 3, n), "sorted": np.arange(n),
         "every-8th-high": np.where(np.arange(n) % 8 == 4, 30_000, rng.integers(0, 10**4, n))}[values].astype(dtype)
    if values == "nan-and-zeros" and a.dtype.kind == "f":
        a[a == 2] = np.nan
        a[a == 1] = -0.0
    for kth in (0, n // 3, n - 1, [10, n // 2, n - 5]):
        check_partition(a, kth, -1, tnp.partition(a, kth))
        positions = tnp.argpartition(a, kth)
        check_partition(a, kth, -1, a[positions], positions)


@pytest.mark.parametrize("n", [50, 5000])
def test_zeros_of_both_signs_at_kth_are_numpys(n):
    """Which zero lands at a place is the selection algorithm's own: NumPy's answer."""
    rng = np.random.default_rng(n)
    a = np.where(rng.random(n) < 0.5, 0.0, -0.0)
    a[rng.random(n) < 0.3] = 1.0
    for k in range(0, n, n // 25):
        assert np.signbit(tnp.partition(a, k)[k]) == np.signbit(np.partition(a, k)[k])
        assert np.signbit(a[tnp.argpartition(a, k)[k]]) == np.signbit(a[np.argpartition(a, k)[k]])


def test_partition_errors_are_numpys():
    a = np.array([3.0, 1.0, 2.0])
    for kth in (3, -4, 1.5, [], [0, 3], np.int64(1), [True]):
        for ours, theirs in ((tnp.partition, np.partition), (tnp.argpartition, np.argpartition)):
            try:
                want = theirs(a, kth)
            except Exception as error:  # noqa: BLE001 - the error is compared
                with pytest.raises(type(error)) as got:
                    ours(a, kth)
                assert str(got.value) == str(error)
                continue
            assert np.array_equal(ours(a, kth), want)
    with pytest.raises(ValueError):
        tnp.partition(a, 1, kind="quick")


QUERIES = [2.5, -0.0, float("nan"), float("inf"), 3, -2**63, 2**63, 2**70, True, [1.5, 3], [1, 2**40],
           np.array([2, 3], np.int32), np.array([2.5], np.float32), np.array(3, np.int16), np.uint64(3)]


@pytest.mark.parametrize("dtype", ["float64", "int64", "float32", "int32", "uint64"])
@pytest.mark.parametrize("side", ["left", "right"])
def test_searchsorted_converts_queries_as_numpy_does(dtype, side):
    a = np.sort(np.array([0, 1, 1, 2, 3, 3, 3, 2**40 if dtype != "int32" else 7, 9], dtype))
    if a.dtype.kind == "f":
        a = np.append(a, [np.nan, np.nan])
    for v in QUERIES:
        try:
            want = np.searchsorted(a, v, side)
        except Exception as error:  # noqa: BLE001 - the error is compared
            with pytest.raises(type(error)):
                tnp.searchsorted(a, v, side)
            continue
        got = tnp.searchsorted(a, v, side)
        assert type(got) is type(want) and np.array_equal(got, want), v


@pytest.mark.parametrize("name", ["lexsort", "unique", "partition", "argpartition"])
def test_signatures_are_numpys(name):
    try:
        theirs = inspect.signature(getattr(np, name)).parameters
    except ValueError:  # releases before 2.3 carry no signature for some of their C functions
        theirs = None
    if theirs is not None:
        ours = inspect.signature(getattr(tnp, name)).parameters
        if name == "unique" and "sorted" not in theirs:
            ours = {k: v for k, v in ours.items() if k != "sorted"}
        assert [(p.name, p.kind, p.default) for p in ours.values()] == [
            (p.name, p.kind, p.default) for p in theirs.values()]
    stub = ast.parse(Path(tnp.__file__).with_suffix(".pyi").read_text())
    declared = [f for f in stub.body if isinstance(f, ast.FunctionDef) and f.name == name]
    assert [a.arg for a in declared[0].args.args + declared[0].args.kwonlyargs] == list(
        inspect.signature(getattr(tnp, name)).parameters)
