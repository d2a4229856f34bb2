"""Lists of ints, floats and strings sort through compact keyed records, on
which introsort takes its own steps by block partitions and the automatic
choice takes faster exact paths (radix sorts, texts sorted once and ranked,
repeats of one object left as they fall). Whatever path a list
takes, it must end exactly as the plain steps leave it: the oracle is the same
list wrapped in objects that compare by the element's key through Python,
which the library sorts as plain objects with the same algorithm and the same
steps. Equal keys held by distinct objects show where each path puts them."""

import math
import operator
import random
import re

import pytest

import _tembric_impl as impl
from references import Keyed, refcounts, run_in_threads
from tembric.algorithms import SORTING_ALGORITHMS

INT64_MIN = -(2**63)


def int_key(x):
    """The key of an element of an int-first list (every element here has one)."""
    if isinstance(x, float):
        return INT64_MIN if math.isnan(x) else int(x)
    return int(x) if isinstance(x, int) else 0


def float_key(x):
    return x if isinstance(x, float) else float(operator.index(x))


def str_key(x):
    return x.encode("utf-8") if isinstance(x, str) else b""


def key_of(data):
    first = data[0]
    if isinstance(first, float):
        return float_key
    if isinstance(first, str):
        return str_key
    return int_key


def by_steps(data):
    """What the plain steps leave: data sorted as objects compared by key."""
    key = key_of(data)
    return [w.obj for w in impl.sort([Keyed(key(x), x) for x in data])]


def assert_same_objects(result, expected):
    assert len(result) == len(expected)
    mismatches = [i for i, (a, b) in enumerate(zip(result, expected)) if a is not b]
    assert not mismatches, f"first difference at {mismatches[0]}: {result[mismatches[0]]!r} vs {expected[mismatches[0]]!r}"


# ---------------------------------------------------------------------------
# Data: equal keys held by distinct objects, mixed element types, NaN and both
# zeros, texts that tie on their first eight bytes.

def ints(rng, n, spread):
    return [int(str(rng.randrange(-spread, spread) + 10**12)) for _ in range(n)]


def mixed_ints(rng, n, spread):
    out = [int(str(1000 + spread))]
    for _ in range(n - 1):
        v = rng.randrange(-spread, spread)
        out.append(rng.choice([int(str(v + 1000)), float(v + 1000), v < 0, "text", float("nan"), 2**62]))
    return out


def floats(rng, n, spread):
    return [rng.choice([float(rng.randrange(-spread, spread)) / 4, -0.0, 0.0]) for _ in range(n)]


def float_first_mixed(rng, n, spread):
    return [1.5] + [rng.choice([rng.randrange(-spread, spread) / 2, rng.randrange(-spread, spread), True,
                                float("nan")]) for _ in range(n - 1)]


TEXT_PARTS = ["a", "ab", "abcdefgh", "abcdefghi", "abcdefgh\0", "a\0", "é", "\U0001F600", "Z", ""]


def strs(rng, n, spread):
    return ["".join(rng.choice(TEXT_PARTS[:max(2, spread % 11)]) for _ in range(rng.randrange(4)))
            for _ in range(n)]


def str_first_mixed(rng, n, spread):
    return ["m"] + [rng.choice(["".join(rng.choice(TEXT_PARTS) for _ in range(2)), 7, None, b"x"])
                    for _ in range(n - 1)]


KINDS = {
    "int": ints,
    "int-mixed": mixed_ints,
    "float": floats,
    "float-mixed": float_first_mixed,
    "str": strs,
    "str-mixed": str_first_mixed,
}


def shaped(values, shape, rng):
    if shape == "random" or len(values) < 2:
        return values
    # The first element stays: it decides the kind of the list.
    values = values[:1] + sorted(values[1:], key=key_of(values))
    if shape == "nearly-sorted":
        for _ in range(max(1, len(values) // 50)):
            i, j = rng.randrange(1, len(values)), rng.randrange(1, len(values))
            values[i], values[j] = values[j], values[i]
    else:
        values[1:] = values[:0:-1]
    return values


# ---------------------------------------------------------------------------

QUADRATIC = {a.name for a in SORTING_ALGORITHMS if a.quadratic}


def sizes_for(name):
    if name in QUADRATIC:
        return [1, 2, 7, 31, 33, 64]
    if name == "bitonicsort":
        return [1, 2, 32, 64, 256]
    return [1, 2, 7, 31, 33, 100, 257, 600]


@pytest.mark.parametrize("kind", list(KINDS))
@pytest.mark.parametrize("name", ["auto"] + [a.name for a in SORTING_ALGORITHMS if not a.integral_only])
def test_keyed_records_place_every_object_as_the_steps_do(prefer, kind, name):
    prefer(name)
    rng = random.Random(f"{kind}-{name}")
    # The automatic choice depends on the profile: every shape for it.
    shapes = ("random", "nearly-sorted", "reversed") if name in ("auto", "timsort") else ("random",)
    for n in sizes_for(name):
        for spread in (3, 40, 10**6):
            for shape in shapes:
                data = shaped(KINDS[kind](rng, n, spread), shape, rng)
                expected = by_steps(data)
                before = refcounts(data)
                assert_same_objects(impl.sort(data), expected)
                copy = list(data)
                impl.sort_inplace(copy)
                assert_same_objects(copy, expected)
                del copy
                assert refcounts(data) == before


@pytest.mark.parametrize("kind", ["int", "float", "str"])
def test_automatic_choice_on_distinct_keys_gives_the_one_sorted_order(kind):
    rng = random.Random(kind)
    for n in (40, 300, 5000):
        if kind == "int":
            data = [int(str(v)) for v in rng.sample(range(-2**63, 2**63 - 1, 2**40), n)]
        elif kind == "float":
            data = [rng.uniform(-1e300, 1e300) * rng.choice([1, 1e-300]) for _ in range(n)]
        else:
            data = list({"".join(rng.choice("ab\0é") for _ in range(rng.randrange(12))) for _ in range(n)})
            rng.shuffle(data)
        expected = sorted(data, key=key_of(data))
        assert_same_objects(impl.sort(data), expected)


@pytest.mark.parametrize("values", [
    [5, 3] * 40 + [2**70],              # the last element has no key: every element takes the general record
    [3, 1] * 20 + [2.5] + [7] * 20,     # a fraction in the middle
])
def test_an_element_without_key_late_in_the_list_takes_the_general_records(values):
    data = [int(str(v)) if isinstance(v, int) else v for v in values]
    expected = sorted(data)
    result = impl.sort(data)
    assert result == expected
    assert sorted(map(id, result)) == sorted(map(id, data))


@pytest.mark.parametrize("data, error, message", [
    ([1.5] * 300 + ["x"], TypeError, "'str' object cannot be interpreted as an integer"),
    ([1.5] * 300 + [2**70], OverflowError, "int too big to convert"),
    (["a"] * 300 + ["\ud800"], UnicodeEncodeError,
     "'utf-8' codec can't encode character '\\ud800' in position 0: surrogates not allowed"),
])
def test_an_element_without_a_key_raises_and_changes_nothing(data, error, message):
    original = list(data)
    before = refcounts(original)
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        impl.sort(data)
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        impl.sort_inplace(data)
    assert_same_objects(data, original)
    assert refcounts(original) == before


class Index:
    """Converts to an int only through __index__, which runs Python code."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def test_an_element_that_converts_through_python_late_in_a_float_list():
    data = [0.5 * i for i in range(300, 0, -1)] + [Index(7), Index(-3)]
    result = impl.sort(data)
    assert [float(operator.index(x)) if isinstance(x, Index) else x for x in result] == \
        sorted(float_key(x) for x in data)
    assert sorted(map(id, result)) == sorted(map(id, data))


# ---------------------------------------------------------------------------
# Repeated keys: introsort's steps decide where equal keys of distinct objects
# go, and equal keys of one object show no order. Lists that mix both kinds of
# repeat, at both ends and in runs longer than a partition block, at sizes
# around every threshold of the keyed paths (32: insertion sort; 128: two
# partition blocks; 256: radix and rank paths).

def fresh(x):
    """An equal value in a new object."""
    if isinstance(x, str):
        return "".join(list(x))  # texts of more than one letter
    return float(repr(x)) if isinstance(x, float) else int(str(x))


def with_repeats(kind, n, rng, distinct):
    """n values of `distinct` different keys with repeats in both new objects
    and one object reused, runs of one key included; the first and last
    elements repeat too."""
    if kind == "int":
        pool = [10**12 + rng.randrange(10**6) for _ in range(distinct)]
    elif kind == "float":
        pool = [rng.randrange(-10**6, 10**6) / 8 for _ in range(distinct)]
    else:
        pool = ["".join(rng.choice("abcdefghij") for _ in range(rng.choice([3, 8, 11]))) for _ in range(distinct)]
    out = []
    while len(out) < n:
        x = rng.choice(pool)
        how = rng.random()
        # Mostly single: the profile stays below nearly sorted, so that the
        # automatic choice is introsort; 70 fills a partition block.
        run = rng.choice([1] * 40 + [3, 70])
        for _ in range(run):
            out.append(x if how < 0.4 else fresh(x))
    out = out[:n]
    out[-1] = fresh(out[0])
    return out


@pytest.mark.parametrize("name", ["auto", "introsort"])
@pytest.mark.parametrize("kind", ["int", "float", "str"])
def test_repeated_keys_end_as_introsort_leaves_them(prefer, kind, name):
    prefer(name)
    rng = random.Random(f"repeats-{kind}")
    # Long lists of texts run introsort on the ranks of the texts.
    sizes = (31, 32, 33, 127, 128, 129, 255, 256, 257, 1000, 5000) + ((33000,) if kind == "str" else ())
    for n in sizes:
        for distinct in (1, 3, max(1, n // 4), n) if n < 10000 else (n // 4,):
            data = with_repeats(kind, n, rng, distinct)
            expected = by_steps(data)
            assert_same_objects(impl.sort(data), expected)
            copy = list(data)
            impl.sort_inplace(copy)
            assert_same_objects(copy, expected)


@pytest.mark.parametrize("values", [
    [10**12 + v * 10**6 for v in range(2000)],  # sparse: few repeats expected, the radix sort goes first
    list(range(-5, 257)) * 8,            # the interpreter's shared small ints: every repeat one object
    [v % 300 for v in range(3000)],      # shared small ints and ints of their own
])
def test_int_repeats_on_either_side_of_the_radix_choice(values):
    rng = random.Random(len(values))
    data = [int(str(v)) for v in values]
    rng.shuffle(data)
    for _ in range(3):  # one repeat in a new object, then in the same object
        i, j = rng.randrange(len(data)), rng.randrange(len(data))
        data[i] = int(str(data[j]))
        data[rng.randrange(len(data))] = data[j]
    assert_same_objects(impl.sort(data), by_steps(data))


def test_long_lists_of_equal_keys_keep_every_object():
    rng = random.Random(3)
    data = [int(str(10**15 + rng.randrange(2))) for _ in range(20000)]
    expected = by_steps(data)
    assert_same_objects(impl.sort(data), expected)


# ---------------------------------------------------------------------------
# search reads items of the key type's exact class directly; every other item
# converts as before. The index found must not depend on which way an item
# took: the same halving over the same keys.

class IntSub(int):
    """An int whose value is its own: the index conversion never asks __index__."""

    def __index__(self):
        raise AssertionError("__index__ of an int subclass called")


class StrSub(str):
    pass


def reference_halving(keys, target):
    lo, hi = 0, len(keys)
    while lo < hi:
        mid = (lo + hi) // 2
        if keys[mid] == target:
            return mid
        if keys[mid] < target:
            lo = mid + 1
        else:
            hi = mid
    return None


def disguised(key, rng):
    """The same key as an item of another class half of the time."""
    if rng.random() < 0.5:
        return key
    if isinstance(key, str):
        return StrSub(key)
    if isinstance(key, float):
        return int(key) if key.is_integer() else key
    return rng.choice([IntSub(key), Index(key)]) if key not in (0, 1) else bool(key)


@pytest.mark.parametrize("kind", ["int", "float", "str"])
def test_search_reads_plain_and_converted_items_alike(kind):
    rng = random.Random(kind)
    for n in (1, 2, 5, 100, 1000):
        if kind == "int":
            # Mostly ints of one digit (the interpreter's compact form), and some beyond.
            keys = sorted(rng.sample(range(-2**29, 2**29), n) + [-2**40, 2**62 + 1])
            targets = keys + [k + 1 for k in keys] + [True]
        elif kind == "float":
            keys = sorted({float(rng.randrange(-50, 50)) / rng.choice([1, 4]) for _ in range(n)})
            targets = keys + [k + 0.125 for k in keys] + [float("nan")]
        else:
            keys = sorted({"".join(rng.choice("aé\U0001F600z") for _ in range(rng.randrange(5))) for _ in range(n)})
            targets = keys + [k + "\0" for k in keys]
        items = [disguised(k, rng) for k in keys]
        if kind == "float":
            items[0] = float(keys[0])  # the first element makes it a float search
        for t in targets:
            want = reference_halving([k.encode() for k in keys], t.encode()) if kind == "str" else \
                reference_halving(keys, t)
            assert impl.search(items, t) == want, (items, t)


@pytest.mark.parametrize("algo", [a for a in SORTING_ALGORITHMS if a.integral_only], ids=lambda a: a.name)
@pytest.mark.parametrize("kind", ["int", "float", "str"])
def test_integral_only_algorithms_refuse_keyed_records_and_change_nothing(prefer, algo, kind):
    prefer(algo.name)
    data = KINDS[kind](random.Random(kind), 300, 40)
    original = list(data)
    before = refcounts(original)
    for call in (impl.sort, impl.sort_inplace):
        with pytest.raises(ValueError, match=f"{algo.type_name} requires an integral type"):
            call(data)
        assert_same_objects(data, original)
    assert refcounts(original) == before


def monotonic_lists():
    """Ascending (with equal keys in distinct objects), strictly descending,
    descending with ties, and descending around a NaN, short and long."""
    for n in (5, 40, 300):
        ints = [int(str(10**12 + i // 3)) for i in range(n)]
        floats = [float(i // 3) / 8 for i in range(n)]
        strs = ["".join(chr(97 + (i // 3 >> s) % 26) for s in (8, 4, 0)) + "abcdefgh" for i in range(n)]
        for values in (ints, floats, strs):
            yield values
            yield values[::-1]
            yield list(dict.fromkeys(values))[::-1]
        yield [float(n - i) if i != n // 2 else float("nan") for i in range(n)]


@pytest.mark.parametrize("data", list(monotonic_lists()), ids=lambda d: f"{type(d[0]).__name__}-{len(d)}")
def test_ordered_and_descending_lists_end_as_the_steps_leave_them(data):
    expected = by_steps(data)
    assert_same_objects(impl.sort(data), expected)
    copy = list(data)
    impl.sort_inplace(copy)
    assert_same_objects(copy, expected)


def ordered_with_disorder(kind, n, rng):
    """Lists in order but for a little: runs that straddle the minimum run
    length and the thresholds of the keyed paths, a run break at the last
    element, equal keys in distinct objects and in one object (the same object
    repeated), a few swapped pairs or moved elements."""
    keys = sorted(rng.randrange(n // 3 + 1) for _ in range(n))
    if kind == "int":
        values = [int(str(10**12 + k)) for k in keys]
    elif kind == "float":
        values = [rng.choice([-0.0, 0.0]) if k == 0 else k / 4 for k in keys]
    else:
        values = sorted((f"abcdefgh{k:05d}" if k % 2 else f"{k:04d}" for k in keys), key=str_key)
    shared = values[n // 2]
    for i in range(n // 2, min(n, n // 2 + 5)):
        if keys[i] == keys[n // 2]:
            values[i] = shared
    yield "sorted-break-at-end", values[:-1] + [values[0]]
    for step in (31, 32, 33, 65):
        # Every twelfth stretch of step elements reversed, ties and all.
        runs = list(values)
        for i in range(0, n, 12 * step):
            runs[i:i + step] = runs[i:i + step][::-1]
        yield f"reversed-stretches-of-{step}", runs
    swapped = list(values)
    for _ in range(10):
        i, j = rng.randrange(n), rng.randrange(n)
        swapped[i], swapped[j] = swapped[j], swapped[i]
    yield "swapped", swapped
    moved = list(values)
    for _ in range(max(1, n // 100)):
        moved.insert(rng.randrange(n), moved.pop(rng.randrange(n)))
    yield "moved", moved


@pytest.mark.parametrize("kind", ["int", "float", "str"])
@pytest.mark.parametrize("n", [40, 255, 256, 2000, 9000])
def test_nearly_sorted_lists_end_as_the_steps_leave_them(kind, n):
    rng = random.Random(f"{kind}-{n}")
    for name, data in ordered_with_disorder(kind, n, rng):
        expected = by_steps(data)
        assert_same_objects(impl.sort(data), expected)
        copy = list(data)
        impl.sort_inplace(copy)
        assert_same_objects(copy, expected)


def test_nearly_sorted_floats_with_nan_take_the_steps():
    # NaN answers false to every comparison: only the steps tell where it goes.
    rng = random.Random(5)
    data = [i / 2 for i in range(3000)]
    for i in rng.sample(range(3000), 30):
        data[i] = float("nan")
    data[100], data[2000] = data[2000], data[100]
    expected = by_steps(data)
    assert_same_objects(impl.sort(data), expected)


def test_sorts_on_several_threads_keep_their_records_apart():
    # Lists of a few thousand elements share kept record storage between
    # calls; sorts running at once, the lock released, must each have their own.
    def work(seed):
        rng = random.Random(seed)
        for _ in range(40):
            n = rng.randrange(300, 20000)
            data = [rng.random() for _ in range(n)] if seed % 2 else [rng.randrange(10**9) for _ in range(n)]
            assert impl.sort(data) == sorted(data)
            impl.sort_inplace(data)
            assert all(a <= b for a, b in zip(data, data[1:]))

    run_in_threads(*(lambda s=s: work(s) for s in range(4)))
