// Integers whose values span a range that is small against their count
// (categories, ages, small counters) sorted by counting: one read that counts
// each value, one write of the values in order. Two passes over the data
// whatever its order, where a comparison sort makes log n of them.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

#include "integer_keys.hpp"

namespace tembric::sorting {

// Below this many elements the kernels sort faster than the count table is
// cleared and written back.
inline constexpr std::size_t kCountingMinSize = std::size_t{1} << 14;
// The most values a counted range may span: four count tables of this many
// 32-bit counts stay in the L2 cache (256 KiB).
inline constexpr std::size_t kCountingMaxRange = std::size_t{1} << 14;
// The range must also be at most n / kCountingRangeShare: writing back a
// table much longer than the data costs more than the sort it saves.
inline constexpr std::size_t kCountingRangeShare = 8;
// Elements read before the whole array is: a sample whose values already
// span too wide a range ends the attempt after a negligible part of a pass.
inline constexpr std::size_t kCountingSample = 256;
// Count tables filled in turn: consecutive equal values (a skewed
// distribution) would otherwise wait on each other's increment.
inline constexpr std::size_t kCountingTables = 4;

// Sorts a ascending by counting when its values span at most
// min(kCountingMaxRange, n / kCountingRangeShare) values; returns false,
// having changed nothing, otherwise (or when the count tables cannot be
// had). Each element is read once per pass; a
// value another thread writes meanwhile is clamped into the counted range, so
// the writes stay within a.
template <std::integral T>
bool sort_by_counting(std::span<T> a) noexcept {
    const std::size_t n = a.size();
    if (n < kCountingMinSize || n > std::numeric_limits<std::uint32_t>::max()) return false;
    using U = std::make_unsigned_t<T>;
    const std::size_t limit = std::min(kCountingMaxRange, n / kCountingRangeShare);
    const auto span_of = [](T lo, T hi) { return static_cast<std::size_t>(static_cast<U>(static_cast<U>(hi) - static_cast<U>(lo))); };
    T lo = read_once(a[0]), hi = lo;
    for (std::size_t s = 1; s < kCountingSample; ++s) {
        const T x = read_once(a[s * (n / kCountingSample)]);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    if (span_of(lo, hi) >= limit) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const T x = read_once(a[i]);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    const std::size_t values = span_of(lo, hi) + 1;
    if (values > limit) return false;
    const std::unique_ptr<std::uint32_t[]> counts(new (std::nothrow) std::uint32_t[kCountingTables * values]());
    if (!counts) return false;
    const auto count = [&](std::size_t table, std::size_t i) {
        const T x = std::clamp(read_once(a[i]), lo, hi);
        ++counts[table * values + span_of(lo, x)];
    };
    std::size_t i = 0;
    for (; i + kCountingTables <= n; i += kCountingTables)
        for (std::size_t t = 0; t < kCountingTables; ++t) count(t, i + t);
    for (; i < n; ++i) count(0, i);
    // The counts add up to n (one per element read), so the writes fill a.
    T* out = a.data();
    for (std::size_t k = 0; k < values; ++k) {
        std::size_t c = 0;
        for (std::size_t t = 0; t < kCountingTables; ++t) c += counts[t * values + k];
        out = std::fill_n(out, c, static_cast<T>(static_cast<U>(static_cast<U>(lo) + static_cast<U>(k))));
    }
    return true;
}

}  // namespace tembric::sorting
