// MSD radix sort: one byte of the key per level from the highest, recursing
// into every group of more than one element; stable.
#pragma once

#include <algorithm>
#include <array>
#include <limits>

#include "integer_keys.hpp"

namespace tembric::sorting {

// Sorts a stably by the digits of key_of(element) at shift and below: scatters
// a into the same positions of buffer (a.size() elements) grouped by the digit
// at shift, copies the groups back, then sorts each group of two or more at the
// next lower digit. Recursion ends at groups of fewer than two elements or at
// the lowest digit, at most one level per byte of the key. C must hold counts
// up to a.size().
template <class C, class E, class KeyOf>
void msd_radix_sort_by_key(std::span<E> a, std::span<E> buffer, unsigned shift, KeyOf key_of) {
    const std::size_t m = a.size();
    if (m < 2) return;

    std::array<C, kDigitValues> counts{};
    for (const E& x : a) ++counts[digit_of(key_of(x), shift)];

    std::array<C, kDigitValues> starts;
    C sum = 0;
    for (std::size_t d = 0; d < kDigitValues; ++d) {
        starts[d] = sum;
        sum += counts[d];
    }
    std::array<C, kDigitValues> next = starts;
    for (const E& x : a) buffer[next[digit_of(key_of(x), shift)]++] = x;
    std::copy(buffer.begin(), buffer.end(), a.begin());

    if (shift == 0) return;
    for (std::size_t d = 0; d < kDigitValues; ++d) {
        if (counts[d] > 1) {
            msd_radix_sort_by_key<C>(a.subspan(starts[d], counts[d]), buffer.subspan(starts[d], counts[d]),
                                     shift - kDigitBits, key_of);
        }
    }
}

struct RadixSortMSD {
    static constexpr std::string_view name = "radixsortmsd";
    static constexpr std::string_view type_name = "RadixSortMSD";
    static constexpr bool is_stable = true;
    static constexpr bool integral_only = true;

    // Keys are the values with the sign bit inverted for signed types. Fewer
    // than two elements allocate nothing; otherwise the buffer is allocated
    // before the input is touched.
    template <SortElement T>
    void sort(std::span<T> a) const {
        if constexpr (!is_integral_element<T>) {
            throw_integral_required(type_name);
        } else {
            const std::size_t n = a.size();
            if (n < 2) return;
            const auto buffer = scratch_buffer<T>(n);
            constexpr unsigned top_shift = std::numeric_limits<UnsignedOf<T>>::digits - kDigitBits;
            with_count_type(n, [&]<class C>(std::type_identity<C>) {
                msd_radix_sort_by_key<C>(a, std::span<T>(buffer.get(), n), top_shift,
                                         [](T x) { return radix_key(x); });
            });
        }
    }
};

}  // namespace tembric::sorting
