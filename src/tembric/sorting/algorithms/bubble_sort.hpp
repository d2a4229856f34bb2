// Bubble sort: stable, in place, no allocation; stops after the first pass
// that swaps nothing.
#pragma once

#include "algorithm.hpp"

namespace tembric::sorting {

struct BubbleSort {
    static constexpr std::string_view name = "bubblesort";
    static constexpr std::string_view type_name = "BubbleSort";
    static constexpr bool is_stable = true;
    static constexpr bool integral_only = false;

    // Pass i carries the greatest element of a[0 .. n-1-i] to n-1-i, so at
    // most n - 1 passes run whatever the relations answer. Only a later
    // element strictly less than its neighbour (less, later element as left
    // operand) moves forward, hence stable; ordered input costs one pass of
    // n - 1 comparisons. Interrupts are looked for after each pass.
    template <SortElement T>
    void sort(std::span<T> a) const {
        using R = Relations<T>;
        const std::size_t n = a.size();
        if (n == 0) return;
        InterruptPoll poll;
        bool swapped = true;
        for (std::size_t pass = 0; swapped && pass + 1 < n; ++pass) {
            swapped = false;
            const std::size_t end = n - 1 - pass;  // last position compared with its predecessor
            for (std::size_t j = 0; j < end; ++j) {
                if (R::less(a[j + 1], a[j])) {
                    swap_elements(a[j], a[j + 1]);
                    swapped = true;
                }
            }
            poll(end);
        }
    }
};

}  // namespace tembric::sorting
