// Binary search: halving by the probe's answer. Two conventions of bounds are
// in use and give different probe sequences on the same data: BinarySearch over
// contiguous data keeps closed bounds [lo, hi]; the direct search of a Python
// list keeps half-open bounds [lo, hi). Neither checks the order: on unsorted
// data the result is whatever the halving meets; with duplicates, whichever
// equal element is probed first.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "probe.hpp"

namespace tembric::searching {

// Closed bounds over n positions: mid = lo + (hi - lo) / 2; Below moves lo to
// mid + 1, Above moves hi to mid - 1 (ending at mid 0, where that would wrap).
template <class ProbeAt>
std::optional<std::size_t> binary_search_closed(std::size_t n, ProbeAt&& probe_at) {
    if (n == 0) return std::nullopt;
    std::size_t lo = 0;
    std::size_t hi = n - 1;
    while (lo <= hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        switch (probe_at(mid)) {
            case Probe::Equal: return mid;
            case Probe::Below: lo = mid + 1; break;
            case Probe::Gone: return std::nullopt;
            default:
                if (mid == 0) return std::nullopt;
                hi = mid - 1;
                break;
        }
    }
    return std::nullopt;
}

// Half-open bounds over n positions: mid = lo + (hi - lo) / 2; Below moves lo
// to mid + 1, Above moves hi to mid. A Gone position ends the search unfound.
template <class ProbeAt>
std::optional<std::size_t> binary_search_half_open(std::size_t n, ProbeAt&& probe_at) {
    std::size_t lo = 0;
    std::size_t hi = n;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        switch (probe_at(mid)) {
            case Probe::Equal: return mid;
            case Probe::Below: lo = mid + 1; break;
            case Probe::Gone: return std::nullopt;
            default: hi = mid; break;
        }
    }
    return std::nullopt;
}

struct BinarySearch {
    static constexpr std::string_view name = "binarysearch";

    template <class T>
    std::optional<std::size_t> search(std::span<const T> data, const T& target) const noexcept {
        return binary_search_closed(data.size(),
                                    [&](std::size_t i) { return compare_with_target(data[i], target); });
    }
};

}  // namespace tembric::searching
