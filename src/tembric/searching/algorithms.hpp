// The table of searching algorithms, in the order of the SearchingAlgorithm
// variant and of registration.
#pragma once

#include <variant>

#include "../type_list.hpp"
#include "binary_search.hpp"
#include "interpolation_search.hpp"
#include "linear_search.hpp"

namespace tembric::searching {

using tembric::rebind_list_t;
using tembric::TypeList;

using SearchingAlgorithms = TypeList<LinearSearch, BinarySearch, InterpolationSearch>;
using SearchingAlgorithm = rebind_list_t<std::variant, SearchingAlgorithms>;

}  // namespace tembric::searching
