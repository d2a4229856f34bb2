// Distribution sort of large arrays whose ascending order is unique bit for
// bit (integers; floats with no NaN and not zeros of both signs).
//
// One pass splits the keys into up to kMaxBuckets buckets of equal width
// between the least and the greatest key of a sample (by value for floats,
// so that a normal distribution spreads over the buckets, by order key
// otherwise), into a second array of n elements. A block of keys at a time
// has its buckets computed by vector instructions; the scalar loop only
// stores each element at its bucket's place in a small cache-resident line
// buffer, whose full lines go to the second array a whole cache line at a
// time (past the caches when that array is large). Each bucket that fits the
// cache is then sorted (by the vector kernels where the CPU runs them) and
// lands back in the array; a larger one is distributed again, a bounded
// number of times. As the order is unique, every correct sort leaves the same
// array, so the result is the one of any other exact sort.
//
// On several threads each thread distributes its share of the array into its
// own places of every bucket; then the buckets are shared out.
//
// Memory: the second array (n elements) and tables whose size does not depend
// on n (about 70 KiB per thread). When the second array cannot be allocated,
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

#include "tembric/sorting/kernels/kernel_types.hpp"

namespace tembric::sorting::distribution {

// Tuning constants: the figures behind each are in bench/RESULTS.md ("The
// distribution pass's constants"). The pass runs only where no vector level
// is active: in front of the kernels it took 1.3-1.5 times their time alone.

// From this many elements the engine distributes first (where it does), and
// each thread of a threaded pass gets at least this many.
inline constexpr std::size_t kMinSize = 100000;

// Buckets of one pass at most: 2^9 line buffers of 64 bytes (32 KiB) and
// their write pointers stay in the 48 KiB L1 data cache.
inline constexpr unsigned kMaxBucketBits = 9;
inline constexpr std::size_t kMaxBuckets = std::size_t{1} << kMaxBucketBits;

// The line buffers are flushed a cache line at a time.
inline constexpr std::size_t kLineBytes = 64;

// A pass aims at buckets of about this size, sorted within the L1/L2 caches;
// fewer buckets than kMaxBuckets when that is enough (smaller buckets and
// leaves measured slower).
inline constexpr std::size_t kBucketBytes = 32 * 1024;

// A bucket larger than this (a quarter of the L2 cache of a core) is
// distributed again, at most kMaxPasses passes in all; after that the bucket
// is sorted as it is. The bound keeps skewed data (a few values far from a
// dense mass, where each pass splits off little) to a few passes.
inline constexpr std::size_t kLeafBytes = 512 * 1024;
inline constexpr int kMaxPasses = 3;

// Elements sampled to choose the split of a pass: the edge buckets take the
// keys outside the sampled range, about 2 / kSample of uniform data.
inline constexpr std::size_t kSample = 1024;

// Elements whose buckets are computed at once, a block that stays in the L1
// cache next to the line buffers (1 KiB of 32-bit keys and 1 KiB of bucket
// numbers).
inline constexpr std::size_t kBlock = 256;

// Passes into a second array of at least this many bytes (twice the L2 cache
// of a core) write whole lines past the caches, where plain stores would
// first read each line from memory.
inline constexpr std::size_t kStreamBytes = 4 * 1024 * 1024;

// Sorts unique-order data ascending on up to `threads` threads (fewer where a
// share would hold less than kMinSize elements). Returns false, and leaves a
// unchanged, when the second array cannot be allocated. Whether the pass runs
// at all is the engine's choice (numeric_sort.hpp).
template <KernelElement T>
bool sort(std::span<T> a, unsigned threads) noexcept;

}  // namespace tembric::sorting::distribution
