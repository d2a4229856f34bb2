// The distribution pass, second phase: the buckets of a block of keys
// (compiled once per vector level), the tables of one thread, and the counts
// of the buckets. Included by distribution_sort.cpp alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "split.hpp"
#include "tembric/sorting/kernels/vector_sort.hpp"

namespace tembric::sorting::distribution::detail {

// out[i] = the bucket of x[i], i < m, and copy[i] = x[i] when copy is not
// null: each x[i] read once for both. Built once per instruction set below;
// written as plain loops over one block, without calls, for the compiler to
// turn into vector instructions.
template <class T>
[[gnu::always_inline]] inline void indices_body(const T* x, std::size_t m, const Split<T>& s, std::uint32_t* out,
                                                T* copy) noexcept {
    if (copy != nullptr) {
        for (std::size_t i = 0; i < m; ++i) {
            const T v = x[i];
            copy[i] = v;
            out[i] = bucket_of(v, s);
        }
    } else {
        for (std::size_t i = 0; i < m; ++i) out[i] = bucket_of(x[i], s);
    }
}

// indices_body, one copy per vector level (compiled for its instruction
// sets), the one of the level the vector kernels use taken at run time (the
// same buckets either way).
template <class T>
using IndicesFn = void (*)(const T*, std::size_t, const Split<T>&, std::uint32_t*, T*) noexcept;

template <class T>
void indices_plain(const T* x, std::size_t m, const Split<T>& s, std::uint32_t* out, T* copy) noexcept {
    indices_body(x, m, s, out, copy);
}

#define TEMBRIC_INDICES_AT_LEVEL(name, isa)                                                             \
    template <class T>                                                                                  \
    __attribute__((target(isa))) void indices_##name(const T* x, std::size_t m, const Split<T>& s,      \
                                                     std::uint32_t* out, T* copy) noexcept {            \
        indices_body(x, m, s, out, copy);                                                               \
    }
TEMBRIC_VECTOR_LEVELS(TEMBRIC_INDICES_AT_LEVEL)
#undef TEMBRIC_INDICES_AT_LEVEL

// The copies by level (vector::kLevels).
#define TEMBRIC_INDICES_ENTRY(name, target) &indices_##name<T>,
template <class T>
constexpr IndicesFn<T> kIndicesAt[] = {&indices_plain<T>, TEMBRIC_VECTOR_LEVELS(TEMBRIC_INDICES_ENTRY)};
#undef TEMBRIC_INDICES_ENTRY

template <class T>
IndicesFn<T> indices_for_cpu() noexcept {
    return kIndicesAt<T>[static_cast<std::size_t>(vector::level())];
}

// The tables of one thread: its line buffers, the counts and places of the
// levels in progress, one block of elements and their buckets. Their size
// does not depend on n.
template <class T>
struct Workspace {
    static constexpr std::size_t kLine = kLineBytes / sizeof(T);  // elements of a line

    alignas(kLineBytes) T lines[kMaxBuckets * kLine];
    alignas(kLineBytes) T block[kBlock];
    alignas(kLineBytes) std::uint32_t indices[kBlock];
    std::size_t next[kMaxBuckets];
    T* put[kMaxBuckets];
    std::size_t odd[kMaxBuckets];
    // Per pass in progress: where each bucket starts, and n after the last one.
    std::size_t starts[kMaxPasses][kMaxBuckets + 1];
    // The threaded pass: this thread's counts and places of the first level.
    std::size_t share_counts[kMaxBuckets];
    std::size_t share_starts[kMaxBuckets];
    IndicesFn<T> indices_of = indices_for_cpu<T>();
};

// counts[b] = how many of a[0, n) fall in bucket b. Even and odd positions
// are counted in two tables, so that runs of one bucket (few distinct values)
// do not make every increment wait for the one before.
template <class T>
void count_buckets(const T* a, std::size_t n, const Split<T>& split, std::size_t* counts, Workspace<T>& ws) noexcept {
    std::fill_n(counts, split.buckets, 0);
    std::fill_n(ws.odd, split.buckets, 0);
    std::uint32_t* const idx = ws.indices;
    for (std::size_t i = 0; i < n; i += kBlock) {
        const std::size_t m = std::min(kBlock, n - i);
        ws.indices_of(a + i, m, split, idx, nullptr);
        std::size_t j = 0;
        for (; j + 2 <= m; j += 2) {
            ++counts[idx[j]];
            ++ws.odd[idx[j + 1]];
        }
        if (j < m) ++counts[idx[j]];
    }
    for (std::size_t b = 0; b < split.buckets; ++b) counts[b] += ws.odd[b];
}

}  // namespace tembric::sorting::distribution::detail
