// The table of sorting algorithms. One entry per algorithm, in the order of
// the SortingAlgorithm variant and of registration; the variant, the registry
// and the typed tests are all derived from this list.
#pragma once

#include <variant>

#include "algorithm.hpp"
#include "insertion_sort.hpp"

namespace tembric::sorting {

using SortingAlgorithms = TypeList<
    InsertionSort>;

using SortingAlgorithm = rebind_list_t<std::variant, SortingAlgorithms>;

}  // namespace tembric::sorting
