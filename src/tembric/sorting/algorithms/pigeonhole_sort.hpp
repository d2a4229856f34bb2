// Pigeonhole sort: one hole per possible value between the smallest and the
// largest; the sorted values are written back from the holes, no second buffer.
#pragma once

#include <algorithm>

#include "tembric/sorting/common/integer_keys.hpp"

namespace tembric::sorting {

// Counts the values of a in holes for lo .. lo + span (C must hold counts up
// to a.size()), then writes each hole's value as often as it was counted. The
// table is allocated before a is written, so a length error or a failed
// allocation leaves a unchanged. A value outside lo .. lo + span (written by
// another thread after the minimum and maximum were found) is counted in the
// last hole, so the counts still add up to a.size() and the holes write
// exactly that many values.
//
// Both passes poll for interrupts once per kPollBlock elements or holes. Where
// there are more holes than elements, the scan of the holes takes the time
// (2^32 holes for two int32 values at the extremes): the counting pass then
// keeps a copy of the elements, which an interrupt during the writing pass
// copies back. Otherwise that pass is as short as the counting pass and does
// not poll.
template <class C, class T>
void pigeonhole_sort_values(std::span<T> a, T lo, UnsignedOf<T> span) {
    const std::size_t n = a.size();
    CountTable<C> holes = zeroed_counts<C>(span);
    const bool wide = holes.size() > n;
    const auto saved = wide ? scratch_buffer<T>(n) : nullptr;
    InterruptPoll poll;
    for (std::size_t block = 0; block < n; block += kPollBlock) {
        const std::size_t end = std::min(n, block + kPollBlock);
        for (std::size_t i = block; i < end; ++i) {
            const T x = read_once(a[i]);
            if (wide) saved[i] = x;
            ++holes[std::min(offset_above(x, lo), span)];
        }
        poll(end - block);
    }
    auto out = a.begin();
    for (std::size_t block = 0; block < holes.size(); block += kPollBlock) {
        const std::size_t end = std::min(holes.size(), block + kPollBlock);
        for (std::size_t j = block; j < end; ++j) {
            const C count = holes[j];
            if (count != 0) out = std::fill_n(out, count, value_at(lo, static_cast<UnsignedOf<T>>(j)));
        }
        if (wide && end != holes.size()) poll_or_restore(poll, end - block, a, saved.get());
    }
}

struct PigeonholeSort {
    static constexpr std::string_view name = "pigeonholesort";
    static constexpr std::string_view type_name = "PigeonholeSort";
    static constexpr bool is_stable = true;
    static constexpr bool integral_only = true;

    template <SortElement T>
    void sort(std::span<T> a) const {
        sort_integers_only(type_name, a, []<class U, class C>(std::span<U> a, std::type_identity<C>) {
            const auto [lo, hi] = std::ranges::minmax(a);
            pigeonhole_sort_values<C>(a, lo, offset_above(hi, lo));
        });
    }
};

}  // namespace tembric::sorting
