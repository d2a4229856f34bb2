"""Property-based tests of the array entry points: arrays of every dtype the
module sorts, drawn by hypothesis, against a plain reference. Where the order
is unique (integers, floats without NaN and without zeros of both signs) that
is NumPy's sort; otherwise the steps of the algorithm, bit for bit; for the
fixed-key sorts a stable sort by the key."""

import numpy as np
import pytest
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

import _tembric_impl as impl
import references
from tembric.algorithms import SORTING_ALGORITHMS
from tembric.keys import half_keys, morton_keys

GENERIC_DTYPES = ["int32", "int64", "uint32", "uint64", "float32", "float64"]
BITS = {2: np.uint16, 4: np.uint32, 8: np.uint64, 16: np.uint64}
# Long enough for the radix paths of the fixed-key sorts (256 and more).
LENGTHS = st.integers(0, 600)
# The fixture `prefer` sets the configuration anew for every example.
FAST = settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])

# Algorithms whose steps references.py renders, for data whose order is not unique.
STEPS = {"insertionsort": references.insertion_sort, "quicksort": references.quick_sort,
         "heapsort": references.heap_sort, "mergesort": references.merge_sort,
         "shellsort": references.shell_sort, "combsort": references.comb_sort,
         "introsort": references.intro_sort}


def by_key(values, keys):
    return values[np.argsort(keys, kind="stable")]


def bits_of(a):
    return a.view(BITS[a.dtype.itemsize]).tolist()


def runs_on(name, a):
    algo = next(x for x in SORTING_ALGORITHMS if x.name == name)
    if algo.integral_only and a.dtype.kind == "f":
        return False
    if algo.power_of_two and a.size & (a.size - 1):
        return False
    if algo.counts_each_value and a.size and int(a.max()) - int(a.min()) > 1 << 20:
        return False
    return True


@FAST
@given(data=st.data(), dtype=st.sampled_from(GENERIC_DTYPES),
       name=st.sampled_from(["auto"] + [a.name for a in SORTING_ALGORITHMS if not a.quadratic]))
def test_unique_order_matches_numpy(prefer, data, dtype, name):
    kind = np.dtype(dtype).kind
    elements = hnp.from_dtype(np.dtype(dtype), allow_nan=False) if kind == "f" else None
    a = data.draw(hnp.arrays(dtype, LENGTHS, elements=elements))
    if kind == "f":
        a[a == 0] = 0.0  # one sign of zero
    assume(name == "auto" or runs_on(name, a))
    prefer(name)
    expected = np.sort(a)
    impl.sort_numpy(a)
    assert bits_of(a) == bits_of(expected)


FLOATS_WITH_TIES = st.sampled_from([np.nan, -np.nan, 0.0, -0.0, 1.0, -1.0, np.inf, -np.inf, 2.5])


@FAST
@given(dtype=st.sampled_from(["float32", "float64"]), name=st.sampled_from(sorted(STEPS)),
       values=st.lists(FLOATS_WITH_TIES, max_size=80))
def test_nan_and_signed_zeros_follow_the_steps(prefer, dtype, name, values):
    a = np.array(values, dtype=dtype)
    reference = list(a)  # NumPy scalars: IEEE comparisons, bits kept
    STEPS[name](reference)
    prefer(name)
    impl.sort_numpy(a)
    assert bits_of(a) == bits_of(np.array(reference, dtype=dtype))


@FAST
@given(a=hnp.arrays(np.uint16, LENGTHS))
def test_half_sort_is_the_stable_sort_by_key(a):
    expected = by_key(a, half_keys(a))
    impl.sort_numpy_f16(a)
    assert bits_of(a) == bits_of(expected)


@FAST
@given(a=hnp.arrays(np.uint8, LENGTHS))
def test_bool_sort_counts_the_zero_bytes(a):
    zeros = int((a == 0).sum())
    impl.sort_numpy_bool(a)
    assert a.tolist() == [0] * zeros + [1] * (a.size - zeros)


@FAST
@given(data=st.data(), dtype=st.sampled_from(["complex64", "complex128"]))
def test_complex_sort_is_the_stable_sort_by_morton_key(data, dtype):
    # Parts close enough to share a binary32 rounding tie in complex128.
    parts = st.sampled_from([0.0, -0.0, 1.0, 1.0 + 2**-40, -1.0, np.inf, np.nan, -np.nan, 3e38, 1e-300])
    # Converted by NumPy, which rounds them to complex64: Hypothesis's own
    # arrays refuse an element that the dtype would store inexactly.
    special = LENGTHS.flatmap(lambda n: st.lists(st.builds(complex, parts, parts), min_size=n, max_size=n))
    special = special.map(lambda v: np.array(v, dtype=dtype))
    a = data.draw(special | hnp.arrays(dtype, LENGTHS))
    with np.errstate(over="ignore"):  # parts beyond binary32 round to infinity
        expected = by_key(a, morton_keys(a))
    impl.sort_numpy_c64(a) if dtype == "complex64" else impl.sort_numpy_c128(a)
    assert bits_of(a) == bits_of(expected)
