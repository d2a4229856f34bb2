// The table of sorting algorithms. One entry per algorithm, in the order of
// the SortingAlgorithm variant and of registration; the variant, the registry
// and the typed tests are all derived from this list.
#pragma once

#include <variant>

#include "algorithm.hpp"
#include "bitonic_sort.hpp"
#include "block_sort.hpp"
#include "bubble_sort.hpp"
#include "bucket_sort.hpp"
#include "comb_sort.hpp"
#include "counting_sort.hpp"
#include "cycle_sort.hpp"
#include "gnome_sort.hpp"
#include "heap_sort.hpp"
#include "insertion_sort.hpp"
#include "intro_sort.hpp"
#include "merge_sort.hpp"
#include "pigeonhole_sort.hpp"
#include "quick_sort.hpp"
#include "radix_sort_lsd.hpp"
#include "radix_sort_msd.hpp"
#include "selection_sort.hpp"
#include "shell_sort.hpp"
#include "tim_sort.hpp"

namespace tembric::sorting {

using SortingAlgorithms = TypeList<
    InsertionSort,
    QuickSort,
    MergeSort,
    HeapSort,
    SelectionSort,
    BubbleSort,
    ShellSort,
    CombSort,
    GnomeSort,
    CycleSort,
    BitonicSort,
    CountingSort,
    PigeonholeSort,
    RadixSortLSD,
    RadixSortMSD,
    BucketSort,
    IntroSort,
    TimSort,
    BlockSort>;

using SortingAlgorithm = rebind_list_t<std::variant, SortingAlgorithms>;

}  // namespace tembric::sorting
