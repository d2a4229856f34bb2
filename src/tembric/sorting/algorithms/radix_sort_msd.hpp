// MSD radix sort: one byte of the key per level from the highest, recursing
// into every group of more than one element; stable.
#pragma once

#include <algorithm>
#include <array>
#include <limits>

#include "tembric/sorting/common/integer_keys.hpp"

namespace tembric::sorting {

// Sorts a stably by the digits of key_of(element) at shift and below: groups a
// by the digit at shift (buffer, a.size() elements, serves as the copy the
// groups are scattered from), then sorts each group of two or more at the next
// lower digit. Recursion ends at groups of fewer than two elements or at the
// lowest digit, at most one level per byte of the key. C must hold counts up
// to a.size().
//
// One read of a both counts the digits and copies the elements into buffer;
// the scatter back into a reads that copy, so the counts match it exactly
// whatever another thread writes into a meanwhile. The result is that of
// scattering a into buffer and copying the groups back, with one pass less.
// The poll is asked after each level's scatter, when a holds every element.
template <class C, class E, class KeyOf>
void msd_radix_sort_by_key(std::span<E> a, std::span<E> buffer, unsigned shift, KeyOf key_of, InterruptPoll& poll) {
    const std::size_t m = a.size();
    if (m < 2) return;

    std::array<C, kDigitValues> counts{};
    for (std::size_t i = 0; i < m; ++i) {
        const E x = read_once(a[i]);  // the copy and the counts agree
        buffer[i] = x;
        ++counts[digit_of(key_of(x), shift)];
    }

    std::array<C, kDigitValues> starts = counts;
    exclusive_totals(starts.data(), kDigitValues);
    std::array<C, kDigitValues> next = starts;
    for (const E& x : buffer) a[next[digit_of(key_of(x), shift)]++] = x;
    poll(m);  // a holds every element again

    if (shift == 0) return;
    for (std::size_t d = 0; d < kDigitValues; ++d) {
        if (counts[d] > 1) {
            msd_radix_sort_by_key<C>(a.subspan(starts[d], counts[d]), buffer.subspan(starts[d], counts[d]),
                                     shift - kDigitBits, key_of, poll);
        }
    }
}

template <class C, class E, class KeyOf>
void msd_radix_sort_by_key(std::span<E> a, std::span<E> buffer, unsigned shift, KeyOf key_of) {
    InterruptPoll poll;
    msd_radix_sort_by_key<C>(a, buffer, shift, key_of, poll);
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
        sort_integers_only(type_name, a, []<class U, class C>(std::span<U> a, std::type_identity<C>) {
            if (a.size() < 2) return;
            const auto buffer = scratch_buffer<U>(a.size());
            constexpr unsigned top_shift = std::numeric_limits<UnsignedOf<U>>::digits - kDigitBits;
            msd_radix_sort_by_key<C>(a, std::span<U>(buffer.get(), a.size()), top_shift,
                                     [](U x) { return radix_key(x); });
        });
    }
};

}  // namespace tembric::sorting
