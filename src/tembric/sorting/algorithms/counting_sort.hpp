// Counting sort: stable, one count per possible value between the smallest and
// the largest, and an output buffer of n elements.
#pragma once

#include <algorithm>

#include "tembric/sorting/common/integer_keys.hpp"

namespace tembric::sorting {

// Sorts a stably by offset_of(element), an unsigned number in [0, span]. The
// count table (span + 1 entries of C, which must hold counts up to a.size())
// and then the output buffer are allocated before a is written, so a length
// error or a failed allocation leaves a unchanged. Walking the elements
// backwards into the running totals keeps equal offsets in input order.
// Entries of absent offsets are never read again, so the running totals are
// written only into entries that count something: the pages of a sparse table
// stay untouched.
//
// One read of a counts the offsets and copies the elements into the buffer;
// the placing pass reads that copy and writes straight into a, which gives the
// result of placing into the buffer and copying it back. As the counts come
// from the very values placed, every position of a is written once whatever
// another thread writes into a meanwhile; offsets beyond span (values the
// minimum and maximum scan did not see) are taken as span.
//
// Every pass polls for interrupts once per kPollBlock elements or entries: the
// first two leave a untouched, and an interrupt in the placing pass copies the
// saved elements back first.
template <class C, class E, class OffsetOf>
void counting_sort_by_offset(std::span<E> a, std::uint64_t span, OffsetOf offset_of) {
    const std::size_t n = a.size();
    CountTable<C> totals = zeroed_counts<C>(span);
    const auto copy = scratch_buffer<E>(n);
    const auto entry = [&](const E& x) -> C& {
        return totals[static_cast<std::size_t>(std::min<std::uint64_t>(offset_of(x), span))];
    };
    InterruptPoll poll;
    for (std::size_t block = 0; block < n; block += kPollBlock) {
        const std::size_t end = std::min(n, block + kPollBlock);
        for (std::size_t i = block; i < end; ++i) {
            const E x = read_once(a[i]);
            copy[i] = x;
            ++entry(x);
        }
        poll(end - block);
    }
    C sum = 0;
    for (std::size_t block = 0; block < totals.size(); block += kPollBlock) {
        const std::size_t end = std::min(totals.size(), block + kPollBlock);
        for (std::size_t j = block; j < end; ++j) {
            C& t = totals[j];
            if (t != 0) t = sum += t;
        }
        poll(end - block);
    }
    for (std::size_t block = n; block > 0;) {
        const std::size_t begin = block > kPollBlock ? block - kPollBlock : 0;
        for (std::size_t i = block; i-- > begin;) {
            const E& x = copy[i];
            a[--entry(x)] = x;
        }
        if (begin != 0) poll_or_restore(poll, block - begin, a, copy.get());
        block = begin;
    }
}

struct CountingSort {
    static constexpr std::string_view name = "countingsort";
    static constexpr std::string_view type_name = "CountingSort";
    static constexpr bool is_stable = true;
    static constexpr bool integral_only = true;

    // Offsets from the smallest value; the table has max - min + 1 entries.
    template <SortElement T>
    void sort(std::span<T> a) const {
        sort_integers_only(type_name, a, []<class U, class C>(std::span<U> a, std::type_identity<C>) {
            const auto [lo, hi] = std::ranges::minmax(a);
            counting_sort_by_offset<C>(a, offset_above(hi, lo), [lo = lo](U x) { return offset_above(x, lo); });
        });
    }
};

}  // namespace tembric::sorting
