"""The benchmark's data: the shapes, and the checks that judge the library's results."""

import numpy as np
import pytest

import _tembric_impl as impl
from references import logged, quick_sort
from tembric.bench import kinds, shapes


@pytest.mark.parametrize("shape", shapes.SHAPES, ids=lambda s: s.name)
@pytest.mark.parametrize("n", [1, 2, 7, 64, 1001])
def test_shapes_pick_ranks_of_the_pool(shape, n):
    ranks = shape.ranks(n, np.random.default_rng(n))
    assert ranks.shape == (n,) and ranks.dtype.kind == "i"
    assert 0 <= ranks.min() and ranks.max() < n


def test_median_of_three_killer():
    assert shapes.median_of_three_killer(8).tolist() == [0, 4, 2, 6, 1, 3, 5, 7]
    for n in (9, 100, 101):
        assert sorted(shapes.median_of_three_killer(n).tolist()) == list(range(n))


def median_of_three_quicksort_comparisons(values):
    """Comparisons of quicksort's steps, which pivot on the median of the
    first, middle and last elements (Lomuto partition)."""
    log = []
    a = logged(values, log)
    quick_sort(a)
    assert [x.value for x in a] == sorted(values)
    return len(log)


@pytest.mark.parametrize("shape", shapes.SHAPES, ids=lambda s: s.name)
def test_shapes_marked_quadratic_for_quicksort_are(shape):
    # Doubling n about doubles n log n comparisons, and quadruples quadratic ones.
    rng = np.random.default_rng(1)
    growth = (median_of_three_quicksort_comparisons(shape.ranks(1024, rng).tolist())
              / median_of_three_quicksort_comparisons(shape.ranks(512, rng).tolist()))
    assert (growth > 3.3) == ("quicksort" in shape.quadratic_for), growth


def test_nearly_sorted_stays_nearly_sorted():
    # Nine in ten adjacent pairs in order or more: the automatic rule's "nearly sorted".
    ranks = shapes.SHAPES_BY_NAME["nearly-sorted"].ranks(10_000, np.random.default_rng(0))
    in_order = np.mean(ranks[1:] >= ranks[:-1])
    assert 0.9 <= in_order < 1.0


def test_morton_keys_order_complex_values_as_the_library_does():
    ordered = np.array([-1, 0, 1, 1j, 1 + 1j, 3, 2 + 2j], dtype=np.complex64)
    keys = kinds.morton_keys(ordered).tolist()
    assert keys == sorted(set(keys))
    # complex128 parts count to binary32 precision only.
    close = np.array([1 + 1j, 1 + 1e-12 + 1j], dtype=np.complex128)
    assert kinds.morton_keys(close)[0] == kinds.morton_keys(close)[1]


def test_half_keys_order_signs_zeros_infinities_and_nans():
    values = np.array([np.nan, -np.inf, 1.0, -0.0, 0.0, -np.nan], dtype=np.float16)
    bits = values.view(np.uint16)
    ordered = bits[np.argsort(kinds.half_keys(values), kind="stable")]
    expected = np.array([-np.nan, -np.inf, -0.0, 0.0, 1.0, np.nan], dtype=np.float16).view(np.uint16)
    assert ordered.tolist() == expected.tolist()


@pytest.mark.parametrize("kind", [k for k in kinds.KINDS if isinstance(k, kinds.ArrayKind)], ids=lambda k: k.name)
def test_array_check_accepts_the_right_order_and_names_faults(kind):
    data = kind.build(kind.pool(300, np.random.default_rng(2)), np.random.default_rng(3).permutation(300))
    check = kinds.array_checker(data, kind._key)
    right = data[np.argsort(kind._key(data), kind="stable")]
    assert check(right) is None
    assert check(right[::-1]) == "wrong result: not in order"
    lost = right.copy()
    lost[-1] = lost[-2]
    if lost.tobytes() != right.tobytes():
        assert check(lost) == "wrong result: not a permutation of the input"


@pytest.mark.parametrize("kind", kinds.KINDS, ids=lambda k: k.name)
@pytest.mark.parametrize("n", [100, 300])  # both paths of the fixed-key sorts
def test_the_library_passes_the_checks_of_every_kind(kind, n):
    pool = kind.pool(n, np.random.default_rng(n))
    data = kind.build(pool, np.random.default_rng(0).permutation(n))
    library, _ = kind.sorters(impl, data)
    assert set(library) == {kind.function, *(via for via, _ in kind.other_calls)}
    for contender in library.values():
        prepared = contender.prepare(data)
        assert contender.check(contender.result(prepared, contender.call(prepared))) is None
    if kind.searchable:
        searcher, (bisect,), queries = kind.searchers(impl, pool, np.random.default_rng(1))
        assert queries == kinds.SEARCH_QUERIES
        for contender in (searcher, bisect):
            assert contender.check(contender.call(None)) is None


LIST_KINDS = [k for k in kinds.KINDS if isinstance(k, kinds.ListKind)]


@pytest.mark.parametrize("kind", LIST_KINDS, ids=lambda k: k.name)
def test_list_pools_are_distinct_in_order_and_seeded(kind):
    pool = kind.pool(3000, np.random.default_rng(7))
    assert len(pool) == 3000
    assert all(a < b for a, b in zip(pool, pool[1:]))
    assert pool == kind.pool(3000, np.random.default_rng(7))
    assert pool != kind.pool(3000, np.random.default_rng(8))


def test_string_kinds_hold_what_their_names_say():
    def pool(name):
        return kinds.KINDS_BY_NAME[name].pool(5000, np.random.default_rng(3))

    assert all(s.isascii() and s.isdigit() and int(s) < kinds.DIGITS_BELOW for s in pool("list-str-digits"))
    shortest, longest = kinds.WORD_LENGTHS
    words = pool("list-str-words")
    assert all(s.isascii() and s.isalpha() and s.islower() for s in words)
    assert {len(s) for s in words} == set(range(shortest, longest + 1))
    mixed = pool("list-str-nonascii")
    assert all(shortest <= len(s) <= longest for s in mixed)
    foreign = [s for s in mixed if not s.isascii()]
    assert 0.07 < len(foreign) / len(mixed) < 0.13
    # Every storage width of Python strings, and every length of UTF-8 sequence, occurs.
    widest = {max(map(ord, s)) for s in foreign}
    assert min(widest) < 0x100 and any(0x100 <= c < 0x800 for c in widest)
    assert any(0x800 <= c < 0x10000 for c in widest) and max(widest) >= 0x10000


def test_list_check_compares_identity():
    data = [2.5, 1.5, 3.5]
    check = kinds.list_checker(data)
    assert check(sorted(data)) is None
    assert check([1.5, 3.5, 2.5]) == "wrong result: not in order"
    assert check([1.5, 1.5, 3.5]) == "wrong result: not a permutation of the input"
    impostor = float("2.5") + 0.0  # equal to 2.5, another object
    assert impostor is not data[0]
    assert check([1.5, impostor, 3.5]) == "wrong result: not a permutation of the input"


@pytest.mark.parametrize("kind", LIST_KINDS, ids=lambda k: k.name)
@pytest.mark.parametrize("shape", [s for s in shapes.SHAPES if s.repeats_apart], ids=lambda s: s.name)
def test_repeat_shapes_hold_equal_values_in_objects_of_their_own(kind, shape):
    rng = np.random.default_rng(4)
    data = kind.build(kind.pool(400, rng), shape.ranks(400, rng), repeats_apart=shape.repeats_apart)
    groups = {}
    for x in data:
        groups.setdefault(x.key if isinstance(x, kinds.Item) else x, []).append(x)
    # Values the interpreter keeps one object for (small ints) cannot be apart.
    repeats = [g for g in groups.values() if len(g) > 1 and kinds.new_object(g[0]) is not g[0]]
    assert repeats and all(len({id(x) for x in g}) == len(g) for g in repeats)
    check = kinds.list_checker(data)
    assert check(impl.sort(data)) is None  # equal values in an order of the library's own
    assert check(impl.sort(data)[::-1]) == "wrong result: not in order"
