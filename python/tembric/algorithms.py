"""The algorithm names the configuration accepts, with their properties.

The order is the registration order of the library's registries.
"""

from __future__ import annotations

from dataclasses import dataclass


@dataclass(frozen=True)
class SortingAlgorithmInfo:
    name: str            # registry name, as the configuration spells it
    type_name: str       # class name, as error messages spell it
    stable: bool         # equal elements keep their input order
    integral_only: bool  # runs on integer arrays only
    quadratic: bool      # O(n^2) comparisons on typical input
    power_of_two: bool = False  # accepts only lengths that are powers of two
    counts_each_value: bool = False  # one count per value between min and max: wide ranges exhaust memory


SORTING_ALGORITHMS: tuple[SortingAlgorithmInfo, ...] = (
    SortingAlgorithmInfo("insertionsort", "InsertionSort", True, False, True),
    SortingAlgorithmInfo("quicksort", "QuickSort", False, False, False),
    SortingAlgorithmInfo("mergesort", "MergeSort", True, False, False),
    SortingAlgorithmInfo("heapsort", "HeapSort", False, False, False),
    SortingAlgorithmInfo("selectionsort", "SelectionSort", False, False, True),
    SortingAlgorithmInfo("bubblesort", "BubbleSort", True, False, True),
    SortingAlgorithmInfo("shellsort", "ShellSort", False, False, False),
    SortingAlgorithmInfo("combsort", "CombSort", False, False, False),
    SortingAlgorithmInfo("gnomesort", "GnomeSort", True, False, True),
    SortingAlgorithmInfo("cyclesort", "CycleSort", False, False, True),
    SortingAlgorithmInfo("bitonicsort", "BitonicSort", False, False, False, power_of_two=True),
    SortingAlgorithmInfo("countingsort", "CountingSort", True, True, False, counts_each_value=True),
    SortingAlgorithmInfo("pigeonholesort", "PigeonholeSort", True, True, False, counts_each_value=True),
    SortingAlgorithmInfo("radixsortlsd", "RadixSortLSD", True, True, False),
    SortingAlgorithmInfo("radixsortmsd", "RadixSortMSD", True, True, False),
    SortingAlgorithmInfo("bucketsort", "BucketSort", False, True, False),
    SortingAlgorithmInfo("introsort", "IntroSort", False, False, False),
    SortingAlgorithmInfo("timsort", "TimSort", True, False, False),
    SortingAlgorithmInfo("blocksort", "BlockSort", False, False, False),
)

SEARCHING_ALGORITHMS: tuple[str, ...] = ("linearsearch", "binarysearch", "interpolationsearch")

SORTING_NAMES: tuple[str, ...] = tuple(a.name for a in SORTING_ALGORITHMS)
BY_NAME: dict[str, SortingAlgorithmInfo] = {a.name: a for a in SORTING_ALGORITHMS}
