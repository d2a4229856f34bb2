"""Lists of bytes, of ints beyond 64 bits, and of tuples of ints, floats, strs
and bytes are ordered by the interpreter in C: they sort by int keys of the
same order, and must end exactly as the plain steps leave them. The oracle
wraps each element in an object that compares it through Python, which the
library sorts as a plain object with the same algorithm and steps. Equal
elements in distinct objects show where each path puts them; lists with an
item the keys do not cover (NaN, ints and floats in one position, nested
tuples, subclasses) take the interpreter's comparisons and must end the same."""

import random

import pytest

import _tembric_impl as impl
from references import Keyed, refcounts
from tembric.algorithms import SORTING_ALGORITHMS


def by_steps(data):
    return [w.obj for w in impl.sort([Keyed(x, x) for x in data])]


def assert_same_objects(result, expected):
    assert len(result) == len(expected)
    mismatches = [i for i, (a, b) in enumerate(zip(result, expected)) if a is not b]
    assert not mismatches, f"first difference at {mismatches[0]}: {result[mismatches[0]]!r} vs {expected[mismatches[0]]!r}"


def fresh(x):
    """An equal value in an object of its own."""
    if isinstance(x, tuple):
        return tuple(fresh(v) for v in x)
    if isinstance(x, bool):
        return x
    if isinstance(x, int):
        return int(str(x))
    if isinstance(x, float):
        return float(repr(x))
    if isinstance(x, bytes):
        return bytes(bytearray(x))
    return "".join(list(x)) if isinstance(x, str) else x


def repeated(pool, n, rng):
    """n elements drawn from pool, repeats in new objects and in one object."""
    out = []
    while len(out) < n:
        x = rng.choice(pool)
        out.append(x if rng.random() < 0.3 else fresh(x))
    return out


# Texts and bytes that tie on their first eight bytes, end in NUL, or are
# prefixes of each other.
WORDS = ["", "a", "a\0", "ab", "abcdefgh", "abcdefgh\0", "abcdefghij", "abcdefghik", "é", "Z"]
BYTES = [w.encode() for w in WORDS] + [b"\0", b"\xff", b"abcdefgh\xff"]
WIDE = [2**63, 2**63 - 1, -2**63, -2**63 - 1, 2**64 - 1, 0, 1, -1, True, False]


class BytesSub(bytes):
    pass


def pool_of(kind, rng, distinct):
    if kind == "str-int":
        return [(rng.choice(WORDS), rng.randrange(-3, 3) * 10**12) for _ in range(distinct)]
    if kind == "int-int":
        return [(rng.randrange(3), rng.choice([-2**63, 2**63 - 1, rng.randrange(-9, 9), True]))
                for _ in range(distinct)]
    if kind == "lengths":  # equal prefixes, tuples that end where others go on
        return [tuple(rng.randrange(2) for _ in range(rng.randrange(4))) for _ in range(distinct)]
    if kind == "float-bytes":  # both zeros compare equal
        return [(rng.choice([-0.0, 0.0, 1.5, -2.25, float("inf")]), rng.choice(BYTES)) for _ in range(distinct)]
    if kind == "tuple-other":  # NaN, ints beside floats, nested tuples, big ints, str beside int
        return [rng.choice([(1, 2), (1, 2.0), (1, 1.5), (float("nan"), 1), ((1,), 2), (2**70, 0), ("a", 1),
                            (1, "a"), (0.0, b"")]) for _ in range(distinct)]
    if kind == "bytes":
        return [b"".join(rng.choice(BYTES) for _ in range(rng.randrange(3))) for _ in range(distinct)]
    if kind == "bytes-other":
        return [rng.choice(BYTES) for _ in range(distinct)] + [bytearray(b"ab"), BytesSub(b"abc")]
    if kind == "wide":  # spread below 2^64
        return [rng.choice(WIDE) + rng.randrange(-2, 3) if rng.random() < 0.5 else rng.choice(WIDE)
                for _ in range(distinct)]
    if kind == "wide-near":  # spread below 2^63: offsets are the keys
        return [2**64 + rng.randrange(-3, 3) * rng.choice([1, 2**40]) for _ in range(distinct)]
    if kind == "wide-far":  # spread beyond 2^64: the interpreter's comparisons
        return [rng.choice([2**100, -2**64, 2**64, 5, -(2**80)]) for _ in range(distinct)]
    if kind == "int-float":  # ints, whole floats, fractions and both zeros; floors within 64 bits
        return [rng.choice([rng.randrange(-4, 4), rng.randrange(-4, 4) / 2, -0.0, 0.0, True, 2**62 + 0.5 * 0,
                            -2.0**63, 2**63 - 1, -2**63, 2.0**62 + 2.0**10, -0.25]) for _ in range(distinct)]
    if kind == "int-float-far":  # floors beyond 64 bits, infinities, big ints: the interpreter's comparisons
        return [rng.choice([1, 2.5, 2.0**63, -1e300, float("inf"), 2**70, -3]) for _ in range(distinct)]
    raise AssertionError(kind)


KINDS = ["str-int", "int-int", "lengths", "float-bytes", "tuple-other", "bytes", "bytes-other",
         "wide", "wide-near", "wide-far", "int-float", "int-float-far"]


def int_first(data, kind):
    """The int-float kinds are int-first lists: a list led by a float takes float keys."""
    if kind.startswith("int-float") and data and not isinstance(data[0], int):
        data[0] = int(str(int(data[0]))) if abs(data[0]) < 2**63 else 1
    return data


def shaped(data, shape, rng):
    if shape == "random" or len(data) < 2:
        return data
    ordered = by_steps(data)
    if shape == "reversed":
        return ordered[::-1]
    if shape == "last-break":  # in order but for the last element
        return ordered[1:] + ordered[:1]
    for _ in range(max(1, len(data) // 50)):  # nearly sorted
        i, j = rng.randrange(len(data)), rng.randrange(len(data))
        ordered[i], ordered[j] = ordered[j], ordered[i]
    return ordered


QUADRATIC = {a.name for a in SORTING_ALGORITHMS if a.quadratic}


def sizes_for(name):
    if name in QUADRATIC:
        return [1, 2, 31, 32, 33, 64]
    if name == "bitonicsort":
        return [2, 32, 64, 256]
    return [1, 2, 31, 32, 33, 64, 65, 255, 256, 257, 600]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("name", ["auto"] + [a.name for a in SORTING_ALGORITHMS if not a.integral_only])
def test_native_order_places_every_object_as_the_steps_do(prefer, kind, name):
    prefer(name)
    rng = random.Random(f"{kind}-{name}")
    shapes = ("random", "nearly-sorted", "reversed", "last-break") if name in ("auto", "timsort") else ("random",)
    for n in sizes_for(name):
        for distinct in sorted({1, 3, max(1, n // 4), n}):
            for shape in shapes:
                data = int_first(shaped(repeated(pool_of(kind, rng, distinct), n, rng), shape, rng), kind)
                expected = by_steps(data)
                before = refcounts(data)
                assert_same_objects(impl.sort(data), expected)
                copy = list(data)
                impl.sort_inplace(copy)
                assert_same_objects(copy, expected)
                del copy
                assert refcounts(data) == before


@pytest.mark.parametrize("kind", ["str-int", "lengths", "bytes", "wide"])
def test_long_lists_with_few_distinct_elements(kind):
    # Beyond the sizes where text records are ranked and introsort is not run
    # on them directly.
    rng = random.Random(kind)
    data = repeated(pool_of(kind, rng, 10), 40000, rng)
    assert_same_objects(impl.sort(data), by_steps(data))


def test_tuples_of_many_positions_carry_their_keys_beyond_64_bits():
    # Every position has many distinct items: the key so far is re-ranked
    # before the next position's digits are added.
    rng = random.Random(5)
    data = [tuple(rng.randrange(3000) for _ in range(8)) + (rng.choice(WORDS),) for _ in range(3000)]
    data += [fresh(x) for x in data[:500]]
    rng.shuffle(data)
    assert_same_objects(impl.sort(data), by_steps(data))
    assert impl.sort(data) == sorted(data)


# Few distinct texts (categories) held by many objects are ranked through a
# table of the distinct texts; up to 64 of them, one more takes the sort of
# the texts. The texts tie on their first eight bytes and differ within the
# next eight or beyond.
CATEGORY_TEXTS = [f"category{c:02d}" for c in range(40)] + [f"category-long-name-{c:02d}" for c in range(30)]


@pytest.mark.parametrize("name", ["auto", "introsort", "mergesort"])
@pytest.mark.parametrize("distinct", [2, 10, 64, 65])
def test_categories_in_objects_of_their_own(prefer, name, distinct):
    prefer(name)
    rng = random.Random(distinct)
    pool = rng.sample(CATEGORY_TEXTS, distinct)
    for n in (255, 256, 3000, 40000):
        data = [fresh(x) for x in pool] + repeated(pool, n - distinct, rng)  # every text at least once
        rng.shuffle(data)
        expected = by_steps(data)
        assert_same_objects(impl.sort(data), expected)
        copy = list(data)
        impl.sort_inplace(copy)
        assert_same_objects(copy, expected)


# Texts in long runs that the automatic choice gives to introsort (an organ
# pipe has half its pairs out of order) are merged along their runs where no
# equal texts are distinct objects; where some are, introsort's own steps
# place them.
def zigzag(values, teeth):
    out, step = [], max(1, len(values) // teeth)
    for t, start in enumerate(range(0, len(values), step)):
        part = values[start:start + step]
        out += part if t % 2 == 0 else part[::-1]
    return out


@pytest.mark.parametrize("apart", [False, True])
@pytest.mark.parametrize("teeth", [2, 5])
def test_texts_in_long_runs_end_as_introsort_leaves_them(apart, teeth):
    rng = random.Random(teeth)
    for n in (255, 256, 1000, 40000):
        words = sorted({f"w{rng.randrange(10**9):09d}" for _ in range(n // 2)})
        data = zigzag(words, teeth) + zigzag(words, teeth)[::-1]  # every word twice
        if apart:  # the second of some words in an object of its own
            for i in rng.sample(range(len(data) // 2, len(data)), 1 + len(data) // 100):
                data[i] = fresh(data[i])
        assert_same_objects(impl.sort(data), by_steps(data))
