"""The list entry points under hostile use: comparators that lie, raise or
change the list, for every comparison algorithm and every length class;
several threads on one list; and many calls down every success and error path
without growth of memory or reference counts."""

import functools
import gc
import os
import random
import sys

import pytest

import _tembric_impl as impl
from references import Keyed, run_in_threads, same_objects
from tembric.algorithms import SORTING_ALGORITHMS

SANITIZED = os.environ.get("TEMBRIC_SANITIZED") == "1"
ALGORITHMS = [a for a in SORTING_ALGORITHMS if not a.integral_only]
BY_NAME = {a.name: a for a in ALGORITHMS}
LENGTHS = list(range(36)) + [m + d for m in (64, 128, 256, 512, 1024) for d in (-1, 0, 1)]
# Hostile answers make these algorithms quadratic (cycle sort worse: 5.7 million
# comparisons at 257); each Python comparison costs about a microsecond, so
# they stop at these lengths.
MAX_LENGTH = {"cyclesort": 35} | {
    name: 257
    for name in ("insertionsort", "quicksort", "selectionsort", "bubblesort", "shellsort", "combsort",
                 "gnomesort", "auto")
}


def refcounts(objs):
    return [sys.getrefcount(o) for o in objs]


class Hostile:
    """Every comparison answers through `answer(self, other)` of the class."""

    answer = None
    calls = 0

    def __init__(self, value):
        self.value = value

    def _compare(self, other):
        Hostile.calls += 1
        return Hostile.answer(self, other)

    __lt__ = __le__ = __gt__ = __eq__ = _compare
    __hash__ = object.__hash__


def sometimes_raise(a, b):
    if Hostile.calls % 3 == 0:
        raise RuntimeError("sometimes")
    return a.value < b.value


def always_raise(a, b):
    raise LookupError("always")


SORTED = [None]  # the list given to the call, for the mutating comparator


def mutate(a, b):
    if Hostile.calls % 5 == 0:
        SORTED[0].append(a)
        del SORTED[0][-1]
    return a.value < b.value


def random_answer(rng):
    return lambda a, b: rng.random() < 0.5


BEHAVIOURS = {
    "random": None,  # seeded per test
    "always-true": lambda a, b: True,
    "always-false": lambda a, b: False,
    "intransitive": lambda a, b: (a.value - b.value) % 3 == 1,  # rock, paper, scissors
    "raise-always": always_raise,
    "raise-sometimes": sometimes_raise,
    "mutate": mutate,
}


@pytest.mark.parametrize("behaviour", list(BEHAVIOURS))
@pytest.mark.parametrize("algo", [a.name for a in ALGORITHMS] + ["auto"])
def test_hostile_comparators_leave_the_objects_intact(prefer, algo, behaviour):
    prefer(algo)
    info = BY_NAME.get(algo)
    rng = random.Random(len(algo) * 31 + len(behaviour))
    Hostile.answer = staticmethod(BEHAVIOURS[behaviour] or random_answer(rng))
    for n in LENGTHS:
        if n > MAX_LENGTH.get(algo, n):
            continue
        objs = [Hostile(rng.randrange(n + 1)) for _ in range(n)]
        before = refcounts(objs)
        refused = info and info.power_of_two and n & (n - 1) != 0
        for entry in (impl.sort, impl.sort_inplace):
            data = list(objs)
            SORTED[0] = data
            Hostile.calls = 0
            modified = False
            try:
                result = entry(data)
            except ValueError as e:
                assert refused or (behaviour == "mutate" and entry is impl.sort_inplace), (n, e)
                modified = str(e) == "list modified during sort"
                result = None
            held = data if result is None else result
            assert len(held) == n and same_objects(held, objs), (algo, behaviour, n, entry)
            if entry is impl.sort:
                assert all(a is b for a, b in zip(data, objs)), "sort changed its argument"
            if refused:
                assert all(a is b for a, b in zip(data, objs)), "a refused list keeps its order"
            SORTED[0] = None
            del data, result, held
            assert refcounts(objs) == before, (algo, behaviour, n, entry, modified)


# ---------------------------------------------------------------------------
# Threads.

@pytest.mark.parametrize("algo", ["auto", "mergesort", "heapsort", "insertionsort"])
def test_two_threads_sorting_one_list(prefer, algo):
    prefer(algo)
    rng = random.Random(7)
    objs = [Keyed(rng.randrange(50)) for _ in range(200)]
    before = refcounts(objs)
    data = list(objs)

    def work(seed):
        r = random.Random(seed)
        for _ in range(40):
            if r.random() < 0.3:
                copy = impl.sort(data)
                assert len(copy) in (0, len(objs))  # the list is empty while sorted
                assert all(a.value <= b.value for a, b in zip(copy, copy[1:]))
            else:
                impl.sort_inplace(data)

    run_in_threads(*(functools.partial(work, s) for s in range(2)))
    ordered = all(a.value <= b.value for a, b in zip(data, data[1:]))
    assert ordered and len(data) == len(objs) and same_objects(data, objs)
    del data
    assert refcounts(objs) == before


# ---------------------------------------------------------------------------
# Leaks: every path, many times.

class Interrupter:
    def __lt__(self, other):
        raise KeyboardInterrupt

    __le__ = __gt__ = __eq__ = __lt__
    __hash__ = object.__hash__


class Changer:
    def __init__(self, target):
        self.target = target

    def __lt__(self, other):
        self.target.append(self)  # changes the list, which is empty while sorted ...
        del self.target[-1]  # ... and leaves it so: nothing accumulates
        return False

    __le__ = __gt__ = __eq__ = __lt__
    __hash__ = object.__hash__


def leak_cases():
    """(name, preferred algorithm, make() -> (call, its expected exception, objects))."""

    def sort_of(data, entry=impl.sort, error=None):
        return lambda: ((lambda: entry(data)), error, list(data))

    bigs = [2**70 + i for i in (3, 1, 2)]
    floats = [i + 0.5 for i in (3.0, 1.0, 2.0)]
    strs = ["".join(["s", str(i)]) for i in (3, 1, 2)]
    objects = [Keyed(i) for i in (3, 1, 2)]
    complexes = [complex(i, 1) for i in (3, 1, 2)]

    def changing():
        data = []
        data.extend([Changer(data), Changer(data)])
        return (lambda: impl.sort_inplace(data)), ValueError, list(data)

    return [
        ("sort-ints", "auto", sort_of([3, 1, 2] * 10)),
        ("sort-bigints", "auto", sort_of(bigs)),
        ("sort-floats", "auto", sort_of(floats)),
        ("sort-strs", "auto", sort_of(strs)),
        ("sort-objects", "auto", sort_of(objects)),
        ("sort-complex", "auto", sort_of(complexes)),
        ("sort-bools", "auto", sort_of([True, False] * 5)),
        ("sort_inplace-objects", "mergesort", sort_of(objects, impl.sort_inplace)),
        ("sort_inplace-bigints", "heapsort", sort_of(bigs, impl.sort_inplace)),
        ("integral-only", "countingsort", sort_of(floats, impl.sort_inplace, ValueError)),
        ("bitonic-length", "bitonicsort", sort_of(strs, impl.sort, ValueError)),
        ("unregistered", "nosuch", sort_of(objects, impl.sort_inplace, RuntimeError)),
        ("no-key", "auto", sort_of([1.5, "x", 2.5], impl.sort, TypeError)),
        ("unencodable", "auto", sort_of(["a", "\ud800"], impl.sort_inplace, UnicodeEncodeError)),
        ("interrupt", "auto", sort_of([Interrupter(), Interrupter()], impl.sort_inplace, KeyboardInterrupt)),
        ("modified", "auto", changing),
        ("search-found", "auto", lambda: ((lambda: impl.search(strs, "s2")), None, list(strs))),
        ("search-missing", "auto", lambda: ((lambda: impl.search(floats, 7.0)), None, list(floats))),
        ("search-bad-target", "auto", lambda: ((lambda: impl.search(bigs, 1j)), RuntimeError, list(bigs))),
        ("search-bad-element", "auto", lambda: ((lambda: impl.search([1, None, 3], 3)), RuntimeError, [])),
    ]


CALLS = 10_000 if SANITIZED else 100_000


@pytest.mark.parametrize("case", leak_cases(), ids=lambda c: c[0])
def test_no_growth_over_many_calls(configure, case):
    name, algo, make = case
    configure({"sorting": {"prefer": algo, "fallback": "nosuch" if algo == "nosuch" else "heapsort"}})
    call, error, objs = make()

    def run(times):
        for _ in range(times):
            try:
                call()
            except BaseException as e:  # noqa: PERF203 - the error path is the point
                if error is None or not isinstance(e, error):
                    raise
            else:
                assert error is None, name

    run(1000)  # warm caches and free lists
    gc.collect()
    blocks, counts = sys.getallocatedblocks(), refcounts(objs)
    run(CALLS)
    gc.collect()
    assert refcounts(objs) == counts
    assert sys.getallocatedblocks() - blocks < 50, name
