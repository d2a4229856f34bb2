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

// Tuning constants. Figures: CPU time of the sorting thread, nanoseconds
// per key, medians of 5-9 runs, one thread, on a 2-core AVX-512 VM (the other
// core busy), random data (integers uniform, floats normal with sigma 1e6).
//
// The pass runs only where no vector level is active. In front of the
// AVX-512 kernels it took 1.3-1.5 times the kernels' time alone, so the
// callers skip it there: int32 1e6 keys 5.35 against 3.68, 1e7 5.76 against
// 4.32, 1e8 9.4 against 6.3; int64 1e6 8.07 against 6.20, 1e7 10.7 against
// 8.1; float32 1e6 5.33 against 3.69, 1e7 6.2 against 4.6; float64 1e6 7.77
// against 5.81, 1e7 10.6 against 7.9 (before this pass split by sampled
// ranges and computed buckets by vector instructions: 6.8-31.4). On two
// threads it took more CPU time in all than the kernels' threaded sort (int32
// 1e7: 7.7 against 5.3 per key of the array). Its parts at int32 1e7:
// the faults of the fresh second array's pages 0.6, sample and count 0.7,
// scatter 1.8, the kernels on buckets of about 20000 keys 2.8, copy back
// 0.35. A scatter loop alone, buckets given, costs 1.2 per key even with
// everything in the L1 cache (1.5-1.9 when streaming to memory), whatever
// the number of buckets (64 to 1024); the kernels spend about 0.2 per key on
// each bit of order they decide, so a pass of 9 bits would have to cost
// under 2 in all.
//
// Without the kernels (buckets sorted by LSD radix passes), floats: float32
// 1e7 10.2 (19.4 with the leading-key-bits split and scalar pass before),
// float64 1e7 20.5 (43.0), float32 1e6 9.3 (14.2), float64 1e6 17.5 (26.9).

// From this many elements the engine distributes first (where it does), and
// each thread of a threaded pass gets at least this many.
inline constexpr std::size_t kMinSize = 100000;

// Buckets of one pass at most: 2^9 line buffers of 64 bytes (32 KiB) and
// their write pointers stay in the 48 KiB L1 data cache. At int32 1e7 with
// the kernels: 8 bits 6.4, 9 bits 6.2, 10 bits 6.5, 11 bits 6.7.
inline constexpr unsigned kMaxBucketBits = 9;
inline constexpr std::size_t kMaxBuckets = std::size_t{1} << kMaxBucketBits;

// The line buffers are flushed a cache line at a time.
inline constexpr std::size_t kLineBytes = 64;

// A pass aims at buckets of about this size, sorted within the L1/L2 caches;
// fewer buckets than kMaxBuckets when that is enough (fewer places to write).
// Smaller leaves measured slower: with buckets of 1-16 KiB and leaves of at
// most 16-64 KiB (a second pass over each cache-resident bucket), int32 1e7
// took 8.3-8.7 against 6.4.
inline constexpr std::size_t kBucketBytes = 32 * 1024;

// A bucket larger than this (a quarter of the L2 cache of a core) is
// distributed again, at most kLevels passes in all; after that the bucket is
// sorted as it is. The bound keeps skewed data (a few values far from a dense
// mass, where each pass splits off little) to a few passes.
inline constexpr std::size_t kLeafBytes = 512 * 1024;
inline constexpr int kLevels = 3;

// Elements sampled to choose the split of a pass: the edge buckets take the
// keys outside the sampled range, about 2 / kSample of uniform data.
inline constexpr std::size_t kSample = 1024;

// Elements whose buckets are computed at once, a block that stays in the L1
// cache next to the line buffers (1 KiB of 32-bit keys and 1 KiB of bucket
// numbers).
inline constexpr std::size_t kBlock = 256;

// Passes into a second array of at least this many bytes (twice the L2 cache
// of a core) write whole lines past the caches: at int32 1e7 6.2 against 9.3
// for plain stores, whose lines are first read from memory. At 1e8 (second
// passes over buckets of 780 KB) streaming those too changed nothing.
inline constexpr std::size_t kStreamBytes = 4 * 1024 * 1024;

// Sorts unique-order data ascending on up to `threads` threads (fewer where a
// share would hold less than kMinSize elements). Returns false, and leaves a
// unchanged, when the second array cannot be allocated. Whether the pass runs
// at all is the engine's choice (numeric_sort.hpp).
template <KernelElement T>
bool sort(std::span<T> a, unsigned threads) noexcept;

}  // namespace tembric::sorting::distribution
