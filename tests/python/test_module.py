"""The module's surface: registration, signatures, docstrings, argument checks."""

import importlib
import sys

import numpy as np
import pytest

import _tembric_impl as impl
import tembric

GENERIC_DTYPES = ["float32", "float64", "int32", "int64", "uint32", "uint64"]


def test_import_is_idempotent_and_documented():
    assert importlib.import_module("_tembric_impl") is impl
    assert sys.modules["_tembric_impl"] is impl
    assert impl.__doc__ == "Tembric: algorithm library bindings"
    assert "\n" not in impl.__doc__


def test_package_reexports_the_module():
    assert tembric.sort_numpy is impl.sort_numpy
    assert tembric.load_global_config is impl.load_global_config


def test_load_global_config_signature_and_doc():
    assert impl.load_global_config.__doc__ == (
        "load_global_config(filepath: str) -> None\n\n"
        "Load algorithm configuration from a JSON file"
    )


def test_sort_numpy_overloads_in_order():
    lines = impl.sort_numpy.__doc__.splitlines()
    assert lines == [
        f"sort_numpy(array: ndarray[dtype={d}, shape=(*), order='C']) -> None" for d in GENERIC_DTYPES
    ]


@pytest.mark.parametrize(
    "bad",
    [
        np.arange(4, dtype=np.int16),
        np.array([True, False]),
        np.arange(4, dtype=np.float16),
        np.arange(6, dtype=np.int64).reshape(2, 3),
        np.arange(8, dtype=np.int64)[::2],
        [3, 1, 2],
        (3, 1, 2),
    ],
    ids=["int16", "bool", "float16", "2d", "strided", "list", "tuple"],
)
def test_sort_numpy_refuses_what_no_overload_accepts(bad):
    before = np.array(bad, copy=True)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        impl.sort_numpy(bad)
    np.testing.assert_array_equal(np.asarray(bad), before)


def test_sort_numpy_refuses_read_only_arrays():
    a = np.array([3, 1, 2], dtype=np.int64)
    a.flags.writeable = False
    with pytest.raises(TypeError, match="incompatible function arguments"):
        impl.sort_numpy(a)
    assert a.tolist() == [3, 1, 2]


@pytest.mark.parametrize("dtype", GENERIC_DTYPES)
def test_sort_numpy_empty_returns_none(dtype):
    a = np.array([], dtype=dtype)
    assert impl.sort_numpy(a) is None
    assert a.size == 0


class _ArraySubclass(np.ndarray):
    """A subclass of ndarray: the module takes it through the view's checks only."""


def _outcome(array):
    try:
        impl.sort_numpy(array)
    except TypeError as error:
        return ("TypeError", str(error).splitlines()[0])
    return ("sorted", array.tobytes())


@pytest.mark.parametrize(
    "make",
    [
        lambda: np.array([3, 1, 2], dtype="<i4"),
        lambda: np.array([3, 1, 2], dtype=">i4"),
        lambda: np.array([3, 1, 2], dtype=">f8"),
        lambda: np.array([3, 1, 2], dtype="q"),
        lambda: np.array([3, 1, 2], dtype="l"),
        lambda: np.array([3, 1, 2], dtype="Q"),
        lambda: np.array([3, 1, 2], dtype="L"),
        lambda: np.array([3, 1, 2], dtype="I"),
        lambda: np.arange(8, dtype=np.float64)[::4][:1],
        lambda: np.arange(8, dtype=np.int32)[::-1],
        lambda: np.arange(8, dtype=np.int32)[::2][:0],
        lambda: np.arange(10, dtype=np.uint64)[3:7][::-1].copy(),
        lambda: np.arange(10, dtype=np.float32)[2:9],
        lambda: np.arange(9, dtype=np.int64).reshape(3, 3)[1],
        lambda: np.arange(9, dtype=np.int64).reshape(3, 3)[:, 1],
        lambda: np.zeros((0, 3), dtype=np.float64),
        lambda: np.array(5, dtype=np.int64),
    ],
    ids=[
        "little-i4", "big-i4", "big-f8", "q", "l", "Q", "L", "I", "one-strided", "reversed-view",
        "empty-strided", "copy", "slice", "row", "column", "empty-2d", "0d",
    ],
)
def test_plain_arrays_are_taken_exactly_as_the_view_takes_them(make):
    # The overloads read a plain ndarray's fields directly; a subclass goes
    # through the view's checks. Both must accept and refuse the same arrays
    # and leave the same bytes.
    plain, sub = make(), make().view(_ArraySubclass)
    assert _outcome(plain) == _outcome(sub)
    ro = make()
    ro.flags.writeable = False
    assert _outcome(ro)[0] == "TypeError"
