// Introsort's own steps on keyed list records, at the speed of a tuned native
// sort.
//
// Where two keys are equal, introsort's result depends on its steps: which
// record the partitions move past which. Records whose relations compare
// plain numbers (IntKeyRecord, FloatKeyRecord, and the ranks that stand for
// texts) cannot observe the order in which their comparisons are made, only
// their outcomes; so the steps here decide whole blocks of comparisons before
// they move anything, and still make exactly the swaps of introsort's Hoare
// partition, leaving every record where introsort leaves it.
//
// The block partition and the median of three are those of
// sorting/common/block_partition.hpp, which says why the block partition
// swaps what Hoare's scans swap.
//
// Median of three, heapsort past the depth budget and insertion sort for short
// ranges are introsort's own (sorting/algorithms/intro_sort.hpp), on the same records.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "tembric/sorting/algorithms/heap_sort.hpp"
#include "tembric/sorting/algorithms/insertion_sort.hpp"
#include "tembric/sorting/algorithms/intro_sort.hpp"
#include "tembric/sorting/common/block_partition.hpp"

namespace tembric::bindings {

namespace intro_steps {

// Introsort's small range and depth budget: the same constants, so that the
// replay cannot drift from the algorithm it follows.
inline constexpr std::size_t kSmallRange = sorting::IntroSort::kSmallRange;

// Whether every key of a[0..m) equals the key of a[0] (an equivalence: for
// floats a NaN equals nothing), so that no two of them are less either way.
template <class R>
bool all_equal(const R* a, std::size_t m) {
    using Rel = sorting::Relations<R>;
    for (std::size_t i = 1; i < m; ++i)
        if (!Rel::equal(a[0], a[i])) return false;
    return true;
}

// Introsort's steps on a range whose keys are all equal, where every
// comparison is false and the steps depend on the length alone: each
// partition stops both scans at every record, which swaps the records
// pairwise from the ends inwards -- a reversal -- and splits after the middle
// one, (m + 1) / 2; insertion sort moves nothing. Heapsort, past the budget,
// runs as it is: on equal keys it makes two comparisons per record.
template <class R>
void equal_keys_step(R* a, std::size_t m, int budget) {
    while (m > kSmallRange) {
        if (budget == 0) {
            sorting::HeapSort{}.sort(std::span<R>(a, m));
            return;
        }
        --budget;
        std::reverse(a, a + m);
        const std::size_t k = (m + 1) / 2;
        equal_keys_step(a, k, budget);
        a += k;
        m -= k;
    }
}

// Introsort's recursive step; the smaller part by recursion and the larger by
// the loop, both with the budget one level down, which changes nothing but
// the depth of the stack. A range whose first and last keys are equal is
// looked at whole: few distinct keys make long ranges of one key, whose steps
// need no comparison.
template <class R>
void sort_step(R* a, std::size_t m, int budget) {
    using Rel = sorting::Relations<R>;
    while (m > kSmallRange) {
        if (Rel::equal(a[0], a[m - 1]) && all_equal(a, m)) return equal_keys_step(a, m, budget);
        if (budget == 0) {
            sorting::HeapSort{}.sort(std::span<R>(a, m));
            return;
        }
        --budget;
        const std::size_t k = sorting::hoare_partition(a, m, sorting::median_of_three(a[0], a[m / 2], a[m - 1]));
        if (k < m - k) {
            sort_step(a, k, budget);
            a += k;
            m -= k;
        } else {
            sort_step(a + k, m - k, budget);
            m = k;
        }
    }
    sorting::InsertionSort{}.sort(std::span<R>(a, m));
}

}  // namespace intro_steps

// Sorts a exactly as IntroSort{}.sort(a) does. For records whose relations
// compare numbers without Python.
template <class R>
void intro_sort_records(std::span<R> a) {
    if (a.empty()) return;
    intro_steps::sort_step(a.data(), a.size(), sorting::IntroSort::depth_budget(a.size()));
}

}  // namespace tembric::bindings
