// Introsort: quicksort with a median-of-three pivot and a Hoare partition,
// insertion sort for small sub-sequences and heapsort once a sub-sequence's
// depth budget is spent. Not stable; in place; no allocation.
#pragma once

#include <bit>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>

#include "algorithm.hpp"
#include "heap_sort.hpp"
#include "insertion_sort.hpp"
#include "tembric/sorting/common/block_partition.hpp"
#include "tembric/sorting/common/exact_partition.hpp"
#include "tembric/sorting/common/key_quick_sort.hpp"
#include "tembric/sorting/common/order_scan.hpp"
#include "tembric/sorting/kernels/vector_sort.hpp"

namespace tembric::sorting {

struct IntroSort {
    static constexpr std::string_view name = "introsort";
    static constexpr std::string_view type_name = "IntroSort";
    static constexpr bool is_stable = false;
    static constexpr bool integral_only = false;

    template <SortElement T>
    void sort(std::span<T> a) const {
        if constexpr (std::is_arithmetic_v<T>) {
            sort_scanned(a, has_unique_order(std::span<const T>(a)));
        } else if (!a.empty()) {
            InterruptPoll poll;
            sort_step<false>(a, depth_budget(a.size()), poll);
        }
    }

    // sort for numbers whose order scan the caller has taken already (the
    // selection, with its profile), unique_order being what it found. Where
    // the order is unique: the same family with vector instructions
    // (partitions, sampled pivots, sorting networks, heapsort past the
    // budget), else numeric_step (sort_unique). Where it is not (floats with
    // a NaN or both zeros), the steps, with faster means that leave the same
    // bits (see sort_step).
    template <SortElement T>
        requires std::is_arithmetic_v<T>
    static void sort_scanned(std::span<T> a, bool unique_order) {
        const std::size_t n = a.size();
        if (n == 0) return;
        const int budget = depth_budget(n);
        if (unique_order) {
            sort_unique(a, budget);
            return;
        }
        InterruptPoll poll;
        sort_step<std::is_floating_point_v<T>>(a, budget, poll);
    }

    // The steps from a given depth budget, by the means sort takes on floats
    // whose order is not unique (Fast) or one by one with none of the faster
    // means (the oracle of the faster means in the tests).
    template <bool Fast, SortElement T>
    static void sort_steps(std::span<T> a, int budget) {
        if (a.empty()) return;
        InterruptPoll poll;
        sort_step<Fast && std::is_floating_point_v<T>>(a, budget, poll);
    }

    // Sub-sequences of at most this many elements go to insertion sort, where
    // partitioning costs more than it saves.
    static constexpr std::size_t kSmallRange = 32;

    // The depth budget of a sequence of n elements: twice the number of
    // significant bits of n (12 for 33, 40 for 10^6).
    static constexpr int depth_budget(std::size_t n) noexcept { return 2 * static_cast<int>(std::bit_width(n)); }

    // Sorts numbers whose order is unique by the fastest means at hand: the
    // same family with vector instructions where the CPU runs them, else the
    // keyed steps (numeric_step). budget: the depth budget of the steps this
    // replaces.
    template <class T>
    static void sort_unique(std::span<T> a, int budget) {
        if (vector::available()) vector::sort(a);
        else numeric_step(a.data(), a.size(), budget);
    }

private:

    // Sorts a with depth budget budget: insertion sort when small, heapsort
    // when the budget is spent, otherwise partition and recurse into both
    // parts, the first part first. Interrupts are looked for after each
    // partition.
    //
    // Fast (floats whose order is not unique): a sub-range that has a unique
    // order is sorted by the faster means, which leave the same bits, and the
    // partition is the block form of the same scans (exact_partition.hpp).
    template <bool Fast, class T>
    static void sort_step(std::span<T> a, int budget, InterruptPoll& poll) {
        const std::size_t m = a.size();
        if (m <= kSmallRange) {
            InsertionSort{}.sort(a);
            return;
        }
        if constexpr (Fast) {
            if (range_has_unique_order(a.data(), m)) {
                sort_unique(a, budget);
                return;
            }
        }
        if (budget == 0) {
            HeapSort{}.sort(a);
            return;
        }
        const T pivot = sorting::median_of_three(a[0], a[m / 2], a[m - 1]);
        std::size_t k;
        if constexpr (Fast) k = hoare_partition(a.data(), m, pivot);
        else k = partition(a.data(), m, pivot);
        poll(m);
        sort_step<Fast>(a.first(k), budget - 1, poll);
        sort_step<Fast>(a.subspan(k), budget - 1, poll);
    }

    // Hoare partition of a[0..m) around a copy of one of its elements. Returns
    // k in [1, m - 1]: under a strict weak order a[0..k) <= pivot <= a[k..m).
    // The left scan tests less(a[i], pivot), the right scan less(pivot, a[j]).
    // A scan that would leave the sequence stops at its end and k is kept
    // below m. Neither can happen while the relations are consistent, since
    // the pivot's own element, and after a swap the swapped pair, stop the
    // scans first; but Python objects may contradict themselves, and numbers
    // too when another thread writes them during the sort.
    template <class T>
    static std::size_t partition(T* a, std::size_t m, const T& pivot) {
        return hoare_scans(a, m, pivot, ScanStart{0, m}, [](T& x, T& y) { swap_elements(x, y); });
    }

    // The numeric types whose data has a unique ascending order take the same
    // steps with faster means (key_quick_sort.hpp): as any correct sort leaves
    // that one order, the result is the one of sort_step, bit for bit. The
    // pivot is the same median of three, put in order in place; the partition
    // decides whole blocks of comparisons before it moves anything; small
    // parts are insertion sorted on plain comparisons. Every scan also tests
    // its bound, since another thread may write the numbers during the sort.
    template <class T>
    static void numeric_step(T* a, std::size_t m, int budget) {
        quick_sort_by_key(a, m, budget, [](T x) { return x; });
    }
};

}  // namespace tembric::sorting
