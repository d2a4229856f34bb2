"""tembric's bisect_left, bisect_right, insort_left, insort_right (and the
bisect/insort aliases) against the bisect module: the same index, the same
list after an insort, the same errors, for lists of every kind the native
search reads and for everything it hands to the module (keys, other
sequences, objects compared by Python, a list a comparison shortens)."""

import bisect
import inspect

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tembric

FAST = settings(max_examples=200, deadline=None)
NAMES = ["bisect_left", "bisect_right", "insort_left", "insort_right", "bisect", "insort"]


def outcome(name, module, a, *args, **kwargs):
    """The result and the sequence afterwards (as ids), or the exception."""
    a = list(a) if isinstance(a, list) else a
    try:
        result = getattr(module, name)(a, *args, **kwargs)
    except Exception as error:  # noqa: BLE001 - the exception is what is compared
        return type(error), str(error)
    return result, [id(x) for x in a] if isinstance(a, list) else a


def assert_same(name, a, *args, **kwargs):
    assert outcome(name, tembric, a, *args, **kwargs) == outcome(name, bisect, a, *args, **kwargs)


VALUES = st.one_of(
    st.lists(st.integers(-2**64, 2**64) | st.booleans(), max_size=60),
    st.lists(st.floats() | st.sampled_from([0.0, -0.0]), max_size=60),
    st.lists(st.integers(-5, 5) | st.floats(-5, 5), max_size=60),
    st.lists(st.text(alphabet="ab\u0100\U0001f600", max_size=4), max_size=60),
    st.lists(st.binary(max_size=3), max_size=60),
    st.lists(st.integers(-5, 5).map(np.int64), max_size=60),
)
BOUND = st.none() | st.integers(-3, 70)


@FAST
@given(values=VALUES, data=st.data(), name=st.sampled_from(NAMES), lo=st.integers(-1, 70), hi=BOUND)
def test_equals_the_bisect_module(values, data, name, lo, hi):
    values.sort(key=lambda v: (v != v, v) if not isinstance(v, (str, bytes)) else (False, v))
    x = data.draw(st.sampled_from(values) if values and data.draw(st.booleans()) else
                  st.integers(-6, 6) | st.floats() | st.text(max_size=2) | st.binary(max_size=2))
    assert_same(name, values, x, lo, hi)
    assert_same(name, values, x, lo=lo, hi=hi)


@pytest.mark.parametrize("name", NAMES)
def test_calls_handed_to_the_module(name):
    values = [1, 3, 3, 5, 7]
    assert_same(name, values, 3, key=lambda v: -v)           # a key
    assert_same(name, values, 3, key=str)
    assert_same(name, tuple(values), 3) if name.startswith("bisect") else None
    assert_same(name, values, 3, True, np.int64(4))           # lo and hi that are not ints
    assert_same(name, values, 3, 1.0)                         # refused bounds
    assert_same(name, values, 3, -1)
    assert_same(name, values, 3, 0, 100)                      # hi beyond the list: the module's IndexError
    assert_same(name, values, 3, 0, -1)                       # -1 means the length
    assert_same(name, values, 3, 2**70)
    assert_same(name, values, None)                           # Python's TypeError
    assert_same(name, [], None)
    assert_same(name, values, 3.0)                            # int against float: Python compares
    assert_same(name, [[1], [3]], [2])
    assert_same(name, values, 3, hi=None, lo=0)
    assert_same(name, values, x=3)


class Shrinking:
    """Compared through Python; the comparison empties the list it is in."""

    def __init__(self, value, victim):
        self.value, self.victim = value, victim

    def __lt__(self, other):
        self.victim.clear()
        return self.value < getattr(other, "value", other)


@pytest.mark.parametrize("module", [bisect, tembric])
def test_a_comparison_that_shortens_the_list_raises_index_error(module):
    data = []
    data.extend(Shrinking(v, data) for v in range(8))
    with pytest.raises(IndexError, match="^list index out of range$"):
        module.bisect_left(data, 5)


@pytest.mark.parametrize("name", NAMES)
def test_signatures_and_aliases_are_the_modules(name):
    assert getattr(tembric, name)([1, 2, 2, 3], 2) == getattr(bisect, name)([1, 2, 2, 3], 2)
    if name.startswith("bisect"):
        assert getattr(tembric, name)(a=[0, 2], x=1, lo=1) == getattr(bisect, name)(a=[0, 2], x=1, lo=1) == 1
    assert tembric.bisect is tembric.bisect_right and tembric.insort is tembric.insort_right
    assert inspect.signature(getattr(tembric, name)) == inspect.signature(getattr(bisect, name))
