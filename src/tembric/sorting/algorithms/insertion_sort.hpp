// Insertion sort: stable, in place, no allocation. Also the small-range sort of
// introsort, timsort and block sort.
#pragma once

#include "algorithm.hpp"

namespace tembric::sorting {

struct InsertionSort {
    static constexpr std::string_view name = "insertionsort";
    static constexpr std::string_view type_name = "InsertionSort";
    static constexpr bool is_stable = true;
    static constexpr bool integral_only = false;

    // Shifts only elements strictly greater than the one being inserted
    // (greater, earlier element as left operand), hence stable. Ordered input
    // costs n - 1 comparisons and no moves. Interrupts are looked for after
    // each insertion, once the element is in its place.
    template <SortElement T>
    void sort(std::span<T> a) const {
        using R = Relations<T>;
        const std::size_t n = a.size();
        InterruptPoll poll;
        for (std::size_t i = 1; i < n; ++i) {
            if (!R::greater(a[i - 1], a[i])) continue;  // already in place
            T v = a[i];
            std::size_t j = i;
            do {
                a[j] = a[j - 1];
                --j;
            } while (j > 0 && R::greater(a[j - 1], v));
            a[j] = v;
            poll(i - j);
        }
    }
};

}  // namespace tembric::sorting
