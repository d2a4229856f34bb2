// The distribution pass, third phase: each key written to its bucket's place
// in the second array through cache-line buffers. Included by
// distribution_sort.cpp alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "classify.hpp"

namespace tembric::sorting::distribution::detail {

// Places in the second array are counted from its element `offset` below the
// first: the place p of an element lies in line slot (p + offset) % kLine, so
// that whole lines are whole aligned cache lines of the array.
template <class T>
std::size_t line_offset(const T* dst) noexcept {
    return (reinterpret_cast<std::uintptr_t>(dst) / sizeof(T)) % Workspace<T>::kLine;
}

// Writes one whole line to its aligned cache line: past the caches when
// streaming (the line will not be read before the pass ends).
template <class T>
inline void store_line(T* dst, const T* line, [[maybe_unused]] bool streaming) noexcept {
#if defined(__SSE2__)
    if (streaming) {
        auto* d = reinterpret_cast<__m128i*>(dst);
        const auto* s = reinterpret_cast<const __m128i*>(line);
        static_assert(kLineBytes == 4 * sizeof(__m128i));
        _mm_stream_si128(d, _mm_load_si128(s));
        _mm_stream_si128(d + 1, _mm_load_si128(s + 1));
        _mm_stream_si128(d + 2, _mm_load_si128(s + 2));
        _mm_stream_si128(d + 3, _mm_load_si128(s + 3));
        return;
    }
#endif
    std::memcpy(dst, line, kLineBytes);
}

// Copies the elements of a line buffer that belong at places [first, last]
// of dst (first: the first place of the bucket, or of this thread's share of
// it; both counted with the offset o, see line_offset). Nothing is written
// past dst[n - 1].
template <class T>
inline void flush_line(T* dst, std::size_t n, std::size_t o, const T* line, std::size_t first, std::size_t last,
                       bool streaming) noexcept {
    constexpr std::size_t kLine = Workspace<T>::kLine;
    const std::size_t line_start = last - last % kLine;
    const std::size_t lo = std::max(line_start, first);
    const std::size_t hi = std::min(last + 1, n + o);
    if (lo >= hi) return;
    if (hi - lo == kLine) store_line(dst + (lo - o), line, streaming);  // a whole line
    else std::memcpy(dst + (lo - o), line + lo % kLine, (hi - lo) * sizeof(T));
}

// Writes each element of src[0, m) to dst at the next place of its bucket,
// starting at starts[b], through the line buffers. Returns true when every
// bucket b ended exactly at ends[b]; false when elements no longer matched
// their counts (another thread wrote them), in which case no write left
// dst[0, n) but places there may be left unwritten. Each element is read once,
// into a block from which both its bucket and what is written are taken.
//
// Per element the loop only stores it at its bucket's write pointer into the
// line buffer and moves the pointer on; where the line is full (the pointer
// reaches a cache line boundary, the buffers being aligned), the line goes to
// dst and the pointer back to its start.
template <class T>
bool scatter(const T* src, std::size_t m, T* dst, std::size_t n, const Split<T>& split, const std::size_t* starts,
             const std::size_t* ends, Workspace<T>& ws) noexcept {
    constexpr std::size_t kLine = Workspace<T>::kLine;
    // Streamed lines must be aligned cache lines: only where dst is aligned to
    // its elements (the module's arrays always are), else lines are copied.
    const bool streaming = n * sizeof(T) >= kStreamBytes && reinterpret_cast<std::uintptr_t>(dst) % sizeof(T) == 0;
    const std::size_t o = line_offset(dst);
    std::size_t* const line_at = ws.next;  // the place of the first slot of bucket b's line
    T** const put = ws.put;
    T* const lines = ws.lines;
    T* const block = ws.block;
    const std::uint32_t* const idx = ws.indices;
    for (std::size_t b = 0; b < split.buckets; ++b) {
        const std::size_t p = starts[b] + o;
        line_at[b] = p - p % kLine;
        put[b] = lines + b * kLine + p % kLine;
    }
    for (std::size_t i = 0; i < m; i += kBlock) {
        const std::size_t k = std::min(kBlock, m - i);
        ws.indices_of(src + i, k, split, ws.indices, block);
        for (std::size_t j = 0; j < k; ++j) {
            const std::size_t b = idx[j];
            T* const q = put[b];
            *q = block[j];
            put[b] = q + 1;
            if (reinterpret_cast<std::uintptr_t>(q + 1) % kLineBytes == 0) [[unlikely]] {
                T* const line = q + 1 - kLine;
                flush_line(dst, n, o, line, starts[b] + o, line_at[b] + kLine - 1, streaming);
                line_at[b] += kLine;
                put[b] = line;
            }
        }
    }
    bool filled = true;
    for (std::size_t b = 0; b < split.buckets; ++b) {
        const std::size_t end = line_at[b] + static_cast<std::size_t>(put[b] - (lines + b * kLine));
        if (end % kLine != 0 && end > starts[b] + o)
            flush_line(dst, n, o, lines + b * kLine, starts[b] + o, end - 1, streaming);
        filled &= end == ends[b] + o;
    }
#if defined(__SSE2__)
    if (streaming) _mm_sfence();  // the streamed lines before whatever reads them next
#endif
    return filled;
}

}  // namespace tembric::sorting::distribution::detail
