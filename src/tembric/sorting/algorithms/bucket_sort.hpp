// Bucket sort: spreads the values over about n / 10 buckets by their place
// between the smallest and the largest value, sorts each bucket and writes the
// buckets back in order.
#pragma once

#include <algorithm>

#include "tembric/sorting/common/integer_keys.hpp"

namespace tembric::sorting {

// Elements per bucket on uniform input: small enough for the per-bucket sort to
// be cheap, large enough that the bucket table stays a tenth of the input.
inline constexpr std::size_t kElementsPerBucket = 10;

// k = max(1, n / 10): one bucket below 20 elements.
constexpr std::size_t bucket_count(std::size_t n) noexcept {
    return std::max<std::size_t>(1, n / kElementsPerBucket);
}

// The bucket of an element at offset above the smallest value among k buckets,
// for span > 0: floor(offset / span * (k - 1)), with each operand converted to
// double and the operations in this order. offset <= span makes the ratio at
// most 1.0, and k - 1 (bounded by the number of elements in memory) is exact in
// a double, so the index is at most k - 1; only offsets equal to the span, or
// rounding to it, reach the last bucket.
inline std::size_t bucket_index(std::uint64_t offset, std::uint64_t span, std::size_t k) noexcept {
    return static_cast<std::size_t>(static_cast<double>(offset) / static_cast<double>(span) *
                                    static_cast<double>(k - 1));
}

// Places the elements of a into k buckets laid out one after another in one
// buffer (a counting pass sizes them, a second pass fills them in input order),
// sorts each bucket, then copies the buffer over a. C must hold counts up to
// a.size(). Everything is allocated before a is written, so a failed allocation
// leaves a unchanged.
//
// Another thread may change a between the passes. Offsets are clamped to the
// span, so every index stays among the k buckets (and the conversion from
// double in range); the filling pass skips a write beyond the buffer, and
// unless every bucket received exactly what it was sized for, a is left as it
// is: the buffer may then have gaps. Under a consistent input neither check
// triggers.
template <class C, class T>
void bucket_sort_values(std::span<T> a, T lo, UnsignedOf<T> span, std::size_t k) {
    const std::size_t n = a.size();
    const auto bucket_of = [&](T x) { return bucket_index(std::min(offset_above(x, lo), span), span, k); };
    std::vector<C> starts(k + 1);  // bucket b is [starts[b], starts[b + 1])
    for (const T& x : a) ++starts[bucket_of(read_once(x))];
    starts[k] = exclusive_totals(starts.data(), k);
    std::vector<C> next(starts.begin(), starts.end() - 1);
    const auto buckets = scratch_buffer<T>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const T x = read_once(a[i]);
        const C pos = next[bucket_of(x)]++;
        if (pos < n) [[likely]]
            buckets[pos] = x;
    }
    if (!std::equal(next.begin(), next.end(), starts.begin() + 1)) return;

    // a is untouched until the copy below: the poll may end the sort between buckets.
    InterruptPoll poll;
    for (std::size_t b = 0; b < k; ++b) {
        std::sort(buckets.get() + starts[b], buckets.get() + starts[b + 1]);
        poll(starts[b + 1] - starts[b] + 1);
    }
    std::copy(buckets.get(), buckets.get() + n, a.begin());
}

struct BucketSort {
    static constexpr std::string_view name = "bucketsort";
    static constexpr std::string_view type_name = "BucketSort";
    static constexpr bool is_stable = false;
    static constexpr bool integral_only = true;

    // All-equal input (a span of 0) returns before anything is allocated.
    template <SortElement T>
    void sort(std::span<T> a) const {
        sort_integers_only(type_name, a, []<class U, class C>(std::span<U> a, std::type_identity<C>) {
            const auto [lo, hi] = std::ranges::minmax(a);
            const UnsignedOf<U> span = offset_above(hi, lo);
            if (span == 0) return;
            bucket_sort_values<C>(a, lo, span, bucket_count(a.size()));
        });
    }
};

}  // namespace tembric::sorting
