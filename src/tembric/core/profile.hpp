// The data profile taken before every selection: the length and the fraction
// of adjacent pairs already in order.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "../sorting/elements.hpp"

namespace tembric::core {

struct DataProfile {
    std::size_t size = 0;
    double sortedness = 1.0;  // in [0, 1]; 1.0 below two elements
};

// The in-order test of a pair is the element type's own (Relations::in_order);
// strings, which only the searches see, compare byte-wise.
template <class T>
bool pair_in_order(const T& prev, const T& cur) {
    return sorting::Relations<T>::in_order(prev, cur);
}
inline bool pair_in_order(const std::string& prev, const std::string& cur) { return prev <= cur; }

// One pass over the adjacent pairs; reads only, allocates nothing.
template <class T>
DataProfile profile(std::span<const T> data) {
    const std::size_t n = data.size();
    if (n < 2) return {n, 1.0};
    std::size_t ordered = 0;
    for (std::size_t i = 1; i < n; ++i) ordered += pair_in_order(data[i - 1], data[i]) ? 1 : 0;
    return {n, static_cast<double>(ordered) / static_cast<double>(n - 1)};
}

}  // namespace tembric::core
