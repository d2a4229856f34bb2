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
// Why the block partition swaps what Hoare's scans swap: the left scan stops
// at the elements not less than the pivot, the right scan at those the pivot
// is not less than, and the k-th stop of one is swapped with the k-th stop of
// the other until they cross. A swap only changes positions that both scans
// have passed, so the stops are those of the sequence as it was before the
// partition, and a block of each end can record its stops (their offsets,
// with no branch on the outcome) and swap them pairwise while the two blocks
// lie apart. Near the crossing point Hoare's scans take over from the first
// stop not yet used, exactly where they would be.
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

namespace tembric::bindings {

namespace intro_steps {

// Introsort's small range and depth budget: the same constants, so that the
// replay cannot drift from the algorithm it follows.
inline constexpr std::size_t kSmallRange = sorting::IntroSort::kSmallRange;

// Records compared per block: the offsets fit in bytes and both blocks' records
// stay in the L1 cache.
inline constexpr std::size_t kBlock = 64;

// Introsort's pivot: max(min(x, y), min(max(x, y), z)), ties to the first
// argument, from the four less-than tests in introsort's order.
template <class R>
[[gnu::always_inline]] inline R median_of_three(const R& x, const R& y, const R& z) {
    using Rel = sorting::Relations<R>;
    const R& max_xy = Rel::less(x, y) ? y : x;
    const R& upper = Rel::less(z, max_xy) ? z : max_xy;
    const R& min_xy = Rel::less(y, x) ? y : x;
    return Rel::less(min_xy, upper) ? upper : min_xy;
}

// Introsort's Hoare partition of a[0..m) around pivot (see the header
// comment); returns the length of the first part, as introsort's does.
template <class R>
std::size_t partition(R* a, std::size_t m, const R pivot) {
    using Rel = sorting::Relations<R>;
    std::size_t l = 0;  // a[0..l) and a[r..m) are passed by the scans
    std::size_t r = m;
    unsigned char offsets_l[kBlock];
    unsigned char offsets_r[kBlock];
    std::size_t num_l = 0, num_r = 0, start_l = 0, start_r = 0;
    while (r - l >= 2 * kBlock) {
        if (num_l == 0) {
            start_l = 0;
            for (std::size_t i = 0; i < kBlock; ++i) {
                offsets_l[num_l] = static_cast<unsigned char>(i);
                num_l += !Rel::less(a[l + i], pivot);
            }
        }
        if (num_r == 0) {
            start_r = 0;
            for (std::size_t i = 0; i < kBlock; ++i) {
                offsets_r[num_r] = static_cast<unsigned char>(i);
                num_r += !Rel::less(pivot, a[r - 1 - i]);
            }
        }
        const std::size_t num = num_l < num_r ? num_l : num_r;
        for (std::size_t q = 0; q < num; ++q)
            std::swap(a[l + offsets_l[start_l + q]], a[r - 1 - offsets_r[start_r + q]]);
        num_l -= num;
        num_r -= num;
        start_l += num;
        start_r += num;
        if (num_l == 0) l += kBlock;
        if (num_r == 0) r -= kBlock;
    }
    // Hoare's scans from the first stop not yet swapped on each side, with
    // introsort's bound tests.
    std::size_t i = num_l != 0 ? l + offsets_l[start_l] : l;
    std::size_t j = num_r != 0 ? r - offsets_r[start_r] : r;
    for (;;) {
        while (Rel::less(a[i], pivot)) {
            ++i;
            if (i == m) break;
        }
        --j;
        while (Rel::less(pivot, a[j])) {
            if (j == 0) break;
            --j;
        }
        if (i >= j) break;
        std::swap(a[i], a[j]);
        ++i;
    }
    if (j + 1 == m) return m - 1;
    return j + 1;
}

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
        const std::size_t k = partition(a, m, median_of_three(a[0], a[m / 2], a[m - 1]));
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
