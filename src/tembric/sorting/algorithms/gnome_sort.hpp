// Gnome sort with a remembered resume position: stable, in place, no
// allocation.
#pragma once

#include "algorithm.hpp"

namespace tembric::sorting {

struct GnomeSort {
    static constexpr std::string_view name = "gnomesort";
    static constexpr std::string_view type_name = "GnomeSort";
    static constexpr bool is_stable = true;
    static constexpr bool integral_only = false;

    // The element at pos sinks backwards by adjacent swaps while its earlier
    // neighbour is not less-or-equal to it (less_equal, earlier element as
    // left operand); then the walk resumes where it left off. resume starts
    // at 1, so the first step forward returns to position 1 and the first pair
    // is compared a second time. The k-th step forward sets pos = k, and a
    // sinking element stops at 0, so the walk ends whatever the relations
    // answer. Ordered input costs n comparisons for n >= 2. Interrupts are
    // looked for at each step forward, with the swaps since the last one.
    template <SortElement T>
    void sort(std::span<T> a) const {
        using R = Relations<T>;
        const std::size_t n = a.size();
        std::size_t pos = 1;
        std::size_t resume = 1;
        InterruptPoll poll;
        while (pos < n) {
            if (pos > 0 && !R::less_equal(a[pos - 1], a[pos])) {
                swap_elements(a[pos - 1], a[pos]);
                --pos;
            } else {
                poll(resume - pos + 1);
                pos = resume;
                ++resume;
            }
        }
    }
};

}  // namespace tembric::sorting
