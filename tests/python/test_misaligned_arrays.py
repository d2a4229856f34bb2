"""Arrays whose data does not start at a multiple of the element's alignment
(a view of a byte buffer at an odd offset): sort_numpy, sort_numpy_c64 and
sort_numpy_c128 sort them like any other array, and an error leaves them as
they were. (sort_numpy_f16 refuses them; its tests cover that.)"""

import numpy as np
import pytest

import _tembric_impl as impl

CASES = [pytest.param(impl.sort_numpy, dtype, id=dtype)
         for dtype in ["int32", "int64", "uint32", "uint64", "float32", "float64"]]
CASES += [pytest.param(impl.sort_numpy_c64, "complex64", id="c64"),
          pytest.param(impl.sort_numpy_c128, "complex128", id="c128")]


def misaligned(data, offset):
    """A writable view of data's values at byte offset of a fresh buffer."""
    raw = bytearray(data.nbytes + offset)
    view = np.frombuffer(raw, dtype=data.dtype, count=data.size, offset=offset)
    view[:] = data
    assert view.flags.writeable and view.ctypes.data % view.dtype.alignment != 0
    return view


def sample(dtype, n):
    rng = np.random.default_rng(n)
    values = rng.standard_normal(n) * 1000
    if np.dtype(dtype).kind == "c":
        values = values + 1j * rng.standard_normal(n)
        values[::5] = np.nan  # the keys order NaNs too: a bit-exact check
    return values.astype(dtype)


@pytest.mark.parametrize("sort, dtype", CASES)
@pytest.mark.parametrize("n", [0, 1, 31, 300, 70_000])
def test_misaligned_array_is_sorted_like_an_aligned_one(sort, dtype, n):
    data = sample(dtype, n)
    expected = data.copy()
    sort(expected)
    if np.dtype(dtype).kind != "c":
        np.testing.assert_array_equal(expected, np.sort(data))
    for offset in sorted({1, np.dtype(dtype).alignment // 2}):
        a = misaligned(data, offset)
        assert sort(a) is None
        assert a.tobytes() == expected.tobytes()


def test_misaligned_array_is_unchanged_when_the_sort_raises(prefer):
    data = np.array([3, 1, 2], dtype=np.int64)
    a = misaligned(data, 3)
    prefer("bitonicsort")  # three elements: not a power of two
    with pytest.raises(ValueError, match=r"^Bitonic sort requires array size to be a power of 2$"):
        impl.sort_numpy(a)
    assert a.tolist() == [3, 1, 2]
