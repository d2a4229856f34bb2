// Interpolation search on ascending arithmetic data; strings, which have no
// arithmetic for a probe, take the binary search steps.
#pragma once

#include <cmath>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>

#include "binary_search.hpp"

namespace tembric::searching {

struct InterpolationSearch {
    static constexpr std::string_view name = "interpolationsearch";

    template <class T>
    std::optional<std::size_t> search(std::span<const T> data, const T& target) const noexcept {
        if constexpr (!std::is_arithmetic_v<T>) {
            return BinarySearch{}.search(data, target);
        } else {
            if (data.empty()) return std::nullopt;
            std::size_t lo = 0;
            std::size_t hi = data.size() - 1;
            while (lo <= hi) {
                // Written so that a NaN target or a NaN bound leaves at once.
                if (!(data[lo] <= target && target <= data[hi])) return std::nullopt;
                if (lo == hi || data[hi] == data[lo])
                    return data[lo] == target ? std::optional<std::size_t>(lo) : std::nullopt;
                const std::size_t pos = probe(data, lo, hi, target);
                if (data[pos] == target) return pos;
                if (data[pos] < target) {
                    lo = pos + 1;
                } else {
                    if (pos == 0) return std::nullopt;
                    hi = pos - 1;
                }
            }
            return std::nullopt;
        }
    }

private:
    // The interpolated position, in double arithmetic so that no integer
    // difference can overflow. When the estimate is not a finite number inside
    // [lo, hi] (bounds that differ only beyond double precision, an infinite
    // bound, a difference that overflows) the midpoint is probed instead, so
    // every iteration still narrows [lo, hi] and the search ends. Equality and
    // order are always tested on the elements themselves, never on the probe.
    template <class T>
    static std::size_t probe(std::span<const T> data, std::size_t lo, std::size_t hi,
                             const T& target) noexcept {
        const double span_index = static_cast<double>(hi - lo);
        const double span_value = static_cast<double>(data[hi]) - static_cast<double>(data[lo]);
        const double offset = static_cast<double>(target) - static_cast<double>(data[lo]);
        const double estimate = static_cast<double>(lo) + span_index / span_value * offset;
        if (std::isfinite(estimate) && estimate >= static_cast<double>(lo) &&
            estimate < static_cast<double>(hi) + 1.0) {
            const auto pos = static_cast<std::size_t>(estimate);
            if (pos <= hi) return pos;  // guards the rounding of hi + 1 for huge indices
        }
        return lo + (hi - lo) / 2;
    }
};

}  // namespace tembric::searching
