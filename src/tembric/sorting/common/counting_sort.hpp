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

// Elements counted between looks at the slot of values outside the window:
// a row whose values span too wide a range (a few outliers the sample
// missed) ends the counting attempt after about this many more.
inline constexpr std::size_t kCountingBlock = std::size_t{1} << 12;

namespace detail {

// The value whose radix key is key (radix_key is its own inverse on bits).
template <std::integral T>
constexpr T value_of_radix_key(UnsignedOf<T> key) noexcept {
    return static_cast<T>(radix_key(static_cast<T>(key)));
}

// Counts the radix keys of a at offsets from base into kCountingTables tables
// of stride entries: offsets below values in their own entry, every other
// value in the entry at values (the window's overflow). Returns false as soon
// as a finished block has put a value there.
template <std::integral T>
bool count_in_window(std::span<const T> a, UnsignedOf<T> base, std::size_t values, std::uint32_t* counts,
                     std::size_t stride) noexcept {
    using U = UnsignedOf<T>;
    std::fill_n(counts, kCountingTables * stride, std::uint32_t{0});
    const auto slot = [&](std::size_t i) {
        return std::min(static_cast<std::size_t>(static_cast<U>(radix_key(read_once(a[i])) - base)), values);
    };
    const std::size_t n = a.size();
    for (std::size_t start = 0; start < n; start += kCountingBlock) {
        const std::size_t end = std::min(n, start + kCountingBlock);
        std::size_t i = start;
        for (; i + kCountingTables <= end; i += kCountingTables)
            for (std::size_t t = 0; t < kCountingTables; ++t) ++counts[t * stride + slot(i + t)];
        for (; i < end; ++i) ++counts[slot(i)];
        std::uint32_t outside = 0;
        for (std::size_t t = 0; t < kCountingTables; ++t) outside |= counts[t * stride + values];
        if (outside != 0) return false;
    }
    return true;
}

}  // namespace detail

// Sorts a ascending by counting when its values span at most
// min(kCountingMaxRange, n / kCountingRangeShare) values; returns false,
// having changed nothing, otherwise (or when the count tables cannot be
// had).
//
// A sample's range places a window of that many values: when every element
// falls inside it, one pass counts and one writes. Only when some do not does
// a pass find the exact least and greatest values before counting again.
// Each element is read once per pass, and values are written back only when
// every read of the counting pass fell inside the counted range, so a value
// another thread writes meanwhile never sends a write past the end of a.
template <std::integral T>
bool sort_by_counting(std::span<T> a) noexcept {
    const std::size_t n = a.size();
    if (n < kCountingMinSize || n > std::numeric_limits<std::uint32_t>::max()) return false;
    using U = UnsignedOf<T>;
    constexpr std::uint64_t key_max = std::numeric_limits<U>::max();
    // At most as many values as U has (only 8-bit types have fewer).
    const std::size_t limit = std::min({kCountingMaxRange, n / kCountingRangeShare,
                                        static_cast<std::size_t>(std::min<std::uint64_t>(key_max, kCountingMaxRange)) + 1});
    U lo = radix_key(read_once(a[0])), hi = lo;
    for (std::size_t s = 1; s < kCountingSample; ++s) {
        const U x = radix_key(read_once(a[s * (n / kCountingSample)]));
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    if (static_cast<std::size_t>(hi - lo) >= limit) return false;
    const std::size_t stride = limit + 1;
    const std::unique_ptr<std::uint32_t[]> counts(new (std::nothrow) std::uint32_t[kCountingTables * stride]);
    if (!counts) return false;
    // The window of limit keys around the sample's, kept inside U's range.
    const std::uint64_t slack = (limit - 1 - static_cast<std::size_t>(hi - lo)) / 2;
    U base = static_cast<U>(std::min<std::uint64_t>(lo >= slack ? lo - slack : 0, key_max - (limit - 1)));
    std::size_t values = limit;
    if (!detail::count_in_window<T>(a, base, values, counts.get(), stride)) {
        for (std::size_t i = 0; i < n; ++i) {
            const U x = radix_key(read_once(a[i]));
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (static_cast<std::size_t>(hi - lo) >= limit) return false;
        base = lo;
        values = static_cast<std::size_t>(hi - lo) + 1;
        if (!detail::count_in_window<T>(a, base, values, counts.get(), stride)) return false;
    }
    // No read fell outside the window, so the counts add up to n and the
    // writes fill a.
    T* out = a.data();
    for (std::size_t k = 0; k < values; ++k) {
        std::size_t c = 0;
        for (std::size_t t = 0; t < kCountingTables; ++t) c += counts[t * stride + k];
        if (c != 0) out = std::fill_n(out, c, detail::value_of_radix_key<T>(static_cast<U>(base + k)));
    }
    return true;
}

}  // namespace tembric::sorting
