// Distribution sort of large arrays whose ascending order is unique bit for
// bit (integers; floats with no NaN and not zeros of both signs).
//
// One pass splits the keys into up to kMaxBuckets buckets by the leading bits
// of their order key below the bits that the least and the greatest key
// share, into a second array of n elements, writing through small
// cache-resident line buffers that are flushed a whole cache line at a time.
// Each bucket that fits the cache is then sorted (by the vector kernels where
// the CPU runs them) and lands back in the array; a larger one is distributed
// again, a bounded number of times. As the order is unique, every correct sort
// leaves the same array, so the result is the one of any other exact sort.
//
// On several threads each thread distributes its share of the array into its
// own places of every bucket; then the buckets are shared out.
//
// Memory: the second array (n elements) and tables whose size does not depend
// on n (about 200 KiB per thread). When the second array cannot be allocated,
// sort() returns false and the array is left as it was.
//
// Another thread may write the array meanwhile: every element is read once
// when its bucket is computed and written, buckets are clamped to the table,
// every write is bounded by the array, and a pass whose elements no longer
// match its counts is abandoned (the array, untouched by it, is then sorted in
// place by the kernels). The result is then not specified, but no access
// leaves the array or the call's buffers and the sort ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tembric::sorting::distribution {

// Tuning constants (measurements in bench/RESULTS.md, "Distribution pass").
// The pass runs only where no vector level is active: in front of the AVX2
// kernels, as built, it took 1.4-2.1 times NumPy's time at 1e6 and 1e7
// elements against 0.8-1.0 for the kernels alone, so the callers skip it
// there. The choice of bucket sort was measured without the kernels;
// kMinSize, the bucket sizes and kLevels are estimates from the cache sizes.

// From this many elements the automatic path distributes first, and each
// thread of a threaded pass gets at least this many.
inline constexpr std::size_t kMinSize = 100000;

// Buckets of one pass at most: 2^11 line buffers of 64 bytes (128 KiB) stay in
// the L2 cache next to the bucket being sorted.
inline constexpr unsigned kMaxBucketBits = 9;
inline constexpr std::size_t kMaxBuckets = std::size_t{1} << kMaxBucketBits;

// The line buffers are flushed a cache line at a time.
inline constexpr std::size_t kLineBytes = 64;

// A pass aims at buckets of about this size, sorted within the L1/L2 caches;
// fewer buckets than kMaxBuckets when that is enough (fewer places to write).
inline constexpr std::size_t kBucketBytes = 32 * 1024;

// A bucket larger than this (half the L2 cache of a core) is distributed
// again, at most kLevels passes in all; after that the bucket is sorted as it
// is. The bound keeps skewed data (a few values far from a dense mass, where
// each pass splits off little) to a few passes.
inline constexpr std::size_t kLeafBytes = 512 * 1024;
inline constexpr int kLevels = 3;

// Without the vector kernels, buckets of more than this many elements are
// sorted by radix passes in the cache, smaller ones by the numeric quicksort.
inline constexpr std::size_t kSmallBucket = 256;

// Elements sampled to choose the split of a pass.
inline constexpr std::size_t kSample = 1024;

// Elements whose buckets are computed at once, a block that stays in the L1
// cache, before the scalar loop places them.
inline constexpr std::size_t kBlock = 256;

// Passes into a second array of at least this many bytes write whole lines
// past the caches (the array does not fit them).
inline constexpr std::size_t kStreamBytes = 4 * 1024 * 1024;

// Threads of one sort at most.
inline constexpr unsigned kMaxThreads = 17;

// Sorts unique-order data ascending on up to `threads` threads (fewer where a
// share would hold less than kMinSize elements). Returns false, and leaves a
// unchanged, when the second array cannot be allocated, or for integers on
// one thread of a CPU without the vector kernels (where the radix sort of the
// automatic choice is as fast).
bool sort(std::span<std::int32_t> a, unsigned threads) noexcept;
bool sort(std::span<std::uint32_t> a, unsigned threads) noexcept;
bool sort(std::span<std::int64_t> a, unsigned threads) noexcept;
bool sort(std::span<std::uint64_t> a, unsigned threads) noexcept;
bool sort(std::span<float> a, unsigned threads) noexcept;
bool sort(std::span<double> a, unsigned threads) noexcept;

}  // namespace tembric::sorting::distribution
