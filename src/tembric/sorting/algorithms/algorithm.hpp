// What every sorting algorithm shares, and the rule they all keep.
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
// registry, the selection by index and the typed tests are all derived from it.
//
// The rule: every step of an algorithm compares through one named relation of
// Relations<T> (less, less_equal, greater, equal) with a fixed element on the
// left, and that choice is part of the algorithm's result. For list records
// that hold Python objects each relation is a distinct Python comparison
// (__lt__, __le__, __gt__, __eq__) that user code observes and may answer
// inconsistently; a comparison that raises counts as false. So writing
// `greater(a, b)` where a step reads `less(b, a)`, or swapping the operands,
// changes which Python methods run, in what order, and with inconsistent
// answers where the elements end up. Equal keys in distinct objects, NaN and
// the two zeros are likewise told apart by where each element lands.
//
// A faster path (a different technique of the same family, a vectorised kernel,
// a shortcut for small inputs) is welcome only where it gives the same answer:
// the same sequence of values bit for bit, the same objects in the same places,
// the same Python comparisons in the same order wherever Python is asked, and
// the same errors. Where the order of the values is unique (integers; floats
// without NaN and without both zeros, see DataProfile::unique_order) every
// correct sort yields one result, so any exact technique serves. Whatever the
// values, no step reads or writes outside the sequence and every sort ends,
// also when another thread writes the data meanwhile.
#pragma once

#include <cstddef>
#include <span>
#include <utility>

#include "tembric/interrupt.hpp"
#include "tembric/type_list.hpp"
#include "tembric/sorting/common/elements.hpp"

namespace tembric::sorting {

using tembric::rebind_list_t;
using tembric::TypeList;
using core::InterruptPoll;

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
