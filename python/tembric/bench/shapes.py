"""Data shapes: the arrangement of the input, independent of the element kind.

A shape is a pattern of ranks: ``ranks(n, rng)`` returns n integers in
[0, n), and the element kind turns rank r into the r-th smallest value of a
sorted pool of n values. Every kind thus gets the same arrangement under its
own order (the library's order for the fixed-key kinds).
"""

from __future__ import annotations

from collections.abc import Callable
from dataclasses import dataclass

import numpy as np

# Share of the elements that "nearly sorted" swaps, in random pairs: enough to
# be visible, few enough that the automatic rule still sees nearly sorted data.
NEARLY_SORTED_SWAPS = 0.02

# Pairs that "swapped-10" swaps, whatever the size: data sorted once and then
# edited in a few places.
EDITED_SWAPS = 10

# Share of the elements that "moved-1%" takes out and puts back elsewhere.
MOVED_SHARE = 0.01

# Number of distinct values in "few distinct".
FEW_DISTINCT_VALUES = 8

# Share of the elements of "repeats-1%" that repeat another element's value.
REPEAT_SHARE = 0.01


@dataclass(frozen=True)
class Shape:
    name: str
    description: str
    ranks: Callable[[int, np.random.Generator], np.ndarray]
    # Algorithms whose cost on this shape grows as n squared although their
    # typical cost does not: they are held to the quadratic size cap here.
    quadratic_for: frozenset[str] = frozenset()
    # Lists hold each repeat of a value as an object of its own (equal keys in
    # distinct objects, whose order an unstable sort decides), not the one
    # object of the pool.
    repeats_apart: bool = False


def _random(n: int, rng: np.random.Generator) -> np.ndarray:
    return rng.permutation(n)


def _sorted(n: int, rng: np.random.Generator) -> np.ndarray:
    return np.arange(n)


def _reversed(n: int, rng: np.random.Generator) -> np.ndarray:
    return np.arange(n)[::-1].copy()


def _nearly_sorted(n: int, rng: np.random.Generator) -> np.ndarray:
    ranks = np.arange(n)
    if n < 2:
        return ranks
    pairs = max(1, round(n * NEARLY_SORTED_SWAPS / 2))
    first = rng.integers(0, n, pairs)
    second = rng.integers(0, n, pairs)
    for i, j in zip(first.tolist(), second.tolist()):
        ranks[i], ranks[j] = ranks[j], ranks[i]
    return ranks


def _swapped_few(n: int, rng: np.random.Generator) -> np.ndarray:
    ranks = np.arange(n)
    if n < 2:
        return ranks
    for i, j in zip(rng.integers(0, n, EDITED_SWAPS).tolist(), rng.integers(0, n, EDITED_SWAPS).tolist()):
        ranks[i], ranks[j] = ranks[j], ranks[i]
    return ranks


def _moved(n: int, rng: np.random.Generator) -> np.ndarray:
    ranks = np.arange(n)
    count = round(n * MOVED_SHARE)
    if n < 2 or count < 1:
        return ranks
    taken = rng.choice(n, size=count, replace=False)
    rest = np.delete(ranks, taken)
    return np.insert(rest, np.sort(rng.integers(0, len(rest) + 1, count)), ranks[taken])


def _few_distinct(n: int, rng: np.random.Generator) -> np.ndarray:
    levels = np.arange(FEW_DISTINCT_VALUES) * n // FEW_DISTINCT_VALUES
    return levels[rng.integers(0, FEW_DISTINCT_VALUES, n)]


# Numbers of distinct values of the "categories-" shapes, whose repeats are
# objects of their own in lists (as texts read from a file are).
CATEGORY_COUNTS = (2, 10)


def _categories(count: int) -> Callable[[int, np.random.Generator], np.ndarray]:
    def ranks(n: int, rng: np.random.Generator) -> np.ndarray:
        levels = np.arange(count) * n // count
        return levels[rng.integers(0, count, n)]

    return ranks


def _with_repeats(count: int, n: int, rng: np.random.Generator) -> np.ndarray:
    """A random permutation in which count elements take the rank of another element."""
    ranks = rng.permutation(n)
    if n < 2 or count < 1:
        return ranks
    at = rng.choice(n, size=min(count, n // 2), replace=False)
    ranks[at] = ranks[rng.integers(0, n, len(at))]
    return ranks


def _one_repeat(n: int, rng: np.random.Generator) -> np.ndarray:
    return _with_repeats(1, n, rng)


def _repeats_share(n: int, rng: np.random.Generator) -> np.ndarray:
    return _with_repeats(round(n * REPEAT_SHARE), n, rng)


def _all_equal(n: int, rng: np.random.Generator) -> np.ndarray:
    return np.zeros(n, dtype=np.int64)


def _organ_pipe(n: int, rng: np.random.Generator) -> np.ndarray:
    """Rising then falling: 0, 1, 2, ..., 2, 1, 0."""
    i = np.arange(n)
    return np.minimum(i, n - 1 - i)


def median_of_three_killer(n: int) -> np.ndarray:
    """The permutation that defeats a median-of-three pivot (first, middle, last).

    For n = 2k (values 1 to 2k, position i counted from 1): position i <= k
    holds i when i is odd and k + i - 1 when i is even, position k + i holds
    2i. Each partition then splits off only a few elements, so a quicksort
    that pivots on that median takes quadratic time. Odd n gets the killer of
    n - 1 followed by the largest value. Returned as ranks 0 to n - 1.
    """
    if n < 2:
        return np.zeros(n, dtype=np.int64)
    k = n // 2
    i = np.arange(1, k + 1)
    out = np.empty(n, dtype=np.int64)
    out[:k] = np.where(i % 2 == 1, i, k + i - 1)
    out[k:2 * k] = 2 * i
    if n % 2:
        out[-1] = n
    return out - 1


def _killer(n: int, rng: np.random.Generator) -> np.ndarray:
    return median_of_three_killer(n)


SHAPES: tuple[Shape, ...] = (
    Shape("random", "a random permutation", _random),
    Shape("sorted", "already in ascending order", _sorted),
    Shape("reversed", "in descending order", _reversed),
    Shape("nearly-sorted", f"ascending, with {NEARLY_SORTED_SWAPS:.0%} of the elements swapped in random pairs",
          _nearly_sorted),
    Shape(f"swapped-{EDITED_SWAPS}", f"ascending, with {EDITED_SWAPS} random pairs swapped", _swapped_few),
    Shape(f"moved-{MOVED_SHARE:.0%}", f"ascending, with {MOVED_SHARE:.0%} of the elements moved to random places",
          _moved, quadratic_for=frozenset({"quicksort"})),
    Shape("few-distinct", f"{FEW_DISTINCT_VALUES} distinct values in random order", _few_distinct,
          quadratic_for=frozenset({"quicksort"})),
    *(Shape(f"categories-{c}", f"{c} distinct values in random order, each repeat in an object of its own in lists",
            _categories(c), quadratic_for=frozenset({"quicksort"}), repeats_apart=True) for c in CATEGORY_COUNTS),
    Shape("one-repeat", "a random permutation in which one value repeats, in an object of its own in lists",
          _one_repeat, repeats_apart=True),
    Shape("repeats-1%", f"a random permutation in which {REPEAT_SHARE:.0%} of the elements repeat another's value, "
          "in objects of their own in lists", _repeats_share, repeats_apart=True),
    Shape("all-equal", "every element equal, one object in lists", _all_equal,
          quadratic_for=frozenset({"quicksort"})),
    Shape("organ-pipe", "rising to the middle, then falling: 0 1 2 ... 2 1 0", _organ_pipe,
          quadratic_for=frozenset({"quicksort"})),
    Shape("median3-killer", "the input that defeats median-of-three pivots", _killer,
          quadratic_for=frozenset({"quicksort"})),
)

SHAPE_NAMES: tuple[str, ...] = tuple(s.name for s in SHAPES)
SHAPES_BY_NAME: dict[str, Shape] = {s.name: s for s in SHAPES}
