"""sort and sort_inplace on Python lists: record kinds, orders, identity and
reference counts, the comparisons made, and comparators that misbehave."""

import functools
import math
import random
import re
import struct
import sys
import threading
import weakref

import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

import _tembric_impl as impl
from references import Keyed, insertion_sort, logged, refcounts, run_in_threads, same_objects, threads
from tembric.algorithms import SORTING_ALGORITHMS

COMPARISON_SORTS = [a for a in SORTING_ALGORITHMS if not a.integral_only]


def runs_on(algo, n):
    return not algo.power_of_two or n == 0 or n & (n - 1) == 0


# ---------------------------------------------------------------------------
# A Python reference of the complex order: Morton key of the binary32 parts.

def _order_bits(x):
    u = struct.unpack("<I", struct.pack("<f", x))[0]
    return (~u & 0xFFFFFFFF) if u & 0x80000000 else u | 0x80000000


def morton(z):
    re, im = _order_bits(z.real), _order_bits(z.imag)
    key = 0
    for i in range(32):
        key |= ((re >> i) & 1) << (2 * i) | ((im >> i) & 1) << (2 * i + 1)
    return key


# ---------------------------------------------------------------------------
# Results of the record kinds (default configuration: insertion sort for these
# short lists, so equal keys keep their input order).

NAN = float("nan")
INF = float("inf")


@pytest.mark.parametrize(
    "data, expected",
    [
        ([3, 1, 2], [1, 2, 3]),
        ([True, 0], [0, True]),  # a bool first element leads to int records
        ([5, "a", 1], ["a", 1, 5]),  # a str in an int-first list sorts as 0
        ([2**70, 1, -(2**70)], [-(2**70), 1, 2**70]),
        ([2**63, 2**63 - 1, -(2**63), -(2**63) - 1], [-(2**63) - 1, -(2**63), 2**63 - 1, 2**63]),
        # floats in an int-first list: exact integers keep a key, others
        # compare through the interpreter, which orders them exactly
        ([3, 1.5, 2], [1.5, 2, 3]),
        ([2, 2.9, 2.1], [2, 2.1, 2.9]),
        ([1, INF, 2, -INF], [-INF, 1, 2, INF]),
        ([3, 3.0, 2.0], [2.0, 3, 3.0]),
        ([1, 1e300, 2**70, -1e19], [-1e19, 1, 2**70, 1e300]),
        ([0.0, 0], [0.0, 0]),
        ([3.5, 2], [2, 3.5]),  # float-first: the int takes its value
        ([0.5, 1, 1.0, True], [0.5, 1, 1.0, True]),  # equal values keep their order
        ([2.0, -1, False], [-1, False, 2.0]),
        (["b", "a", 1], [1, "a", "b"]),  # a non-str sorts as the empty string
        (["é", "b", "ab", "a", "B"], ["B", "a", "ab", "b", "é"]),
        (["\U0001F600", "\uffff", "z", "\u00e9", ""], ["", "z", "\u00e9", "\uffff", "\U0001F600"]),
        ([3j, 1, 2], [1, 2, 3j]),  # non-complex elements count as 0j
        (
            [complex(3, 0), complex(2, 2), complex(0, 1), complex(1, 0), complex(0, 0), complex(-1, 0)],
            [complex(-1, 0), complex(0, 0), complex(1, 0), complex(0, 1), complex(3, 0), complex(2, 2)],
        ),
        ([(2, 1), (1, 2), (1, 1)], [(1, 1), (1, 2), (2, 1)]),
        ([True, False, True], [False, True, True]),
    ],
)
def test_sorted_order(data, expected):
    original = list(data)
    result = impl.sort(data)
    assert type(result) is list and result is not data
    assert result == expected
    assert [type(x) for x in result] == [type(x) for x in expected]
    assert data == original and all(a is b for a, b in zip(data, original))
    assert impl.sort_inplace(data) is None
    assert data == expected and same_objects(data, original)


def test_nan_in_int_first_list_sorts_first():
    for data in ([1, NAN, 2], [1, 2.5, NAN], [2**70, NAN, 0.5, -INF]):
        result = impl.sort(data)
        assert math.isnan(result[0]) and same_objects(result, data)


def test_complex_signed_zeros_are_ordered():
    result = impl.sort([complex(0.0, 0.0), complex(-0.0, 0.0)])
    assert [math.copysign(1, z.real) for z in result] == [-1, 1]


def test_float_nan_and_signed_zeros_follow_insertion_steps():
    data = [NAN, 1.0, -0.0, 0.0, -1.0, INF, 0.0, -0.0, -INF]

    assert [id(x) for x in impl.sort(data)] == [id(x) for x in insertion_sort(list(data))]


def test_empty_and_single():
    empty = []
    assert impl.sort(empty) == [] and impl.sort(empty) is not empty
    assert impl.sort_inplace(empty) is None and empty == []
    x = object()
    assert impl.sort([x])[0] is x
    one = [x]
    impl.sort_inplace(one)
    assert one == [x]


def test_bool_lists_use_the_singletons():
    data = [True, False, True, False, False]
    assert impl.sort(data) == [False, False, False, True, True]
    impl.sort_inplace(data)
    assert all(a is b for a, b in zip(data, [False, False, False, True, True]))
    mixed = [True, False, 2, 0]  # a non-bool after bools: int records
    impl.sort_inplace(mixed)
    assert mixed == [False, 0, True, 2] and type(mixed[0]) is bool


def test_list_subclass_accepted_tuple_refused():
    class MyList(list):
        pass

    data = MyList([3, 1, 2])
    result = impl.sort(data)
    assert type(result) is list and result == [1, 2, 3]
    impl.sort_inplace(data)
    assert type(data) is MyList and data == [1, 2, 3]
    for f in (impl.sort, impl.sort_inplace):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            f((1, 2))


def test_signatures_and_docstrings():
    assert impl.sort.__doc__ == "sort(data: list) -> list\n\nSort a list of mixed types"
    assert impl.sort_inplace.__doc__ == "sort_inplace(data: list) -> None\n\nSort a list in-place"
    assert impl.search.__doc__ == (
        "search(data: list, target: object) -> int | None\n\nSearch for a target in a list"
    )


@settings(max_examples=60, deadline=None)
@given(
    st.lists(
        st.one_of(
            st.integers(),
            st.floats(allow_nan=False),
            st.integers(-(2**63), 2**63 - 1).map(float),
            st.booleans(),
        ),
    ).filter(lambda v: not v or isinstance(v[0], int))
)
# Tiny negative floats share the floor -1 and differ below its precision.
@example([0, -1.9319137975826765e-152, -1.9616331611691375e-131])
@example([7, -1e-300, -2e-300, -1.0, -1, 0.0, -0.0, -5e-324])
def test_int_first_mixed_numbers_match_sorted(data):
    assert impl.sort(data) == sorted(data)


@settings(max_examples=60, deadline=None)
@given(st.lists(st.text(max_size=4)))
def test_strings_match_sorted(data):
    assert impl.sort(data) == sorted(data)


# ---------------------------------------------------------------------------
# Every algorithm on every record kind.

def samples(n, seed):
    rng = random.Random(seed)
    ints = [rng.randrange(-50, 50) for _ in range(n)]
    return {
        "int": ints,
        "bigint": [x * 2**64 if x % 3 == 0 else x for x in ints],
        "float": [x / 4 for x in ints],
        "str": ["".join(rng.choice("aZé\U0001F600") for _ in range(rng.randrange(3))) for _ in range(n)],
        "complex": [complex(rng.randrange(-3, 3), rng.randrange(-3, 3)) for _ in range(n)],
        "object": [(x % 5, x) for x in ints],
    }


def by_value(kind, values):
    return [morton(v) for v in values] if kind == "complex" else values


@pytest.mark.parametrize("algo", SORTING_ALGORITHMS, ids=lambda a: a.name)
def test_every_algorithm_sorts_every_kind(prefer, algo):
    prefer(algo.name, fallback="nosuch")
    for n in (1, 2, 3, 8, 17, 32, 64, 100):
        for kind, data in samples(n, seed=n).items():
            original = list(data)
            expected = by_value(kind, sorted(data, key=morton) if kind == "complex" else sorted(data))
            before = refcounts(original)
            if algo.integral_only or not runs_on(algo, n):
                message = f"{algo.type_name} requires an integral type" if algo.integral_only else \
                    "Bitonic sort requires array size to be a power of 2"
                with pytest.raises(ValueError, match=message):
                    impl.sort(data)
                with pytest.raises(ValueError, match=message):
                    impl.sort_inplace(data)
                assert all(a is b for a, b in zip(data, original)), "refused list must keep its order"
                assert refcounts(original) == before
                continue
            assert by_value(kind, impl.sort(data)) == expected, (kind, n)
            impl.sort_inplace(data)
            assert by_value(kind, data) == expected and same_objects(data, original), (kind, n)
            assert refcounts(original) == before


@pytest.mark.parametrize("algo", [a for a in COMPARISON_SORTS if a.stable], ids=lambda a: a.name)
def test_stable_algorithms_keep_equal_elements_in_order(prefer, algo):
    prefer(algo.name, fallback="nosuch")
    log = []
    n = 64
    data = logged([(i * 7) % 5 for i in range(n)], log)
    for record in data:
        record.name = id(record)
    result = impl.sort(data)
    positions = {id(x): i for i, x in enumerate(data)}
    for a, b in zip(result, result[1:]):
        assert a.value < b.value or (a.value == b.value and positions[id(a)] < positions[id(b)])
    floats = [1.0, 0.5, 1, True, 0.5]  # equal values of different types
    assert [type(x) for x in impl.sort(floats)] == [float, float, float, int, bool]


# ---------------------------------------------------------------------------
# The comparisons the list path makes: the profile's <= per adjacent pair
# (earlier element left), then the algorithm's own.

def test_default_short_list_profiles_then_insertion_sort():
    log = []
    a, b, c = logged([3, 1, 2], log)
    assert impl.sort([a, b, c]) == [b, c, a]
    assert log == [
        ("<=", "a", "b"), ("<=", "b", "c"),  # profile
        (">", "a", "b"), (">", "a", "c"), (">", "b", "c"),  # insertion sort
    ]


def test_preferred_mergesort_merges_with_less_equal(prefer):
    prefer("mergesort", fallback="nosuch")
    log = []
    a, b, c = logged([3, 1, 2], log)
    assert impl.sort([a, b, c]) == [b, c, a]
    assert log == [
        ("<=", "a", "b"), ("<=", "b", "c"),  # profile, although mergesort is fixed
        ("<=", "a", "b"),  # merge (0, 0, 1)
        ("<=", "b", "c"), ("<=", "a", "c"),  # merge (0, 1, 2)
    ]


def test_only_keyless_ints_ask_python():
    log = []

    class LoggedInt(int):
        def __le__(self, other):
            log.append(("<=", int(self), int(other)))
            return int(self) <= int(other)

        def __gt__(self, other):
            log.append((">", int(self), int(other)))
            return int(self) > int(other)

    big = LoggedInt(2**70)
    data = [LoggedInt(5), LoggedInt(3), big]
    assert impl.sort(data) == [3, 5, 2**70]
    assert log == [("<=", 3, 2**70), (">", 5, 2**70)]


# ---------------------------------------------------------------------------
# Identity and reference counts, on success and on every error path.

def fresh_objects():
    """Objects created here, so that their reference counts are the test's own."""
    return {
        "int": [2**70 + i for i in (3, 1, 2)],
        "int64": [2**40 + i for i in (3, 1, 2)],
        "float": [float(i) + 0.25 for i in (3, 1, 2)],
        "str": ["".join(["x", str(i)]) for i in (3, 1, 2)],
        "complex": [complex(i, 0.5) for i in (3, 1, 2)],
        "object": [(i, object()) for i in (3, 1, 2)],
    }


@pytest.mark.parametrize(
    "failing, error, message",
    [
        ({"prefer": "nosuch", "fallback": "nosuch"}, RuntimeError,
         "Requested sorting algorithm not registered and fallback missing"),
        ({"prefer": "radixsortlsd"}, ValueError, "RadixSortLSD requires an integral type"),
    ],
    ids=["unregistered", "integral-only"],
)
@pytest.mark.parametrize("kind", list(fresh_objects()))
def test_reference_counts_are_restored(kind, configure, failing, error, message):
    data = fresh_objects()[kind]
    objs = list(data)
    before = refcounts(objs)
    result = impl.sort(data)
    assert same_objects(result, objs)
    assert refcounts(objs) == [n + 1 for n in before]  # held by result
    del result
    impl.sort_inplace(data)
    assert same_objects(data, objs) and refcounts(objs) == before
    configure({"sorting": failing})
    data.reverse()  # out of order, so that an unchanged order shows
    snapshot = list(data)
    with pytest.raises(error, match=message):
        impl.sort(data)
    with pytest.raises(error, match=message):
        impl.sort_inplace(data)
    assert all(a is b for a, b in zip(data, snapshot))
    del snapshot
    assert refcounts(objs) == before


@pytest.mark.parametrize(
    "bad, error, message",
    [
        ("a", TypeError, "'str' object cannot be interpreted as an integer"),
        (None, TypeError, "'NoneType' object cannot be interpreted as an integer"),
        (2**70, OverflowError, "int too big to convert"),
        (complex(1, 1), TypeError, "'complex' object cannot be interpreted as an integer"),
    ],
)
def test_float_first_list_with_an_element_without_key(bad, error, message):
    data = [float(2) + 0.5, 1.0, bad]
    objs = list(data)
    before = refcounts(objs)
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        impl.sort(data)
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        impl.sort_inplace(data)
    assert all(a is b for a, b in zip(data, objs)) and refcounts(objs) == before


def test_float_first_list_takes_index_conversions():
    class Indexable:
        def __index__(self):
            return 1

    x = Indexable()
    assert impl.sort([2.5, x, 0.5]) == [0.5, x, 2.5]


def test_unencodable_string_raises():
    data = ["b", "".join(["\ud800", "x"]), "a"]
    objs = list(data)
    before = refcounts(objs)
    message = re.escape("'utf-8' codec can't encode character '\\ud800' in position 0: surrogates not allowed")
    with pytest.raises(UnicodeEncodeError, match=f"^{message}$"):
        impl.sort(data)
    with pytest.raises(UnicodeEncodeError, match=f"^{message}$"):
        impl.sort_inplace(data)
    assert all(a is b for a, b in zip(data, objs)) and refcounts(objs) == before


# ---------------------------------------------------------------------------
# Comparators that raise, lie or change the list.

class Raising:
    def __lt__(self, other):
        raise RuntimeError("no order")

    __le__ = __gt__ = __eq__ = __lt__
    __hash__ = object.__hash__


def test_raising_comparisons_count_as_false():
    data = [Raising() for _ in range(40)] + [object(), None, 3]
    result = impl.sort(data)
    assert same_objects(result, data)
    impl.sort_inplace(data)
    assert same_objects(data, result)
    assert impl.sort([None, 3, 1, None])[0] is None  # None against ints: every comparison false


class Random:
    rng = random.Random(5)

    def __init__(self, i):
        self.i = i

    def _answer(self, other):
        return self.rng.random() < 0.5

    __lt__ = __le__ = __gt__ = __eq__ = _answer
    __hash__ = object.__hash__


@pytest.mark.parametrize("algo", COMPARISON_SORTS, ids=lambda a: a.name)
def test_random_answers_leave_a_permutation(prefer, algo):
    prefer(algo.name, fallback="nosuch")
    for n in (2, 5, 16, 33, 64, 128):
        if not runs_on(algo, n):
            continue
        data = [Random(i) for i in range(n)]
        objs = list(data)
        before = refcounts(objs)
        assert same_objects(impl.sort(data), objs)
        impl.sort_inplace(data)
        assert same_objects(data, objs) and refcounts(objs) == before


class Mutating(Keyed):
    """Compares by value; the first comparison runs `action` (once)."""

    __slots__ = ("action",)

    def __init__(self, value, action):
        super().__init__(value)
        self.action = action

    def _observe(self, op, other):
        action, self.action = self.action, None
        if action:
            action()


def mutating_list(values, action_of):
    data = [Mutating(v, None) for v in values]
    for x in data:
        x.action = action_of(data)
    return data


@pytest.mark.parametrize(
    "mutation, kept",
    [
        (lambda d, extra: d.append(extra), 1),
        (lambda d, extra: d.extend([extra, extra]), 2),
        (lambda d, extra: d.__setitem__(slice(None), [extra]), 1),
        (lambda d, extra: (d.append(extra), d.clear()), 0),
        (lambda d, extra: d.insert(0, extra), 1),
    ],
    ids=["append", "extend", "assign", "append-clear", "insert"],
)
def test_list_changed_during_inplace_sort(mutation, kept):
    extra = object()
    extra_before = sys.getrefcount(extra)
    fired = []  # one change in all, whichever element compares first
    data = mutating_list([5, 3, 9, 1, 7], lambda d: (lambda: fired or (fired.append(1), mutation(d, extra))))
    objs = list(data)
    before = refcounts(objs)
    with pytest.raises(ValueError, match="^list modified during sort$"):
        impl.sort_inplace(data)
    # Nothing is dropped: what the list received comes first, then its own
    # elements, sorted.
    extra_now = sys.getrefcount(extra)
    assert extra_now == extra_before + kept and all(x is extra for x in data[:kept])
    assert [x.value for x in data[kept:]] == [1, 3, 5, 7, 9] and same_objects(data[kept:], objs)
    for obj in objs:
        obj.action = None
    del obj
    data.clear()
    assert refcounts(objs) == [n - 1 for n in before]
    assert sys.getrefcount(extra) == extra_before


def test_comparator_sees_an_empty_list_during_inplace_sort():
    seen = []
    data = mutating_list([2, 1, 3], lambda d: (lambda: (seen.append(len(d)), d.clear())))
    impl.sort_inplace(data)  # clearing an empty list changes nothing
    assert seen and set(seen) == {0}
    assert [x.value for x in data] == [1, 2, 3]


def test_sort_keeps_elements_alive_when_the_source_is_cleared():
    # The only references to the elements are the source list's: clearing it
    # during the sort must not free what the records point to.
    data = mutating_list([4, 2, 3, 1], lambda d: d.clear)
    result = impl.sort(data)
    assert data == []
    assert [x.value for x in result] == [1, 2, 3, 4]
    refs = [weakref.ref(x) for x in result]
    del result
    assert all(r() is None for r in refs), "the result held the only references"


def test_sort_ignores_changes_to_the_source():
    extra = Mutating(0, None)
    data = mutating_list([3, 1, 2], lambda d: (lambda: d.extend([extra] * 3)))
    original = list(data)
    result = impl.sort(data)
    assert [x.value for x in result] == [1, 2, 3] and same_objects(result, original)
    assert len(data) > 3 and data[3:] == [extra] * (len(data) - 3)


def test_reentrant_sort_of_the_same_list():
    inner = []
    data = mutating_list([3, 1, 2], lambda d: (lambda: inner.append(impl.sort(d))))
    impl.sort_inplace(data)
    assert inner and all(r == [] for r in inner)  # the list is empty while it is sorted
    assert [x.value for x in data] == [1, 2, 3]


# ---------------------------------------------------------------------------
# Threads: comparisons through Python let other threads run mid-sort.

def test_config_reloaded_while_threads_sort(configure, tmp_path):
    paths = []
    names = ["auto", "", "nosuch"] + [a.name for a in COMPARISON_SORTS if not a.power_of_two]
    for i, name in enumerate(names):
        path = tmp_path / f"c{i}.json"
        path.write_text(
            '{"sorting": {"prefer": "%s", "fallback": "insertionsort", "small_threshold": %d}}' % (name, i % 3 * 20)
        )
        paths.append(str(path))
    configure({})
    stop = threading.Event()

    def reload():
        i = 0
        while not stop.is_set():
            impl.load_global_config(paths[i % len(paths)])
            i += 1

    def work(seed):
        rng = random.Random(seed)
        for _ in range(30):
            values = [rng.randrange(100) for _ in range(rng.randrange(1, 60))]
            objs = [Keyed(v) for v in values]
            assert [o.value for o in impl.sort(objs)] == sorted(values)
            ints = values + [2**70]
            impl.sort_inplace(ints)
            assert ints == sorted(values + [2**70])
            assert impl.sort([str(v) for v in values]) == sorted(str(v) for v in values)

    with threads(reload):
        try:
            run_in_threads(*(functools.partial(work, s) for s in range(3)))
        finally:
            stop.set()


def test_another_thread_changing_the_list_mid_sort():
    # A comparison blocks until the other thread has appended, so the change
    # falls inside the sort for certain.
    appended = threading.Event()
    go = threading.Event()
    data = []

    def first_comparison():
        go.set()
        appended.wait(5)

    data.extend(mutating_list([3, 1, 2], lambda d: None))
    data[0].action = first_comparison
    objs = list(data)

    def mutate():
        go.wait(5)
        data.append(Mutating(0, None))
        appended.set()

    with threads(mutate), pytest.raises(ValueError, match="list modified during sort"):
        impl.sort_inplace(data)
    assert data[0].value == 0 and same_objects(data[1:], objs) and [x.value for x in data[1:]] == [1, 2, 3]


def test_second_sort_racing_on_the_same_list_drops_nothing():
    # Thread one sorts [3, 1, 2]; meanwhile thread two appends two elements and
    # sorts the list, which then holds those two alone. Thread one finishes
    # first, finds an empty list and puts its items back; thread two then
    # finds them there: it raises, keeping them and adding its own after them.
    first_inside, second_inside, first_done = threading.Event(), threading.Event(), threading.Event()
    data = mutating_list([3, 1, 2], lambda d: None)
    data[0].action = lambda: (first_inside.set(), second_inside.wait(5))
    own = list(data)
    added = mutating_list([20, 10], lambda d: None)
    added[0].action = lambda: (second_inside.set(), first_done.wait(5))
    errors = []

    def second():
        first_inside.wait(5)
        data.extend(added)
        try:
            impl.sort_inplace(data)
        except ValueError as e:
            errors.append(str(e))

    with threads(second):
        impl.sort_inplace(data)
        first_done.set()
    assert errors == ["list modified during sort"]
    assert [x.value for x in data] == [1, 2, 3, 10, 20]
    assert same_objects(data[:3], own) and same_objects(data[3:], added)
