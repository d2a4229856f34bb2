// The pieces of Hoare's partition that the key quicksort (key_quick_sort.hpp),
// the replay of introsort on list records (bindings/list_intro_sort.hpp) and
// introsort itself (its plain scans) share: introsort's median of three,
// Hoare's scans, and the block phase that makes exactly the swaps of Hoare's
// scans while deciding whole blocks of comparisons before it moves anything.
//
// Why the block phase swaps what Hoare's scans swap: the left scan stops at
// the elements not less than the pivot, the right scan at those the pivot is
// not less than, and the k-th stop of one is swapped with the k-th stop of
// the other until they cross. A swap only changes positions that both scans
// have passed, so the stops are those of the sequence as it was before the
// partition, and a block of each end can record its stops (their offsets,
// with no branch on the outcome) and swap them pairwise while the two blocks
// lie apart. Near the crossing point Hoare's scans take over from the first
// stop not yet used, exactly where they would be.
#pragma once

#include <cstddef>
#include <utility>

#include "elements.hpp"

namespace tembric::sorting {

// Elements compared per block: the outcomes of a block fit in byte offsets
// and both blocks stay in the L1 cache.
inline constexpr std::size_t kPartitionBlock = 64;

// Introsort's pivot: max(min(x, y), min(max(x, y), z)) with max(u, v) =
// u < v ? v : u and min(u, v) = v < u ? v : u, tested in the order x < y,
// z < max(x, y), y < x, min(x, y) < min(max(x, y), z). Ties yield the first
// argument.
template <class T>
[[gnu::always_inline]] inline T median_of_three(const T& x, const T& y, const T& z) {
    using R = Relations<T>;
    const T& max_xy = R::less(x, y) ? y : x;
    const T& upper = R::less(z, max_xy) ? z : max_xy;
    const T& min_xy = R::less(y, x) ? y : x;
    return R::less(min_xy, upper) ? upper : min_xy;
}

// Where Hoare's scans take over after the block phase: the left scan tests
// a[i] first, the right scan a[j - 1].
struct ScanStart {
    std::size_t i;
    std::size_t j;
};

// The block phase of Hoare's partition of a[l..r), the scans having passed
// a[..l) and a[r..): while two blocks fit, each end records the offsets its
// scan would stop at (left: stops_left(x), x not less than the pivot; right:
// stops_right(x), the pivot not less than x) and the recorded pairs are
// swapped; a block is left once all its offsets are used. Returns where the
// scans go on: at the first stop not yet swapped on each side.
template <class T, class StopsLeft, class StopsRight>
[[gnu::always_inline]] inline ScanStart block_partition(T* a, std::size_t l, std::size_t r, StopsLeft stops_left,
                                                         StopsRight stops_right) {
    unsigned char offsets_l[kPartitionBlock];
    unsigned char offsets_r[kPartitionBlock];
    std::size_t num_l = 0, num_r = 0, start_l = 0, start_r = 0;
    while (r - l >= 2 * kPartitionBlock) {
        if (num_l == 0) {
            start_l = 0;
            for (std::size_t i = 0; i < kPartitionBlock; ++i) {
                offsets_l[num_l] = static_cast<unsigned char>(i);
                num_l += stops_left(a[l + i]) ? 1 : 0;
            }
        }
        if (num_r == 0) {
            start_r = 0;
            for (std::size_t i = 0; i < kPartitionBlock; ++i) {
                offsets_r[num_r] = static_cast<unsigned char>(i);
                num_r += stops_right(a[r - 1 - i]) ? 1 : 0;
            }
        }
        const std::size_t num = num_l < num_r ? num_l : num_r;
        for (std::size_t q = 0; q < num; ++q)
            std::swap(a[l + offsets_l[start_l + q]], a[r - 1 - offsets_r[start_r + q]]);
        num_l -= num;
        num_r -= num;
        start_l += num;
        start_r += num;
        if (num_l == 0) l += kPartitionBlock;
        if (num_r == 0) r -= kPartitionBlock;
    }
    return {num_l != 0 ? l + offsets_l[start_l] : l, num_r != 0 ? r - offsets_r[start_r] : r};
}

// Hoare's scans of a[0..m) (m >= 2) around `pivot`, from the first stops not
// yet swapped on each side (start: {0, m} for the plain partition), with
// swap(x, y) exchanging two elements. Every scan tests its bound, so that
// relations that contradict themselves (Python objects, or numbers another
// thread writes meanwhile) cannot take it out of the range. Returns the
// length of the first part, kept in [1, m - 1].
template <class T, class Swap>
[[gnu::always_inline]] inline std::size_t hoare_scans(T* a, std::size_t m, const T& pivot, ScanStart start,
                                                      Swap swap) {
    using R = Relations<T>;
    std::size_t i = start.i;  // next position the left scan tests
    std::size_t j = start.j;  // one past where the right scan goes on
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
        swap(a[i], a[j]);
        ++i;
    }
    if (j + 1 == m) return m - 1;
    return j + 1;
}

// Introsort's Hoare partition of a[0..m) (m >= 2) around a copy `pivot`,
// the swaps and the split of the plain scans: the block phase, then Hoare's
// scans from the first stop not yet swapped on each side. Returns the length
// of the first part, kept in [1, m - 1].
template <class T>
std::size_t hoare_partition(T* a, std::size_t m, const T pivot) {
    using R = Relations<T>;
    const ScanStart start = block_partition(
        a, 0, m, [&pivot](const T& x) { return !R::less(x, pivot); }, [&pivot](const T& x) { return !R::less(pivot, x); });
    return hoare_scans(a, m, pivot, start, [](T& x, T& y) { std::swap(x, y); });
}

}  // namespace tembric::sorting
