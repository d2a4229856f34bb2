// Counting sort: stable, one count per possible value between the smallest and
// the largest, and an output buffer of n elements.
#pragma once

#include <algorithm>

#include "integer_keys.hpp"

namespace tembric::sorting {

// Sorts a stably by offset_of(element), an unsigned number in [0, span]. The
// count table (span + 1 entries of C, which must hold counts up to a.size())
// and then the output buffer are allocated before a is written, so a length
// error or a failed allocation leaves a unchanged. Walking the input backwards
// into the running totals keeps equal offsets in input order. Entries of absent
// offsets are never read again, so the running totals are written only into
// entries that count something: the pages of a sparse table stay untouched.
template <class C, class E, class OffsetOf>
void counting_sort_by_offset(std::span<E> a, std::uint64_t span, OffsetOf offset_of) {
    const std::size_t n = a.size();
    CountTable<C> totals = zeroed_counts<C>(span);
    for (const E& x : a) ++totals[offset_of(x)];
    C sum = 0;
    for (C& t : totals) {
        if (t != 0) t = sum += t;
    }

    const auto out = scratch_buffer<E>(n);
    for (std::size_t i = n; i-- > 0;) out[--totals[offset_of(a[i])]] = a[i];
    std::copy(out.get(), out.get() + n, a.begin());
}

struct CountingSort {
    static constexpr std::string_view name = "countingsort";
    static constexpr std::string_view type_name = "CountingSort";
    static constexpr bool is_stable = true;
    static constexpr bool integral_only = true;

    // Offsets from the smallest value; the table has max - min + 1 entries.
    template <SortElement T>
    void sort(std::span<T> a) const {
        if constexpr (!is_integral_element<T>) {
            throw_integral_required(type_name);
        } else {
            if (a.empty()) return;
            const auto [lo, hi] = std::ranges::minmax(a);
            with_count_type(a.size(), [&]<class C>(std::type_identity<C>) {
                counting_sort_by_offset<C>(a, offset_above(hi, lo), [lo](T x) { return offset_above(x, lo); });
            });
        }
    }
};

}  // namespace tembric::sorting
