// The data profile taken before every selection: the length, the fraction of
// adjacent pairs already in order, and whether the order of the values is
// unique, all in one pass.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "tembric/sorting/common/elements.hpp"
#include "tembric/sorting/common/order_scan.hpp"

namespace tembric::core {

struct DataProfile {
    std::size_t size = 0;
    double sortedness = 1.0;  // in [0, 1]; 1.0 below two elements
    // True when every correct sort yields the same sequence of values, so that
    // any exact technique gives the algorithm's own result: always for the
    // integer types; for float and double when no NaN is present and not both
    // +0.0 and -0.0; never for list records (their equal keys are distinct
    // objects) nor strings. Under a concurrent writer the data may change after
    // the profile: a path that relies on this flag must stay memory safe and
    // end on any values.
    bool unique_order = false;
    // Numeric data only: the order scan the profile was taken from, which the
    // numeric engine takes instead of reading the data again.
    sorting::OrderScan order{};
};

// The in-order test of a pair is the element type's own (Relations::in_order);
// strings, which only the searches see, compare byte-wise.
template <class T>
bool pair_in_order(const T& prev, const T& cur) {
    return sorting::Relations<T>::in_order(prev, cur);
}
inline bool pair_in_order(const std::string& prev, const std::string& cur) { return prev <= cur; }

// The share of n elements' adjacent pairs that are in order, ordered of them.
inline double sortedness_of(std::size_t ordered, std::size_t n) noexcept {
    return n < 2 ? 1.0 : static_cast<double>(ordered) / static_cast<double>(n - 1);
}

// One pass over the adjacent pairs; reads only, allocates nothing. The pair
// tests are the only comparisons. Numeric arrays take the order scan, which
// also tells whether their order is unique.
template <class T>
DataProfile profile(std::span<const T> data) {
    const std::size_t n = data.size();
    std::size_t ordered = 0;
    bool unique_order = false;
    sorting::OrderScan order{};
    if constexpr (sorting::NumericElement<T>) {
        order = sorting::scan_order(data);
        ordered = order.ordered;
        unique_order = order.unique_order;
    } else {
        for (std::size_t i = 1; i < n; ++i) ordered += pair_in_order(data[i - 1], data[i]) ? 1 : 0;
    }
    return {n, sortedness_of(ordered, n), unique_order, order};
}

}  // namespace tembric::core
