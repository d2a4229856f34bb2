// What every sorting algorithm shares.
//
// An algorithm is an empty class with one generic operation
//     template <SortElement T> void sort(std::span<T> a) const;
// that sorts a in place, ascending by Relations<T>, and traits declared on the
// type itself:
//     name           registry name, the lowercased class name ("quicksort")
//     type_name      the class name, used in error messages ("QuickSort")
//     is_stable      equal elements keep their input order
//     integral_only  refuses non-integral element types
// The table in algorithms.hpp lists the algorithms once; the variant, the
// registry and the typed tests are all derived from it.
#pragma once

#include <cstddef>
#include <span>
#include <utility>

#include "../type_list.hpp"
#include "elements.hpp"

namespace tembric::sorting {

using tembric::rebind_list_t;
using tembric::TypeList;

template <class Algo>
concept SortingAlgorithmType = requires {
    { Algo::name } -> std::convertible_to<std::string_view>;
    { Algo::type_name } -> std::convertible_to<std::string_view>;
    { Algo::is_stable } -> std::convertible_to<bool>;
    { Algo::integral_only } -> std::convertible_to<bool>;
};

// Exchanges two elements by whole copies; elements are never changed field by field.
template <class T>
inline void swap_elements(T& a, T& b) noexcept(std::is_nothrow_swappable_v<T>) {
    using std::swap;
    swap(a, b);
}

}  // namespace tembric::sorting
