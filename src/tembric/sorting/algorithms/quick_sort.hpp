// Quicksort: median of three moved in place, Lomuto partition around the pivot
// kept at the upper end of the range. Not stable; in place; no allocation.
#pragma once

#include <cstddef>

#include "algorithm.hpp"
#include "intro_sort.hpp"
#include "tembric/sorting/common/exact_partition.hpp"

namespace tembric::sorting {

struct QuickSort {
    static constexpr std::string_view name = "quicksort";
    static constexpr std::string_view type_name = "QuickSort";
    static constexpr bool is_stable = false;
    static constexpr bool integral_only = false;

    // Floats whose order is unique, whole or in a range, have one correct
    // result, which the faster means give too; integers take the steps one by
    // one (their quadratic cases on equal keys included).
    template <SortElement T>
    void sort(std::span<T> a) const {
        if constexpr (std::is_floating_point_v<T>) {
            if (a.size() > 1 && has_unique_order(std::span<const T>(a))) {
                IntroSort::sort_unique(a, IntroSort::depth_budget(a.size()));
                return;
            }
        }
        InterruptPoll poll;
        if (a.size() > 1) sort_range<std::is_floating_point_v<T>>(a.data(), 0, a.size() - 1, 0, poll);
    }

    // The steps one by one, with none of the faster means (the oracle of the
    // faster means in the tests).
    template <SortElement T>
    static void sort_plain(std::span<T> a) {
        InterruptPoll poll;
        if (a.size() > 1) sort_range<false>(a.data(), 0, a.size() - 1, 0, poll);
    }

private:
    // Nesting depth up to which the left part is always sorted before the right
    // one, so that comparisons come in the order of the plain left-recursive
    // quicksort. Deeper down the smaller part is recursed into and the larger
    // one looped on, which bounds the nesting at this plus log2 n whatever the
    // input (n equal elements would otherwise nest n - 1 levels). The parts are
    // disjoint, so the result is the same either way.
    static constexpr unsigned kLeftFirstDepth = 64;

    // Ranges of at most this many elements are partitioned without first
    // testing whether their order is unique: the test would cost more than
    // the kernels save on them.
    static constexpr std::size_t kUniqueTestMinRange = 32;

    // Sorts the inclusive range lo..hi (lo <= hi or empty) at nesting depth
    // depth. Interrupts are looked for after each partition. Fast (floats
    // whose order is not unique): a range whose order is unique is sorted by
    // the faster means, which leave the same bits.
    template <bool Fast, class T>
    static void sort_range(T* a, std::size_t lo, std::size_t hi, unsigned depth, InterruptPoll& poll) {
        while (lo < hi) {
            if constexpr (Fast) {
                const std::size_t m = hi - lo + 1;
                if (m > kUniqueTestMinRange && range_has_unique_order(a + lo, m)) {
                    IntroSort::sort_unique(std::span<T>(a + lo, m), IntroSort::depth_budget(m));
                    return;
                }
            }
            const std::size_t p = partition(a, lo, hi);
            poll(hi - lo);
            const std::size_t left = p - lo;   // elements in lo..p-1
            const std::size_t right = hi - p;  // elements in p+1..hi
            // A part of fewer than two elements needs no comparison, so sorting
            // it first or last changes nothing in the order of comparisons.
            if (left <= right || (right > 1 && depth < kLeftFirstDepth)) {
                if (left > 1) sort_range<Fast>(a, lo, p - 1, depth + 1, poll);
                lo = p + 1;
            } else {
                if (right > 1) sort_range<Fast>(a, p + 1, hi, depth + 1, poll);
                hi = p - 1;  // left > right >= 0, so p > lo >= 0
            }
        }
    }

    // Median of three at lo, mid, hi moved in place (least to lo, median to hi),
    // then Lomuto partition around a[hi]. Returns the pivot's final position p:
    // elements before p are <= pivot, elements after it are not.
    template <class T>
    static std::size_t partition(T* a, std::size_t lo, std::size_t hi) {
        using R = Relations<T>;
        const std::size_t mid = lo + (hi - lo) / 2;
        if (R::less(a[mid], a[lo])) swap_elements(a[lo], a[mid]);
        if (R::less(a[hi], a[lo])) swap_elements(a[lo], a[hi]);
        if (R::less(a[mid], a[hi])) swap_elements(a[mid], a[hi]);
        // a[hi] is not written before the final swap, so a copy compares as it does.
        const T pivot = a[hi];
        std::size_t i = lo;
        for (std::size_t j = lo; j < hi; ++j) {
            if (R::less_equal(a[j], pivot)) {
                swap_elements(a[i], a[j]);
                ++i;
            }
        }
        swap_elements(a[i], a[hi]);
        return i;
    }
};

}  // namespace tembric::sorting
