// The numeric engine: the one place that chooses how an array of one of the
// six kernel element types whose ascending order is unique bit for bit
// (integers; floats with no NaN and not zeros of both signs) is sorted: left
// as it is when in order, reversed when non-increasing, else the vector
// kernels (on several threads when large), or, where the CPU runs none, a
// distribution pass for large arrays and LSD radix passes for mid-sized ones.
// As every correct sort of such data leaves the same array, each of these
// gives exactly what the plain steps of any table algorithm give.
//
// Callers hand over what they already know of the array (its order scan), so
// that it is read once before it is sorted: the automatic selection
// (core/selection.hpp), the front door's rows (front/row_sorts.hpp), the
// buckets of the distribution pass. Table entries stay algorithms: they call
// none of this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tembric/sorting/kernels/vector_sort.hpp"

namespace tembric::sorting::engine {

// Without the kernels, unique-order arrays of this many elements and more
// that the distribution pass does not take are sorted by LSD radix passes over
// their order keys; smaller ones are left to the caller's plain sort. The
// figures behind both sizes are in bench/RESULTS.md ("The engine without
// kernels").
template <class T>
inline constexpr std::size_t kUniqueOrderRadixMinSize = sizeof(T) == 4 ? 512 : 2048;

// Without the kernels, integers on one thread are distributed from this many
// bytes on; below, the LSD radix passes are faster (bench/RESULTS.md, "The
// engine without kernels").
inline constexpr std::size_t kPlainIntegerDistributionMinBytes = 13 * 1024 * 1024;

// Without the kernels, buckets of the distribution pass of more than this many
// elements are sorted by radix passes in the cache, smaller ones by the
// numeric quicksort.
inline constexpr std::size_t kSmallBucket = 256;

// The threads a sort of n elements may use: thread_count() from
// parallel::kParallelMinSize elements on, else 1.
unsigned threads_for(std::size_t n) noexcept;

// Sorts unique-order data ascending on up to `threads` threads: the vector
// kernels where the CPU runs them; else large arrays by the distribution pass
// and mid-sized ones by LSD radix passes. Returns false, and leaves a
// unchanged, when none of these runs (a short array on a CPU without the
// kernels, or memory short for the second array there).
template <KernelElement T>
bool sort_unique(std::span<T> a, unsigned threads) noexcept;

// sort_unique for data whose order scan is `scan`: data in order stays, and
// non-increasing data is reversed (its equal elements have the same bits).
// Returns false, having changed nothing, where sort_unique would.
template <KernelElement T>
bool sort_unique_order(std::span<T> a, const OrderScan& scan, unsigned threads) noexcept {
    const std::size_t n = a.size();
    if (n < 2 || scan.ordered == n - 1) return true;
    if (scan.descending == n - 1) {
        std::reverse(a.begin(), a.end());
        return true;
    }
    return sort_unique(a, threads);
}

// Sorts a bucket data[0, n) of unique-order data on this thread, the bucket
// being small enough for the caches: the vector kernels, else LSD radix passes
// over its order keys (scratch, n elements, serves as their second array), or
// the numeric quicksort when the bucket is small.
template <KernelElement T>
void sort_bucket(T* data, T* scratch, std::size_t n) noexcept;

}  // namespace tembric::sorting::engine
