// Selection sort: in place, no allocation, n(n - 1)/2 comparisons whatever the
// input, at most one swap per position. Not stable.
#pragma once

#include "algorithm.hpp"

namespace tembric::sorting {

struct SelectionSort {
    static constexpr std::string_view name = "selectionsort";
    static constexpr std::string_view type_name = "SelectionSort";
    static constexpr bool is_stable = false;
    static constexpr bool integral_only = false;

    // Position q receives the first minimum of a[q .. n-1]: the scan moves to
    // p when a[p] < a[m] (less, scanned element as left operand), so of equal
    // minima the earliest wins. The swap can carry a[q] past elements equal
    // to it, hence unstable. An ordered input is not written. Interrupts are
    // looked for after each position is filled.
    template <SortElement T>
    void sort(std::span<T> a) const {
        using R = Relations<T>;
        const std::size_t n = a.size();
        InterruptPoll poll;
        for (std::size_t q = 0; q < n; ++q) {
            std::size_t m = q;
            for (std::size_t p = q + 1; p < n; ++p) {
                if (R::less(a[p], a[m])) m = p;
            }
            if (m != q) swap_elements(a[q], a[m]);
            poll(n - q);
        }
    }
};

}  // namespace tembric::sorting
