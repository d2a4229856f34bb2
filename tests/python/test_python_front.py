"""tembric.sorted and tembric.list_sort against the interpreter's own sorted()
and list.sort(): the same objects in the same order, the key called as the
interpreter calls it, the same exceptions, and the list left in the same
state after an error, on data built to tell orders apart (equal keys in
distinct objects, zeros of both signs, NaN, ints mixed with floats and bools,
big ints, NumPy scalars, reverse with ties)."""

import random
from decimal import Decimal
from operator import itemgetter

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tembric

FAST = settings(max_examples=150, deadline=None)


def outcome(function, *args, **kwargs):
    """The ids of the result's items (or the list's after the call), or the
    exception's type and text."""
    try:
        result = function(*args, **kwargs)
    except Exception as error:  # noqa: BLE001 - the exception is what is compared
        return type(error), str(error)
    return [id(x) for x in (result if result is not None else args[0])]


def both_sorts(data, **kwargs):
    """Each of the four calls on its own copy of data (the same objects)."""
    a, b = list(data), list(data)
    return (outcome(sorted, data, **kwargs), outcome(tembric.sorted, data, **kwargs),
            (outcome(list.sort, a, **kwargs), [id(x) for x in a]),
            (outcome(tembric.list_sort, b, **kwargs), [id(x) for x in b]))


def assert_same_as_python(data, **kwargs):
    want, got, want_in_place, got_in_place = both_sorts(data, **kwargs)
    assert got == want
    assert got_in_place == want_in_place


# Values of one class each; the floats repeat values in distinct objects.
ATOMS = {
    "int": st.integers(-3, 3) | st.integers(-2**63, 2**63 - 1) | st.booleans(),
    "bigint": st.integers(-2**70, 2**70),
    "float": st.sampled_from([0.0, -0.0, 1.5, -1.5, float("inf"), float("-inf"), 2.0**53]).map(
        lambda x: float(repr(x))) | st.floats(allow_nan=False),
    "nan": st.floats(),
    "number": st.integers(-2**64, 2**64) | st.floats() | st.booleans(),
    "str": st.text(alphabet="ab\x00\xe9\u0100\U0001f600", max_size=10),
    "bytes": st.binary(max_size=10),
    "np.int64": st.integers(-2**63, 2**63 - 1).map(np.int64),
    "np.int8": st.integers(-128, 127).map(np.int8),
    "np.float32": st.floats(width=32).map(np.float32),
    "np.float64": st.floats().map(np.float64),
}


@st.composite
def lists(draw):
    kind = draw(st.sampled_from(sorted(ATOMS)))
    if draw(st.booleans()):  # tuples of up to three columns, of one class each (or mixed)
        columns = draw(st.lists(st.sampled_from(sorted(ATOMS)), min_size=1, max_size=3))
        width = st.integers(len(columns) - 1 if draw(st.booleans()) else 0, len(columns))
        rows = draw(st.lists(st.tuples(*(ATOMS[c] for c in columns), width), max_size=300))
        return [row[:row[-1]] for row in rows]
    values = draw(st.lists(ATOMS[kind], max_size=300))
    if draw(st.integers(0, 4)) == 0:  # another class mixed in
        values.insert(draw(st.integers(0, len(values))), draw(ATOMS[draw(st.sampled_from(sorted(ATOMS)))]))
    return values


@FAST
@given(data=lists(), reverse=st.booleans())
def test_equals_the_interpreter_on_every_kind_of_data(data, reverse):
    assert_same_as_python(data, reverse=reverse)


@FAST
@given(data=lists(), reverse=st.booleans())
def test_keys_equal_the_interpreter(data, reverse):
    assert_same_as_python(data, key=lambda x: x, reverse=reverse)
    assert_same_as_python(data, key=repr, reverse=reverse)
    assert_same_as_python(data, key=lambda x: (x, 1) if not isinstance(x, tuple) else x[:1], reverse=reverse)


@pytest.mark.parametrize("n", [5, 300, 3000, 200_000])
@pytest.mark.parametrize("reverse", [False, True])
def test_large_lists_with_ties_keep_input_order(n, reverse):
    """Equal values in distinct objects (floats, ints beyond the cached small
    ones, strings built apart), in every shape the fast paths tell apart:
    random, in order, reversed, one value."""
    rng = random.Random(n)
    floats = [float(rng.choice(["-0.0", "0.0", "1e300", "-2.5"])) for _ in range(n)]
    ints = [int(str(rng.choice([10**6, -10**12, 2**62, 0]))) for _ in range(n)]
    texts = ["".join(rng.choice(["ab", "a", "abcdefghij", "\u0100"]) for _ in range(2)) for _ in range(n)]
    rows = [(f, t, i) for f, t, i in zip(floats, texts, ints)]
    for data in (floats, ints, texts, rows, [np.int64(i % 7) for i in ints], [x % 5 for x in ints]):
        assert_same_as_python(data, reverse=reverse)
        assert_same_as_python(sorted(data), reverse=reverse)
        assert_same_as_python(sorted(data, reverse=True), reverse=reverse)
        assert_same_as_python(data[:1] * len(data), reverse=reverse)
    assert_same_as_python(rows, key=itemgetter(1), reverse=reverse)


@pytest.mark.parametrize("distinct", [2**14, 2**14 + 1])
@pytest.mark.parametrize("kind", [float, int])
def test_many_repeated_values_keep_input_order(distinct, kind):
    """As many distinct values as the counting order takes, and one more: each
    value three times in distinct objects, zeros of both signs among them."""
    rng = random.Random(distinct)
    values = [kind(str(v)) for v in range(-distinct // 2, distinct - distinct // 2)] * 3
    if kind is float:
        values = [float("-0.0") if v == 0 and i % 2 else v for i, v in enumerate(values)]
    rng.shuffle(values)
    for reverse in (False, True):
        assert_same_as_python(values, reverse=reverse)


@pytest.mark.parametrize("distinct", [2**14, 2**14 + 1])
def test_many_repeated_texts_keep_input_order(distinct):
    """As many distinct texts as the counting order takes, and one more, each
    three times in distinct objects: texts of every kind width that share
    long prefixes, differ past their eighth code point or only in length (a
    trailing NUL), so that only a comparison of every code point tells them
    apart. A str subclass (whose hash and order may be its own) among them
    sends the list to the interpreter."""
    rng = random.Random(distinct)
    heads = ["", "shared prefix ", "\xe9t\xe9 ", "\u0100\u0101", "\U0001f600"]
    texts = [heads[v % len(heads)] + format(v, "b") + "\x00" * (v % 3 == 0) for v in range(distinct)]
    values = [(t + "!")[:-1] for t in texts for _ in range(3)]  # equal texts, distinct objects
    rng.shuffle(values)
    for reverse in (False, True):
        assert_same_as_python(values, reverse=reverse)
        assert_same_as_python(values, key=itemgetter(slice(1, None)), reverse=reverse)

    class Text(str):
        def __hash__(self):
            return 0

    values[len(values) // 2] = Text(values[len(values) // 2])
    assert_same_as_python(values)


@pytest.mark.parametrize("n", [60, 5000])
def test_ints_of_any_size_beside_floats_compare_by_exact_value(n):
    """An int and a float compare by exact value: 2**53 + 1 lies above
    float(2**53), which is its nearest double; ints beyond the doubles' range
    lie inside the infinities; equal values of either type (True, 1, 1.0;
    False, 0, 0.0, -0.0) keep their input order. Every value in distinct
    objects, alone and as a column of tuples."""
    rng = random.Random(n)
    pool = [2**53 + 1, 2.0**53, 2**53, 2**53 - 1, True, 1, 1.0, False, 0, 0.0, -0.0, 0.5, -2**63 - 1, -(2.0**63),
            2**64, 2.0**64, 10**30, 1e30, 2**1100, -2**1100, float("inf"), float("-inf"), 2**1024 - 2**970]
    def fresh(v):
        return v if type(v) is bool else int(str(v)) if type(v) is int else float(repr(v))
    values = [fresh(rng.choice(pool)) for _ in range(n)]
    for data in (values, [2**80] + values, [(v, i % 3) for i, v in enumerate(values)],
                 [(i % 2, v) for i, v in enumerate(values)]):
        for reverse in (False, True):
            assert_same_as_python(data, reverse=reverse)
    assert_same_as_python(values + [float("nan"), -float("nan")])
    assert_same_as_python(values + [np.float64(1.0)])


@pytest.mark.parametrize("index", [0, 1, -1, -3, 3, 2**70])
def test_itemgetter_keys_equal_the_interpreter(index):
    rng = random.Random(index % 7)
    rows = [(float(rng.randrange(3)), str(rng.randrange(3)), rng.randrange(3)) for _ in range(500)]
    for data in (rows, rows + [(1.0,)], rows[:5] + [[1.0, "a", 2]]):
        for reverse in (False, True):
            assert_same_as_python(data, key=itemgetter(index), reverse=reverse)
    assert_same_as_python(rows, key=itemgetter(0, 1))


def test_numpy_scalars_beside_python_ints_sort_as_sorted():
    """The Parts' sort reads an int-first list's other elements as 0; sorted() does not."""
    mixed = [0] + list(np.array([5, 3, 9]))
    assert tembric.sorted(mixed) == [0, 3, 5, 9]
    assert_same_as_python(mixed)
    assert_same_as_python([np.int8(3), 300, np.int8(-1)])  # a narrow NumPy type beside ints: Python's answer
    assert_same_as_python([np.float32(0.1), 0.1, np.float64(0.1)])


def test_key_is_called_once_per_element_in_order_with_the_list_empty():
    data = [3, 1, 2, 1]
    seen = []

    def key(x):
        seen.append((x, len(data)))
        return -x

    tembric.list_sort(data, key=key)
    assert seen == [(3, 0), (1, 0), (2, 0), (1, 0)] and data == [3, 2, 1, 1]
    seen.clear()
    assert tembric.sorted([object(), object()], key=lambda x: seen.append(x) or 0) is not None
    assert len(seen) == 2


class Boom(Exception):
    pass


def test_a_key_that_raises_leaves_the_list_as_it_was():
    calls = []

    def key(x):
        calls.append(x)
        if x == 2:
            raise Boom("key")
        return x

    for sort in (list.sort, tembric.list_sort):
        data = [3, 1, 2, 0]
        with pytest.raises(Boom):
            sort(data, key=key)
        assert data == [3, 1, 2, 0]
    assert calls == [3, 1, 2] * 2


class Item:
    """Compared through Python: raises after `fuse` comparisons, or changes
    the list it is in."""

    def __init__(self, value, log, fuse=None, victim=None):
        self.value, self.log, self.fuse, self.victim = value, log, fuse, victim

    def __lt__(self, other):
        self.log.append((self.value, other.value))
        if self.fuse is not None and len(self.log) >= self.fuse:
            raise Boom("compare")
        if self.victim is not None:
            self.victim.append(self)
        return self.value < other.value


@pytest.mark.parametrize("fuse", [1, 5, 40])
@pytest.mark.parametrize("keyed", [False, True])
def test_a_comparison_that_raises_leaves_what_list_sort_leaves(fuse, keyed):
    rng = random.Random(fuse)
    values = [rng.randrange(10) for _ in range(30)]
    states = []
    for sort in (list.sort, tembric.list_sort):
        log = []
        items = [Item(v, log, fuse) for v in values]
        data = list(items)
        with pytest.raises(Boom):
            sort(data, key=(lambda x: x) if keyed else None, reverse=fuse == 5)
        states.append(([items.index(x) for x in data], log))
    assert states[0] == states[1]


@pytest.mark.parametrize("keyed", [False, True])
def test_a_list_changed_during_the_sort_raises_as_list_sort_does(keyed):
    states = []
    for sort in (list.sort, tembric.list_sort):
        data = []
        items = [Item(v, [], victim=data) for v in (3, 1, 2)]
        data.extend(items)
        with pytest.raises(ValueError, match="^list modified during sort$"):
            sort(data, key=(lambda x: x) if keyed else None)
        states.append([items.index(x) for x in data])
    assert states[0] == states[1] == [1, 2, 0]
    # A key function that changes the list: the change is dropped after the sort.
    for sort in (list.sort, tembric.list_sort):
        data = [3, 1, 2]
        with pytest.raises(ValueError, match="^list modified during sort$"):
            sort(data, key=lambda x: data.append(x) or x)
        assert data == [1, 2, 3]
        data = [3, 1, 2]
        with pytest.raises(ValueError, match="^list modified during sort$"):
            sort(data, key=lambda x: data.append(x) or Decimal(x))  # keys the interpreter compares
        assert data == [1, 2, 3]


@pytest.mark.parametrize("call,args,kwargs", [
    ("list_sort", ((3, 1),), {}), ("list_sort", ([1],), {"reverse": 1.5}), ("list_sort", ([1],), {"reverse": None}),
    ("sorted", (5,), {}), ("sorted", ([2, 1],), {"cmp": None}), ("sorted", ([1, "a"],), {}),
    ("sorted", ([1, 2],), {"key": 3}), ("sorted", ([],), {"key": 3, "reverse": 2}),
    ("sorted", ([1, None],), {"reverse": True}), ("list_sort", ([],), {"key": None, "reverse": "yes"}),
    ("sorted", ([2, 1], None), {}), ("sorted", (), {}), ("sorted", ((2, 1),), {"reverse": 1.5}),
])
def test_errors_are_the_interpreters(call, args, kwargs):
    theirs = sorted if call == "sorted" else list.sort
    assert outcome(getattr(tembric, call), *args, **kwargs) == outcome(theirs, *args, **kwargs)


def test_signatures_are_the_interpreters():
    import ast
    import inspect
    from pathlib import Path
    assert inspect.signature(tembric.sorted) == inspect.signature(sorted)
    stub = ast.parse(Path(tembric.lists.__file__).with_suffix(".pyi").read_text())
    declared = {f.name for f in stub.body if isinstance(f, ast.FunctionDef)}
    assert declared | {"bisect", "insort"} == set(tembric.lists.__all__)
    ours = list(inspect.signature(tembric.list_sort).parameters.values())
    assert ours[1:] == list(inspect.signature(list.sort).parameters.values())[1:]


def test_no_reference_is_leaked_or_lost():
    """Every path (native, handed over, key raising, list changed) leaves the
    elements' and keys' reference counts as they were."""
    import sys
    texts = [str(i) + "x" for i in range(300)]
    key_results = {t: (len(t), t) for t in texts}
    others = [Decimal(i % 7) for i in range(300)]
    before = [sys.getrefcount(x) for x in texts + others + list(key_results.values())]

    def failing(x):
        if x == "150x":
            raise Boom("key")
        return x

    for _ in range(3):
        tembric.sorted(texts)
        tembric.sorted(texts, key=key_results.__getitem__, reverse=True)
        tembric.sorted(others, key=lambda d: d)
        with pytest.raises(Boom):
            tembric.sorted(texts, key=failing)
        data = list(texts)
        with pytest.raises(ValueError):
            tembric.list_sort(data, key=lambda x: data.append(x) or x)
        del data
    assert [sys.getrefcount(x) for x in texts + others + list(key_results.values())] == before


def test_another_thread_changing_the_list_loses_nothing():
    """A thread appends to and pops from the list while it is sorted with a
    key (which runs Python code, so the threads switch): each sort ends
    normally or with list.sort's ValueError, and every original element is
    still in the list exactly once."""
    import sys
    import threading
    items = [object() for _ in range(2000)]
    data = list(items)
    stop = threading.Event()

    def meddle():
        while not stop.is_set():
            data.append(None)
            try:
                data.remove(None)
            except ValueError:
                pass

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)
    thread = threading.Thread(target=meddle)
    thread.start()
    try:
        for reverse in (False, True) * 5:
            try:
                tembric.list_sort(data, key=id, reverse=reverse)
            except ValueError as error:
                assert str(error) == "list modified during sort"
    finally:
        stop.set()
        thread.join()
        sys.setswitchinterval(interval)
    assert sorted(map(id, (x for x in data if x is not None))) == sorted(map(id, items))
