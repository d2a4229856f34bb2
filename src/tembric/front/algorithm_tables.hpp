// The algorithm tables exported by tembric._front (algorithm_tables.cpp).
#pragma once

#include <nanobind/nanobind.h>

namespace tembric::ndarray {

namespace nb = nanobind;

// Sets the module attributes sorting_algorithms and searching_algorithms.
void bind_algorithm_tables(nb::module_& m);

}  // namespace tembric::ndarray
