// LSD radix sort: stable, one byte of the key per pass from the lowest, through
// one buffer of n elements allocated once per call.
#pragma once

#include <algorithm>
#include <array>
#include <limits>

#include "integer_keys.hpp"

namespace tembric::sorting {

// Sorts a stably by key_of(element), an unsigned integer, one digit per pass
// from the lowest, using buffer (a.size() elements) as the second sequence; the
// result ends in a. C must hold counts up to a.size().
//
// All digit histograms are taken in one read before the first scatter: a pass
// reorders the elements but not the multiset of their digits. A pass whose digit
// is shared by every element would only copy the sequence unchanged, so it is
// left out; the result is the same as when every pass runs, and when an odd
// number of passes moved the elements one copy brings them back into a.
//
// Should another thread change a meanwhile, a pass finds elements that do not
// match the histograms: it writes nothing outside its target, and the sort
// stops there (see scatter_by_digit). If the target was the buffer, a keeps
// what it held; if it was a, the positions left unwritten keep their values.
template <class C, class E, class KeyOf>
void lsd_radix_sort_by_key(std::span<E> a, std::span<E> buffer, KeyOf key_of) {
    using K = decltype(key_of(a[0]));
    static_assert(std::is_unsigned_v<K>);
    constexpr unsigned passes = std::numeric_limits<K>::digits / kDigitBits;
    const std::size_t n = a.size();
    if (n == 0) return;

    std::array<std::array<C, kDigitValues>, passes> counts{};
    for (const E& x : a) {
        const K key = key_of(x);
        for (unsigned p = 0; p < passes; ++p) ++counts[p][digit_of(key, p * kDigitBits)];
    }

    E* source = a.data();
    E* target = buffer.data();
    for (unsigned p = 0; p < passes; ++p) {
        const unsigned shift = p * kDigitBits;
        if (counts[p][digit_of(key_of(source[0]), shift)] == n) continue;  // a copy in order
        const auto digit = [&](const E& x) { return digit_of(key_of(x), shift); };
        if (!scatter_by_digit(source, target, n, counts[p], digit, [](const E& x) { return x; })) return;
        std::swap(source, target);
    }
    if (source != a.data()) std::copy(source, source + n, a.data());
}

struct RadixSortLSD {
    static constexpr std::string_view name = "radixsortlsd";
    static constexpr std::string_view type_name = "RadixSortLSD";
    static constexpr bool is_stable = true;
    static constexpr bool integral_only = true;

    // Keys are the values with the sign bit inverted for signed types. The
    // buffer is allocated before the input is touched, so a failed allocation
    // leaves it unchanged.
    template <SortElement T>
    void sort(std::span<T> a) const {
        sort_integers_only(type_name, a, []<class U, class C>(std::span<U> a, std::type_identity<C>) {
            const auto buffer = scratch_buffer<U>(a.size());
            lsd_radix_sort_by_key<C>(a, std::span<U>(buffer.get(), a.size()), [](U x) { return radix_key(x); });
        });
    }
};

}  // namespace tembric::sorting
