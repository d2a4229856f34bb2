// Comb sort: a bubble sort over a gap that shrinks by 10/13 down to 1. In
// place, no allocation, not stable.
#pragma once

#include "algorithm.hpp"

namespace tembric::sorting {

// The next gap, floor(gap * 10 / 13) but at least 1, computed without the
// overflow of gap * 10.
constexpr std::size_t comb_shrink(std::size_t gap) noexcept {
    const std::size_t next = gap / 13 * 10 + gap % 13 * 10 / 13;
    return next == 0 ? 1 : next;
}

struct CombSort {
    static constexpr std::string_view name = "combsort";
    static constexpr std::string_view type_name = "CombSort";
    static constexpr bool is_stable = false;
    static constexpr bool integral_only = false;

    // The gap shrinks before every pass, the first included; once it is 1 the
    // passes repeat until one swaps nothing. A pair is swapped when the later
    // element is less (less, later element as left operand).
    //
    // Passes at gap 1 are bubble-sort passes, and under a consistent order n
    // of them sort any arrangement (at most n - 1 that swap, then one that
    // does not). Relations that contradict one another can keep every pass
    // swapping, so the passes at gap 1 stop after n + 1, leaving the order the
    // last pass produced; a consistent order never reaches that bound.
    // Interrupts are looked for after each pass.
    template <SortElement T>
    void sort(std::span<T> a) const {
        using R = Relations<T>;
        const std::size_t n = a.size();
        const std::size_t max_unit_passes = n + 1;
        std::size_t gap = n;
        std::size_t unit_passes = 0;
        bool swapped = true;
        InterruptPoll poll;
        while (gap > 1 || swapped) {
            gap = comb_shrink(gap);
            if (gap == 1 && unit_passes++ == max_unit_passes) break;
            swapped = false;
            for (std::size_t i = 0; i + gap < n; ++i) {
                if (R::less(a[i + gap], a[i])) {
                    swap_elements(a[i], a[i + gap]);
                    swapped = true;
                }
            }
            poll(n);
        }
    }
};

}  // namespace tembric::sorting
