// The distribution pass, first phase: the split of a pass, from a sample of
// the data or from its exact key range, and the bucket of a key under it.
// Included by distribution_sort.cpp alone.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "distribution_sort.hpp"
#include "tembric/sorting/common/integer_keys.hpp"

namespace tembric::sorting::distribution::detail {

// The unsigned order key of an element (number_order_key): its order is the
// values' order, and equal keys mean equal bits (for floats the mapping is
// one to one).
template <class T>
using Key = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;

// Which bucket a key falls in. Two ways, both non-decreasing in the element's
// order, so that bucket b holds only elements below those of bucket b + 1:
// - by key: the order key clamped to [base, top], less base, shifted right;
// - by value (floats): the value clamped to [low, high], less low, times
//   scale, truncated (each step rounds monotonically), at most buckets - 1.
//   A normal distribution spreads over value buckets where the leading bits
//   of its keys (the exponent) would pile it into a few.
// Whatever the element read (another thread writing the array included, NaN
// too), the bucket is below `buckets`.
template <class T>
struct Split {
    using K = Key<T>;
    K base = 0, top = 0;
    unsigned shift = 0;
    bool by_value = false;
    T low = 0, high = 0, scale = 0;
    std::size_t buckets = 1;
};

// The bucket of x under s (see Split); inlined into the loops of the
// classification and scatter phases.
template <class T>
[[gnu::always_inline]] inline std::uint32_t bucket_of(T x, const Split<T>& s) noexcept {
    using K = Key<T>;
    if constexpr (std::is_floating_point_v<T>) {
        if (s.by_value) {
            T v = x > s.low ? x : s.low;  // NaN (a race) becomes low
            v = v < s.high ? v : s.high;
            const auto b = static_cast<std::int32_t>((v - s.low) * s.scale);
            const auto last = static_cast<std::int32_t>(s.buckets - 1);
            return static_cast<std::uint32_t>(b < last ? b : last);
        }
    }
    K k = number_order_key(x);
    k = k > s.base ? k : s.base;
    k = k < s.top ? k : s.top;
    return static_cast<std::uint32_t>(static_cast<K>(k - s.base) >> s.shift);
}

// Buckets by key for keys in [lo, hi] (lo < hi): the leading bits of hi - lo,
// `bits` of them at most (and at least 1).
template <class T>
Split<T> split_by_key(Key<T> lo, Key<T> hi, unsigned bits) noexcept {
    using K = Key<T>;
    const K span = static_cast<K>(hi - lo);
    const auto width = static_cast<unsigned>(std::bit_width(span));
    bits = std::min(std::max(bits, 1u), width);
    Split<T> s;
    s.base = lo;
    s.top = hi;
    s.shift = width - bits;
    s.buckets = static_cast<std::size_t>(span >> s.shift) + 1;
    return s;
}

// How many bucket bits a pass over n elements wants: buckets of about
// kBucketBytes, at most kMaxBucketBits.
template <class T>
unsigned wanted_bits(std::size_t n) noexcept {
    const auto wanted = static_cast<unsigned>(std::bit_width((n * sizeof(T)) / kBucketBytes));
    return std::min(std::max(wanted, 1u), kMaxBucketBits);
}

// The split of a pass over a[0, n) from a sample of kSample elements spread
// evenly over it (each read once): equal widths between the least and the
// greatest sampled, by value for floats whose sampled range allows it, else
// by key. Elements outside the sampled range land in the first or last bucket.
template <class T>
Split<T> split_from_sample(const T* a, std::size_t n, unsigned bits) noexcept {
    using K = Key<T>;
    const std::size_t step = std::max<std::size_t>(n / kSample, 1);
    T vlo = read_once(a[0]), vhi = vlo;
    for (std::size_t i = step; i < n; i += step) {
        const T x = read_once(a[i]);
        vlo = x < vlo ? x : vlo;
        vhi = vhi < x ? x : vhi;
    }
    if constexpr (std::is_floating_point_v<T>) {
        // Only a finite range of normal width gives a finite, normal scale.
        const T width = vhi - vlo;
        if (std::isfinite(vlo) && std::isfinite(vhi) && std::isnormal(width)) {
            const auto buckets = std::size_t{1} << bits;
            const T scale = static_cast<T>(buckets) / width;
            if (std::isnormal(scale)) {
                Split<T> s;
                s.by_value = true;
                s.low = vlo;
                s.high = vhi;
                s.scale = scale;
                s.buckets = buckets;
                return s;
            }
        }
    }
    K lo = number_order_key(vlo), hi = number_order_key(vhi);
    // One sampled value: split into the keys up to it and those above it.
    if (lo == hi) {
        if (hi == std::numeric_limits<K>::max()) --lo;
        else ++hi;
    }
    return split_by_key<T>(lo, hi, bits);
}

// The least and greatest key of a[0, n), n >= 1.
template <class T>
std::pair<Key<T>, Key<T>> key_range(const T* a, std::size_t n) noexcept {
    Key<T> lo = number_order_key(read_once(a[0])), hi = lo;
    for (std::size_t i = 1; i < n; ++i) {
        const Key<T> k = number_order_key(read_once(a[i]));
        lo = k < lo ? k : lo;
        hi = k > hi ? k : hi;
    }
    return {lo, hi};
}

}  // namespace tembric::sorting::distribution::detail
