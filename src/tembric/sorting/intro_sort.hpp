// Introsort: quicksort with a median-of-three pivot and a Hoare partition,
// insertion sort for small sub-sequences and heapsort once a sub-sequence's
// depth budget is spent. Not stable; in place; no allocation.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "algorithm.hpp"
#include "heap_sort.hpp"
#include "insertion_sort.hpp"
#include "order_scan.hpp"
#include "vector_sort.hpp"

namespace tembric::sorting {

struct IntroSort {
    static constexpr std::string_view name = "introsort";
    static constexpr std::string_view type_name = "IntroSort";
    static constexpr bool is_stable = false;
    static constexpr bool integral_only = false;

    template <SortElement T>
    void sort(std::span<T> a) const {
        const std::size_t n = a.size();
        if (n == 0) return;
        // Twice the number of significant bits of n: 12 for 33, 40 for 10^6.
        const int budget = 2 * static_cast<int>(std::bit_width(n));
        if constexpr (std::is_arithmetic_v<T>) {
            if (has_unique_order(std::span<const T>(a))) {
                // The same family with vector instructions: partitions,
                // sampled pivots, sorting networks, heapsort past the budget.
                if (vector::available()) vector::sort(a);
                else numeric_step(a.data(), n, budget);
                return;
            }
        }
        sort_step(a, budget);
    }

private:
    // Sub-sequences of at most this many elements go to insertion sort, where
    // partitioning costs more than it saves.
    static constexpr std::size_t kSmallRange = 32;

    // Sorts a with depth budget budget: insertion sort when small, heapsort
    // when the budget is spent, otherwise partition and recurse into both
    // parts, the first part first.
    template <class T>
    static void sort_step(std::span<T> a, int budget) {
        const std::size_t m = a.size();
        if (m <= kSmallRange) {
            InsertionSort{}.sort(a);
            return;
        }
        if (budget == 0) {
            HeapSort{}.sort(a);
            return;
        }
        const T pivot = median_of_three(a[0], a[m / 2], a[m - 1]);
        const std::size_t k = partition(a.data(), m, pivot);
        sort_step(a.first(k), budget - 1);
        sort_step(a.subspan(k), budget - 1);
    }

    // max(min(x, y), min(max(x, y), z)) with max(u, v) = u < v ? v : u and
    // min(u, v) = v < u ? v : u, tested in the order x < y, z < max(x, y),
    // y < x, min(x, y) < min(max(x, y), z). Ties yield the first argument.
    template <class T>
    static T median_of_three(const T& x, const T& y, const T& z) {
        using R = Relations<T>;
        const T& max_xy = R::less(x, y) ? y : x;
        const T& upper = R::less(z, max_xy) ? z : max_xy;
        const T& min_xy = R::less(y, x) ? y : x;
        return R::less(min_xy, upper) ? upper : min_xy;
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
        using R = Relations<T>;
        std::size_t i = 0;  // next position the left scan tests
        std::size_t j = m;  // last position the right scan stopped at
        for (;;) {
            while (R::less(a[i], pivot)) {
                ++i;
                if (i == m) break;
            }
            --j;
            while (R::less(pivot, a[j])) {
                if (j == 0) break;
                --j;
            }
            if (i >= j) break;
            swap_elements(a[i], a[j]);
            ++i;
        }
        if (j + 1 == m) return m - 1;
        return j + 1;
    }

    // The numeric types whose data has a unique ascending order take the same
    // steps with faster means: as any correct sort leaves that one order, the
    // result is the one of sort_step, bit for bit. The pivot is the same median
    // of three, but x, y and z are put in order in place, so that a[0] <= pivot
    // <= a[m - 1] bound the scans; the partition decides whole blocks of
    // comparisons before it moves anything; and small parts are insertion
    // sorted on plain comparisons.
    //
    // Every scan whose stop depends on values also tests its bound: another
    // thread may write the numbers during the sort, and then no element is
    // sure to stop it. The bound tests are predictable branches that never
    // trigger under a consistent order, so the steps stay the same.
    template <class T>
    static void numeric_step(T* a, std::size_t m, int budget) {
        if (m <= kSmallRange) {
            insertion_sort(a, m);
            return;
        }
        if (budget == 0) {
            HeapSort{}.sort(std::span<T>(a, m));
            return;
        }
        T& x = a[0];
        T& y = a[m / 2];
        T& z = a[m - 1];
        if (y < x) std::swap(x, y);
        if (z < y) std::swap(y, z);
        if (y < x) std::swap(x, y);
        const std::size_t k = block_partition(a, m, T{y});
        numeric_step(a, k, budget - 1);
        numeric_step(a + k, m - k, budget - 1);
    }

    // Insertion sort of a[0..m) under a strict total order.
    template <class T>
    static void insertion_sort(T* a, std::size_t m) {
        for (T* i = a + 1; i < a + m; ++i) {
            const T v = *i;
            if (!(v < i[-1])) continue;
            T* j = i;
            do {
                *j = j[-1];
                --j;
            } while (j != a && v < j[-1]);
            *j = v;
        }
    }

    // Elements compared per block of the partition: the outcomes of a block
    // fit in byte offsets and the block stays in the L1 cache.
    static constexpr std::size_t kBlock = 64;

    // Hoare partition of a[1..m - 1) around pivot under a strict total order,
    // given a[0] <= pivot <= a[m - 1]. Returns k in [1, m - 1] with
    // a[0..k) <= pivot <= a[k..m). While two blocks fit, a block at each end
    // records the offsets of the elements its scan would stop at (left: not
    // less than the pivot; right: not greater) with no branch on the outcome,
    // then the recorded pairs are swapped; a block is left once all its
    // offsets are used. The rest is partitioned by Hoare's scans.
    template <class T>
    static std::size_t block_partition(T* a, std::size_t m, const T pivot) {
        std::size_t l = 1;      // a[0..l) <= pivot
        std::size_t r = m - 1;  // a[r..m) >= pivot
        unsigned char offsets_l[kBlock];
        unsigned char offsets_r[kBlock];
        std::size_t num_l = 0, num_r = 0, start_l = 0, start_r = 0;
        while (r - l >= 2 * kBlock) {
            if (num_l == 0) {
                start_l = 0;
                for (std::size_t i = 0; i < kBlock; ++i) {
                    offsets_l[num_l] = static_cast<unsigned char>(i);
                    num_l += !(a[l + i] < pivot);
                }
            }
            if (num_r == 0) {
                start_r = 0;
                for (std::size_t i = 0; i < kBlock; ++i) {
                    offsets_r[num_r] = static_cast<unsigned char>(i);
                    num_r += !(pivot < a[r - 1 - i]);
                }
            }
            const std::size_t num = std::min(num_l, num_r);
            for (std::size_t k = 0; k < num; ++k)
                std::swap(a[l + offsets_l[start_l + k]], a[r - 1 - offsets_r[start_r + k]]);
            num_l -= num;
            num_r -= num;
            start_l += num;
            start_r += num;
            if (num_l == 0) l += kBlock;
            if (num_r == 0) r -= kBlock;
        }
        // a[l - 1] <= pivot <= a[r] stop the scans inside; the bounds keep them
        // in a[0..m - 1) and k in [1, m - 1] should the values change meanwhile.
        std::size_t i = l;
        std::size_t j = r;
        for (;;) {
            while (i + 1 < m && a[i] < pivot) ++i;
            --j;
            while (j > 0 && pivot < a[j]) --j;
            if (i >= j) break;
            std::swap(a[i], a[j]);
            ++i;
        }
        return j + 1;
    }
};

}  // namespace tembric::sorting
