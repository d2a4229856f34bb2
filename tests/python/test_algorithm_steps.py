"""Every algorithm whose steps are fixed makes exactly their comparisons on
Python objects, and leaves NaN and signed zeros exactly where they take them,
in arrays and in lists. The expected logs and orders come from the plain
renderings of the steps in references.py."""

import math
import random
import struct

import numpy as np
import pytest

import _tembric_impl as impl
from references import STEPS, logged


def inputs(name):
    rng = random.Random(7)
    sizes = [0, 1, 2, 4, 8, 32, 64, 128] if name == "bitonicsort" else [0, 1, 2, 3, 5, 31, 32, 33, 40, 100]
    for n in sizes:
        yield list(range(n))
        yield list(range(n, 0, -1))
        yield [rng.randrange(3) for _ in range(n)]
        yield [rng.random() for _ in range(n)]


@pytest.mark.parametrize("name", list(STEPS))
def test_comparisons_on_objects_follow_the_steps(prefer, name):
    prefer(name)
    for values in inputs(name):
        expected_log, log = [], []
        expected = logged(values, expected_log)
        STEPS[name](expected)

        data = logged(values, log)
        result = impl.sort(data)
        # The profile asks <= once per adjacent pair before the algorithm runs.
        profile = [("<=", a.name, b.name) for a, b in zip(data, data[1:])]
        assert log[: len(profile)] == profile
        assert log[len(profile):] == expected_log, (name, values)
        assert [x.name for x in result] == [x.name for x in expected]


def bits(values):
    return [struct.pack("<d", float(v)) for v in values]


@pytest.mark.parametrize("name", list(STEPS))
def test_nan_and_signed_zeros_land_where_the_steps_put_them(prefer, name):
    prefer(name)
    rng = random.Random(3)
    pool = [math.nan, -math.nan, -0.0, 0.0, 1.0, -1.0, 2.5, math.inf, -math.inf]
    sizes = [2, 8, 32, 64, 128] if name == "bitonicsort" else [2, 5, 17, 33, 64, 100]
    for n in sizes:
        for _ in range(4):
            values = [rng.choice(pool) for _ in range(n)]
            expected = list(values)
            STEPS[name](expected)
            for dtype in (np.float64, np.float32):
                a = np.array(values, dtype=dtype)
                impl.sort_numpy(a)
                assert bits(a.tolist()) == bits(expected), (name, dtype, values)
            assert bits(impl.sort(values)) == bits(expected), (name, values)


# Classes that leave some order methods to object: the interpreter calls
# object's method (NotImplemented, no code run) and then the reflected one.
# The sort leaves the first call out; what Python code sees must not change.
class LessOnly:
    __slots__ = ("value", "name", "log")
    __hash__ = object.__hash__

    def __init__(self, value, name, log):
        self.value, self.name, self.log = value, name, log

    def __lt__(self, other):
        self.log.append(("<", self.name, other.name))
        return self.value < other.value

    def __eq__(self, other):
        self.log.append(("==", self.name, other.name))
        return self.value == other.value


class GreaterToo(LessOnly):
    """A subclass with its own >: as a right operand its reflected method goes first."""

    __slots__ = ()

    def __gt__(self, other):
        self.log.append((">", self.name, other.name))
        return self.value > other.value


class NoGreater(LessOnly):
    """> is None: the interpreter raises TypeError rather than reflect."""

    __slots__ = ()
    __gt__ = None


@pytest.mark.parametrize("mix", ["less-only", "with-subclass", "with-none"])
@pytest.mark.parametrize("name", ["insertionsort", "introsort", "heapsort", "gnomesort", "shellsort"])
def test_comparisons_left_to_object_make_the_interpreters_calls(prefer, name, mix):
    prefer(name)
    subclass = {"less-only": None, "with-subclass": GreaterToo, "with-none": NoGreater}[mix]

    def make(values, log):
        return [(subclass if subclass is not None and i % 3 == 1 else LessOnly)(v, chr(ord("a") + i), log)
                for i, v in enumerate(values)]

    def step(data):
        try:
            STEPS[name](data)
            return True
        except TypeError:  # the interpreter refuses a > b where > is None
            return False

    for values in inputs(name):
        expected_log, log = [], []
        expected = make(values, expected_log)
        if not step(expected):
            continue
        data = make(values, log)
        impl.sort(data)
        # The profile's <= answered from < comes first; the steps' calls are the rest.
        assert log[len(log) - len(expected_log):] == expected_log, (name, mix, values)
