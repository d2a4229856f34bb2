// The library's algorithm tables as the package reads them
// (tembric.algorithms): the sorting entries with their traits and the
// searching entries' names, in table order, straight from the TypeLists that
// the variants, the registries and the selection are derived from.
#include <string_view>

#include <nanobind/nanobind.h>

#include "algorithm_tables.hpp"
#include "tembric/searching/algorithms.hpp"
#include "tembric/sorting/algorithms/algorithms.hpp"

namespace tembric::ndarray {

namespace {

nb::str text(std::string_view s) { return nb::str(s.data(), s.size()); }

template <class... Algos>
nb::tuple sorting_entries(TypeList<Algos...>) {
    return nb::make_tuple(
        nb::make_tuple(text(Algos::name), text(Algos::type_name), Algos::is_stable, Algos::integral_only)...);
}

template <class... Algos>
nb::tuple searching_entries(TypeList<Algos...>) {
    return nb::make_tuple(text(Algos::name)...);
}

}  // namespace

void bind_algorithm_tables(nb::module_& m) {
    // (name, type_name, is_stable, integral_only) per entry.
    m.attr("sorting_algorithms") = sorting_entries(sorting::SortingAlgorithms{});
    m.attr("searching_algorithms") = searching_entries(searching::SearchingAlgorithms{});
}

}  // namespace tembric::ndarray
