"""Rational: values kept as given, exact comparisons whatever the size of the
products and the signs of the denominators, plain methods that refuse other
types."""

import operator
import random
import re
from fractions import Fraction

import numpy as np
import pytest

from _tembric_impl import Rational

I64_MIN, I64_MAX = -(2**63), 2**63 - 1


def test_signatures():
    assert Rational.__init__.__doc__ == "__init__(self, arg0: int, arg1: int, /) -> None"
    assert Rational.__lt__.__doc__ == "__lt__(self, arg: _tembric_impl.Rational, /) -> bool"
    assert Rational.__eq__.__doc__ == "__eq__(self, arg: _tembric_impl.Rational, /) -> bool"
    assert Rational.__doc__ is None


@pytest.mark.parametrize("num, den", [(3, 4), (2, 4), (1, -2), (1, 0), (0, 0), (I64_MIN, I64_MAX)])
def test_stores_numerator_and_denominator_unchanged(num, den):
    r = Rational(num, den)
    assert (r.num, r.den) == (num, den)


def test_properties_are_writable():
    r = Rational(1, 2)
    r.num = 5
    r.den = -7
    assert (r.num, r.den) == (5, -7)
    r.num = np.int64(3)  # the converting pass takes any index-protocol integer
    assert r.num == 3
    for bad in ("5", 1.5, 2**63, None):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            r.num = bad
    assert (r.num, r.den) == (3, -7)


@pytest.mark.parametrize("args", [(2**63, 1), (1, I64_MIN - 1), (1.5, 2), ("1", 2), (1,), (1, 2, 3)])
def test_constructor_refuses_what_does_not_fit(args):
    with pytest.raises(TypeError, match=r"^__init__\(\): incompatible function arguments"):
        Rational(*args)


def test_constructor_parameters_have_no_names():
    with pytest.raises(TypeError, match=r"^__init__\(\): incompatible function arguments"):
        Rational(num=1, den=2)


# (a, b, a < b, a == b)
COMPARISONS = [
    ((1, 2), (2, 4), False, True),
    ((1, 3), (1, 2), True, False),
    ((1, 2), (1, 2), False, True),
    # Products beyond 64 bits are exact: 2**62 * 4 does not wrap to 0.
    ((2**62, 1), (1, 4), False, False),
    ((1, 4), (2**62, 1), True, False),
    ((I64_MAX, 1), (I64_MIN, 1), False, False),
    ((I64_MIN, -1), (I64_MAX, 1), False, False),  # 2**63 > 2**63 - 1
    ((I64_MAX, 1), (I64_MIN, -1), True, False),
    ((I64_MIN, I64_MIN), (I64_MAX, I64_MAX), False, True),
    ((1, I64_MIN), (0, 1), True, False),
    # Negative denominators order by the value of the fraction.
    ((1, -2), (0, 1), True, False),
    ((0, 1), (1, -2), False, False),
    ((-1, -2), (1, 3), False, False),
    ((1, 3), (-1, -2), True, False),
    ((1, -2), (-1, 2), False, True),
    ((-3, -4), (1, -2), False, False),
    ((1, -2), (-3, -4), True, False),
    # A zero denominator makes its product 0: n/0 lies beyond every finite
    # value on the side of the sign of n, two of them are equal, 0/0 equals all.
    ((1, 0), (5, 0), False, True),
    ((1, 0), (-1, 0), False, True),
    ((10**18, 1), (1, 0), True, False),
    ((1, 0), (10**18, 1), False, False),
    ((-1, 0), (-(10**18), 1), True, False),
    ((1, -2), (1, 0), True, False),
    ((1, 0), (1, -2), False, False),
    ((0, 0), (7, 3), False, True),
    ((7, 3), (0, 0), False, True),
    ((0, 0), (1, 0), False, True),
]


@pytest.mark.parametrize("a, b, less, equal", COMPARISONS)
def test_comparisons(a, b, less, equal):
    x, y = Rational(*a), Rational(*b)
    assert (x < y) is less
    assert (x == y) is equal
    assert (x != y) is (not equal)
    assert (y > x) is less  # reflected to x.__lt__(y)


def test_comparisons_agree_with_fractions():
    rng = random.Random(4)

    def draw():
        bits = rng.choice([3, 31, 62, 63])
        num = rng.randint(-(2**bits), 2**bits - 1)
        den = 0
        while den == 0:
            den = rng.randint(-(2**bits), 2**bits - 1)
        return num, den

    for _ in range(5000):
        a, b = draw(), draw()
        fa, fb = Fraction(*a), Fraction(*b)
        x, y = Rational(*a), Rational(*b)
        assert (x < y) == (fa < fb), (a, b)
        assert (x == y) == (fa == fb), (a, b)


def test_python_sorted_orders_by_value():
    pairs = [(3, 4), (1, 4), (1, 2), (1, -2), (-3, -4), (5, -1), (2**62, 3), (-(2**62), -7), (0, 5)]
    result = sorted(Rational(*p) for p in pairs)
    assert [(r.num, r.den) for r in result] == sorted(pairs, key=lambda p: Fraction(*p))
    assert [(r.num, r.den) for r in sorted([Rational(3, 4), Rational(1, 4), Rational(1, 2)])] == [
        (1, 4), (1, 2), (3, 4)]


@pytest.mark.parametrize("other", [None, 0.5, 3, Fraction(1, 2), (1, 2)])
def test_other_types_raise_type_error(other):
    r = Rational(1, 2)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        r < other
    with pytest.raises(TypeError, match="incompatible function arguments"):
        r == other
    with pytest.raises(TypeError, match="incompatible function arguments"):
        r.__lt__(other)  # a method, never NotImplemented


def test_no_less_equal_or_greater_equal():
    a, b = Rational(1, 2), Rational(2, 3)
    for compare, symbol in ((operator.le, "<="), (operator.ge, ">=")):
        # The type's name carries its module on some Python versions only.
        name = r"'(_tembric_impl\.)?Rational'"
        message = f"^'{re.escape(symbol)}' not supported between instances of {name} and {name}$"
        with pytest.raises(TypeError, match=message):
            compare(a, b)


def test_unhashable_like_a_mutable_value_class():
    # Equal values (1/2 and 2/4) must not sit in a set or dict as two keys.
    assert Rational.__hash__ is None

    class Sub(Rational):
        pass

    for r in (Rational(1, 2), Sub(2, 4)):
        with pytest.raises(TypeError, match=r"^unhashable type: '((_tembric_impl\.)?Rational|Sub)'$"):
            hash(r)
        with pytest.raises(TypeError, match="unhashable type"):
            {r}
        with pytest.raises(TypeError, match="unhashable type"):
            {r: 1}
    assert Rational(1, 2) == Rational(2, 4) and Rational(1, 2) in [Rational(2, 4)]
