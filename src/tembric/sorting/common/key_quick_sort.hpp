// Quicksort by a key with a strict total order: the faster means that
// introsort takes on numbers with a unique ascending order, and that the list
// sorts take on keyed records. The steps are introsort's family (a median of
// three pivot, a Hoare partition, insertion sort for short ranges, heapsort
// once the depth budget is spent); as the keys' order is unique whenever they
// are distinct, any correct sort leaves the same arrangement of distinct keys.
//
// The partition decides whole blocks of comparisons before it moves anything
// (block_partition.hpp).
//
// Memory safety does not depend on the keys read: the elements may be numbers
// another thread writes during the sort, so no scan trusts an element to stop
// it. Every scan also tests its bound, the split stays in [1, m - 1] and the
// recursion has a depth budget; these tests are predictable branches that
// never trigger under a consistent order, so the steps stay the same. The
// result may be unsorted when the keys change meanwhile, never out of bounds.
// Only keys that cannot change (Keys::Fixed: records that are a call's own
// copy) let insertion sort stop at the element before its range instead.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

#include "block_partition.hpp"

namespace tembric::sorting {

// Ranges of at most this many elements are insertion sorted, where
// partitioning costs more than it saves.
inline constexpr std::size_t kKeySortSmallRange = 32;

// Whether the keys may change during the sort: numbers that another thread
// may write do, the keyed records that are a call's own copy do not.
enum class Keys { MayChange, Fixed };

// Insertion sort of a[0..m) by key. Unguarded, its scans stop at a[-1] alone,
// which must exist with a key no greater than any of a[0..m) and keep it:
// only for fixed keys, where it saves a bound test per step.
template <bool Guarded = true, class T, class Key>
void insertion_sort_by_key(T* a, std::size_t m, Key key) {
    for (T* i = a + 1; i < a + m; ++i) {
        const T v = *i;
        const auto kv = key(v);
        if (!(kv < key(i[-1]))) continue;
        T* j = i;
        do {
            *j = j[-1];
            --j;
        } while ((!Guarded || j != a) && kv < key(j[-1]));
        *j = v;
    }
}

// Hoare partition of a[1..m - 1) around pivot by key, given m >= 3 and
// key(a[0]) <= pivot <= key(a[m - 1]). Returns p in [1, m - 1] with the keys
// of a[0..p) <= pivot <= the keys of a[p..m) (should the keys hold still):
// the block phase (block_partition.hpp), then Hoare's scans.
template <class T, class K, class Key>
std::size_t block_partition_by_key(T* a, std::size_t m, const K pivot, Key key) {
    const ScanStart start = block_partition(
        a, 1, m - 1, [&](const T& x) { return !(key(x) < pivot); }, [&](const T& x) { return !(pivot < key(x)); });
    // a[l - 1] <= pivot <= a[r] stop the scans inside; the bounds keep them in
    // a[0..m - 1) and p in [1, m - 1] should the keys change meanwhile.
    std::size_t i = start.i;
    std::size_t j = start.j;
    for (;;) {
        while (i + 1 < m && key(a[i]) < pivot) ++i;
        --j;
        while (j > 0 && pivot < key(a[j])) --j;
        if (i >= j) break;
        std::swap(a[i], a[j]);
        ++i;
    }
    return j + 1;
}

namespace detail {

// The steps of quick_sort_by_key; Guarded tells whether the range may be
// the leftmost, or its keys may change, so that insertion sort tests its bound.
template <Keys Stability, bool Guarded, class T, class Key>
void quick_sort_by_key_step(T* a, std::size_t n, int budget, Key key) {
    constexpr bool kRightGuarded = Stability == Keys::MayChange;
    while (n > kKeySortSmallRange) {
        if (budget-- == 0) {
            const auto less = [key](const T& x, const T& y) { return key(x) < key(y); };
            std::make_heap(a, a + n, less);
            std::sort_heap(a, a + n, less);
            return;
        }
        T& x = a[0];
        T& y = a[n / 2];
        T& z = a[n - 1];
        if (key(y) < key(x)) std::swap(x, y);
        if (key(z) < key(y)) std::swap(y, z);
        if (key(y) < key(x)) std::swap(x, y);
        const std::size_t p = block_partition_by_key(a, n, key(y), key);
        if (p < n - p) {
            quick_sort_by_key_step<Stability, Guarded>(a, p, budget, key);
            return quick_sort_by_key_step<Stability, kRightGuarded>(a + p, n - p, budget, key);
        }
        quick_sort_by_key_step<Stability, kRightGuarded>(a + p, n - p, budget, key);
        n = p;
    }
    insertion_sort_by_key<Guarded>(a, n, key);
}

}  // namespace detail

// Sorts a[0..n) ascending by key, not stably, with depth budget budget: the
// median of a[0], a[n / 2] and a[n - 1], put in order in place so that they
// bound the partition's scans; the smaller part by recursion and the larger by
// the loop or a tail call, so that the stack stays shallow whatever the budget.
template <Keys Stability = Keys::MayChange, class T, class Key>
void quick_sort_by_key(T* a, std::size_t n, int budget, Key key) {
    detail::quick_sort_by_key_step<Stability, true>(a, n, budget, key);
}

// The same with introsort's depth budget: twice the significant bits of n.
template <Keys Stability = Keys::MayChange, class T, class Key>
void quick_sort_by_key(T* a, std::size_t n, Key key) {
    if (n > 1) quick_sort_by_key<Stability>(a, n, 2 * static_cast<int>(std::bit_width(n)), key);
}

}  // namespace tembric::sorting
