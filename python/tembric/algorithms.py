"""The algorithm names the configuration accepts, with their properties.

The names, their order (the registration order of the library's registries)
and the traits the library declares come from the library's own tables,
which its private module exports.
"""

from __future__ import annotations

from dataclasses import dataclass

from . import _front


@dataclass(frozen=True)
class SortingAlgorithmInfo:
    name: str            # registry name, as the configuration spells it
    type_name: str       # class name, as error messages spell it
    stable: bool         # equal elements keep their input order
    integral_only: bool  # runs on integer arrays only
    quadratic: bool      # O(n^2) comparisons on typical input
    power_of_two: bool = False  # accepts only lengths that are powers of two
    counts_each_value: bool = False  # one count per value between min and max: wide ranges exhaust memory


# What the benchmark needs to know of some algorithms' running time and
# input, beyond the library's traits.
_QUADRATIC = frozenset({"insertionsort", "selectionsort", "bubblesort", "gnomesort", "cyclesort"})
_POWER_OF_TWO = frozenset({"bitonicsort"})
_COUNTS_EACH_VALUE = frozenset({"countingsort", "pigeonholesort"})

SORTING_ALGORITHMS: tuple[SortingAlgorithmInfo, ...] = tuple(
    SortingAlgorithmInfo(name, type_name, stable, integral_only, name in _QUADRATIC,
                         power_of_two=name in _POWER_OF_TWO, counts_each_value=name in _COUNTS_EACH_VALUE)
    for name, type_name, stable, integral_only in _front.sorting_algorithms)

SEARCHING_ALGORITHMS: tuple[str, ...] = tuple(_front.searching_algorithms)

SORTING_NAMES: tuple[str, ...] = tuple(a.name for a in SORTING_ALGORITHMS)
BY_NAME: dict[str, SortingAlgorithmInfo] = {a.name: a for a in SORTING_ALGORITHMS}
