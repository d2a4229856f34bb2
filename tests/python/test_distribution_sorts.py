"""Counting and pigeonhole sort on value ranges their count table cannot hold."""

import os

import numpy as np
import pytest

import _tembric_impl as impl
from tembric.algorithms import SORTING_ALGORITHMS

TABLE_SORTS = [a.name for a in SORTING_ALGORITHMS if a.counts_each_value]


@pytest.mark.parametrize("name", TABLE_SORTS)
@pytest.mark.parametrize("dtype", ["uint64", "int64"])
def test_whole_64_bit_range_raises_value_error_and_keeps_the_array(prefer, name, dtype):
    # max - min + 1 is 2**64: it must not wrap to an empty table.
    info = np.iinfo(dtype)
    a = np.array([info.max, 0, info.min, 1], dtype=dtype)
    before = a.copy()
    prefer(name)
    # The count table's container refuses the size with its own length error.
    with pytest.raises(ValueError, match=r"^cannot create std::vector larger than max_size\(\)$"):
        impl.sort_numpy(a)
    assert a.tobytes() == before.tobytes()


@pytest.mark.skipif(os.environ.get("TEMBRIC_SANITIZED") == "1",
                    reason="a failed allocation is fatal under AddressSanitizer")
@pytest.mark.parametrize("name", TABLE_SORTS)
def test_table_beyond_memory_raises_memory_error_and_keeps_the_array(prefer, name):
    a = np.array([2**60, 0, 5], dtype=np.uint64)  # 2**60 + 1 counts: exabytes
    before = a.copy()
    prefer(name)
    with pytest.raises(MemoryError, match=r"^std::bad_alloc$"):
        impl.sort_numpy(a)
    assert a.tobytes() == before.tobytes()
