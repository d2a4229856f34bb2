// LSD radix sort: stable, one byte of the key per pass from the lowest, through
// one buffer of n elements allocated once per call.
#pragma once

#include <algorithm>
#include <array>
#include <limits>

#include "tembric/sorting/common/integer_keys.hpp"

namespace tembric::sorting {

// Sorts a stably by key_of(element), an unsigned integer, one Bits-bit digit
// per pass from the lowest, using buffer (a.size() elements) as the second
// sequence; the result ends in a. C must hold counts up to a.size().
//
// All digit histograms are taken in one read before the first scatter (see
// RadixTables); passes whose digit every element shares are left out, and
// when an odd number of passes moved the elements one copy brings them back
// into a.
//
// Should another thread change a meanwhile, a pass finds elements that do not
// match the histograms: it writes nothing outside its target, and the sort
// stops there (see scatter_by_digit). If the target was the buffer, a keeps
// what it held; if it was a, the positions left unwritten keep their values.
//
// Given a poll (the table algorithm's own call; the engines run this on
// worker threads, where nothing may throw), it is asked after each pass.
template <class C, unsigned Bits = kDigitBits, class E, class KeyOf>
void lsd_radix_sort_by_key(std::span<E> a, std::span<E> buffer, KeyOf key_of, InterruptPoll* poll = nullptr) {
    using K = decltype(key_of(a[0]));
    using Tables = RadixTables<C, K, Bits>;
    const std::size_t n = a.size();
    if (n == 0) return;

    with_radix_tables<Tables>([&](Tables& tables) {
        const K first = tables.count_keys(n, [&](std::size_t i) { return key_of(a[i]); });
        std::array<unsigned, Tables::passes> order;
        const unsigned moving = tables.moving_passes(first, n, order);
        // Between passes every element is in one of the two sequences: an
        // interrupt leaves a holding them all.
        E* const sorted = tables.run(std::span(order.data(), moving), a.data(), buffer.data(), n, key_of,
                                     [&](E* holder) {
                                         if (poll == nullptr) return;
                                         if (holder == a.data()) {
                                             (*poll)(n);
                                         } else {
                                             poll_or_restore(*poll, n, a, holder);
                                         }
                                     });
        if (sorted != nullptr && sorted != a.data()) std::copy(sorted, sorted + n, a.data());
    });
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
            InterruptPoll poll;
            lsd_radix_sort_by_key<C>(a, std::span<U>(buffer.get(), a.size()), [](U x) { return radix_key(x); },
                                     &poll);
        });
    }
};

}  // namespace tembric::sorting
