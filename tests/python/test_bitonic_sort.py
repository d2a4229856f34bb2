"""bitonicsort through sort_numpy: the length rule and its message."""

import numpy as np
import pytest

import _tembric_impl as impl


@pytest.mark.parametrize("dtype", ["int32", "uint64", "float32", "float64"])
@pytest.mark.parametrize("n", [3, 5, 6, 7, 12, 100])
def test_refuses_lengths_that_are_not_powers_of_two(prefer, dtype, n):
    prefer("bitonicsort")
    data = np.arange(n, 0, -1).astype(dtype)
    a = data.copy()
    with pytest.raises(ValueError, match="^Bitonic sort requires array size to be a power of 2$"):
        impl.sort_numpy(a)
    assert a.tobytes() == data.tobytes()


@pytest.mark.parametrize("n", [0, 1, 2, 4, 8, 1024])
def test_sorts_powers_of_two(prefer, n):
    prefer("bitonicsort")
    data = np.random.default_rng(n).integers(-5, 5, n).astype(np.float64)
    a = data.copy()
    impl.sort_numpy(a)
    np.testing.assert_array_equal(a, np.sort(data))
