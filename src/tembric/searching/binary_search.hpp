// Binary search over closed bounds on ascending data. On unsorted data it
// reports whatever the halving meets; with duplicates, whichever equal element
// it probes first.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace tembric::searching {

struct BinarySearch {
    static constexpr std::string_view name = "binarysearch";

    // `data[mid] < target` is false when either side is a NaN, so a NaN takes
    // the downward branch, as `target > data[mid]` would.
    template <class T>
    std::optional<std::size_t> search(std::span<const T> data, const T& target) const noexcept {
        if (data.empty()) return std::nullopt;
        std::size_t lo = 0;
        std::size_t hi = data.size() - 1;
        while (lo <= hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (data[mid] == target) return mid;
            if (data[mid] < target) {
                lo = mid + 1;
            } else {
                if (mid == 0) return std::nullopt;  // hi = mid - 1 would wrap
                hi = mid - 1;
            }
        }
        return std::nullopt;
    }
};

}  // namespace tembric::searching
