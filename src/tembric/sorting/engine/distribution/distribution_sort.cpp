#include "distribution_sort.hpp"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tembric/sorting/common/buffers.hpp"
#include "tembric/sorting/common/elements.hpp"
#include "tembric/sorting/common/integer_keys.hpp"
#include "tembric/sorting/engine/numeric_sort.hpp"
#include "tembric/sorting/engine/threads.hpp"
#include "tembric/sorting/kernels/vector_sort.hpp"

namespace tembric::sorting::distribution {

namespace {

// The unsigned order key of an element (number_order_key): its order is the
// values' order, and equal keys mean equal bits (for floats the mapping is
// one to one).
template <class T>
using Key = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;

// Sorts a bucket data[0, n) into other[0, n) when into_other, else in place
// (other serves as scratch either way), by the engine's means for buckets.
template <class T>
void sort_bucket(T* data, T* other, std::size_t n, bool into_other) noexcept {
    engine::sort_bucket(data, other, n);
    if (into_other) std::memcpy(other, data, n * sizeof(T));
}

// Which bucket a key falls in. Two ways, both non-decreasing in the element's
// order, so that bucket b holds only elements below those of bucket b + 1:
// - by key: the order key clamped to [base, top], less base, shifted right;
// - by value (floats): the value clamped to [low, high], less low, times
//   scale, truncated (each step rounds monotonically), at most buckets - 1.
//   A normal distribution spreads over value buckets where the leading bits
//   of its keys (the exponent) would pile it into a few.
// Whatever the element read (another thread writing the array included, NaN
// too), the bucket is below `buckets`.
template <class T>
struct Split {
    using K = Key<T>;
    K base = 0, top = 0;
    unsigned shift = 0;
    bool by_value = false;
    T low = 0, high = 0, scale = 0;
    std::size_t buckets = 1;
};

// The bucket of x under s (see Split); inlined into the loops below.
template <class T>
[[gnu::always_inline]] inline std::uint32_t bucket_of(T x, const Split<T>& s) noexcept {
    using K = Key<T>;
    if constexpr (std::is_floating_point_v<T>) {
        if (s.by_value) {
            T v = x > s.low ? x : s.low;  // NaN (a race) becomes low
            v = v < s.high ? v : s.high;
            const auto b = static_cast<std::int32_t>((v - s.low) * s.scale);
            const auto last = static_cast<std::int32_t>(s.buckets - 1);
            return static_cast<std::uint32_t>(b < last ? b : last);
        }
    }
    K k = number_order_key(x);
    k = k > s.base ? k : s.base;
    k = k < s.top ? k : s.top;
    return static_cast<std::uint32_t>(static_cast<K>(k - s.base) >> s.shift);
}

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

// Buckets by key for keys in [lo, hi] (lo < hi): the leading bits of hi - lo,
// `bits` of them at most (and at least 1).
template <class T>
Split<T> split_by_key(Key<T> lo, Key<T> hi, unsigned bits) noexcept {
    using K = Key<T>;
    const K span = static_cast<K>(hi - lo);
    const auto width = static_cast<unsigned>(std::bit_width(span));
    bits = std::min(std::max(bits, 1u), width);
    Split<T> s;
    s.base = lo;
    s.top = hi;
    s.shift = width - bits;
    s.buckets = static_cast<std::size_t>(span >> s.shift) + 1;
    return s;
}

// How many bucket bits a pass over n elements wants: buckets of about
// kBucketBytes, at most kMaxBucketBits.
template <class T>
unsigned wanted_bits(std::size_t n) noexcept {
    const auto wanted = static_cast<unsigned>(std::bit_width((n * sizeof(T)) / kBucketBytes));
    return std::min(std::max(wanted, 1u), kMaxBucketBits);
}

// The split of a pass over a[0, n) from a sample of kSample elements spread
// evenly over it (each read once): equal widths between the least and the
// greatest sampled, by value for floats whose sampled range allows it, else
// by key. Elements outside the sampled range land in the first or last bucket.
template <class T>
Split<T> split_from_sample(const T* a, std::size_t n, unsigned bits) noexcept {
    using K = Key<T>;
    const std::size_t step = std::max<std::size_t>(n / kSample, 1);
    T vlo = read_once(a[0]), vhi = vlo;
    for (std::size_t i = step; i < n; i += step) {
        const T x = read_once(a[i]);
        vlo = x < vlo ? x : vlo;
        vhi = vhi < x ? x : vhi;
    }
    if constexpr (std::is_floating_point_v<T>) {
        // Only a finite range of normal width gives a finite, normal scale.
        const T width = vhi - vlo;
        if (std::isfinite(vlo) && std::isfinite(vhi) && std::isnormal(width)) {
            const auto buckets = std::size_t{1} << bits;
            const T scale = static_cast<T>(buckets) / width;
            if (std::isnormal(scale)) {
                Split<T> s;
                s.by_value = true;
                s.low = vlo;
                s.high = vhi;
                s.scale = scale;
                s.buckets = buckets;
                return s;
            }
        }
    }
    K lo = number_order_key(vlo), hi = number_order_key(vhi);
    // One sampled value: split into the keys up to it and those above it.
    if (lo == hi) {
        if (hi == std::numeric_limits<K>::max()) --lo;
        else ++hi;
    }
    return split_by_key<T>(lo, hi, bits);
}

// The least and greatest key of a[0, n), n >= 1.
template <class T>
std::pair<Key<T>, Key<T>> key_range(const T* a, std::size_t n) noexcept {
    Key<T> lo = number_order_key(read_once(a[0])), hi = lo;
    for (std::size_t i = 1; i < n; ++i) {
        const Key<T> k = number_order_key(read_once(a[i]));
        lo = k < lo ? k : lo;
        hi = k > hi ? k : hi;
    }
    return {lo, hi};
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
    // Per level: where each bucket starts, and n after the last one.
    std::size_t starts[kLevels][kMaxBuckets + 1];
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

// The split of a pass over data[0, n) and its counts (into starts), or
// nullopt when there is nothing to distribute: every element equal (then
// all_equal is set), or the elements changed under the pass. A split from the
// sample that leaves every element in one bucket is replaced by one by key
// over the exact key range.
template <class T>
std::optional<Split<T>> plan_pass(const T* data, std::size_t n, std::size_t* starts, Workspace<T>& ws,
                                  bool& all_equal) noexcept {
    const unsigned bits = wanted_bits<T>(n);
    Split<T> split = split_from_sample(data, n, bits);
    for (int attempt = 0; attempt < 2; ++attempt) {
        count_buckets(data, n, split, starts, ws);
        if (std::none_of(starts, starts + split.buckets, [n](std::size_t c) { return c == n; })) {
            starts[split.buckets] = exclusive_totals(starts, split.buckets);  // = n: each element counted once
            return split;
        }
        if (attempt == 1) break;
        const auto [lo, hi] = key_range(data, n);
        if (lo == hi) {  // all equal, bit for bit
            all_equal = true;
            break;
        }
        split = split_by_key<T>(lo, hi, bits);
    }
    return std::nullopt;
}

// Sorts data[0, n) into other[0, n) when into_other, else in place, using the
// other array as the second one of the distribution; level counts the passes
// made above.
template <class T>
void sort_level(T* data, T* other, std::size_t n, bool into_other, int level, Workspace<T>& ws) noexcept {
    const auto finish_here = [&] { sort_bucket(data, other, n, into_other); };
    if (n * sizeof(T) <= kLeafBytes || level >= kLevels) return finish_here();
    std::size_t* const starts = ws.starts[level];
    bool all_equal = false;
    const std::optional<Split<T>> split = plan_pass(data, n, starts, ws, all_equal);
    if (!split) {
        if (!all_equal) return finish_here();
        if (into_other) std::memcpy(other, data, n * sizeof(T));
        return;
    }
    if (!scatter(data, n, other, n, *split, starts, starts + 1, ws)) return finish_here();
    for (std::size_t b = 0; b < split->buckets; ++b) {
        const std::size_t begin = starts[b], count = starts[b + 1] - begin;
        if (count > 0) sort_level(other + begin, data + begin, count, !into_other, level + 1, ws);
    }
}

template <class T>
struct Buffers {
    std::unique_ptr<T[]> second;
    std::unique_ptr<Workspace<T>> workspaces[parallel::kMaxSortThreads];
};

// The second array and `threads` workspaces, or false when memory is short.
template <class T>
bool allocate(Buffers<T>& b, std::size_t n, unsigned threads) noexcept {
    b.second.reset(new (std::nothrow) T[n]);
    if (!b.second) return false;
    // The pass writes each page of the fresh second array once, and with 4 KiB
    // pages the faults of those first writes took a sixth of the time of a sort
    // (1e7 elements, one thread, no kernels).
    advise_huge_pages(b.second.get(), n * sizeof(T));
    for (unsigned t = 0; t < threads; ++t) {
        b.workspaces[t].reset(new (std::nothrow) Workspace<T>);
        if (!b.workspaces[t]) return false;
    }
    return true;
}

// The threaded first pass: the split comes from a sample of the whole array;
// each thread counts its share, then scatters it to its own places of every
// bucket (after the places of the threads before it). Where the sample's
// split leaves every element in one bucket, the threads take the key range
// of their shares and count again by key. Once every share is in place, the
// threads take buckets in turn and sort each back into a. If any share did
// not match its counts, a is untouched and the calling thread sorts it in
// place.
template <class T>
void sort_threaded(T* a, T* second, std::size_t n, unsigned threads, Buffers<T>& buffers) noexcept {
    using K = Key<T>;
    const unsigned bits = wanted_bits<T>(n);
    const Split<T> sampled = split_from_sample(a, n, bits);
    K lows[parallel::kMaxSortThreads], highs[parallel::kMaxSortThreads];
    bool filled[parallel::kMaxSortThreads];
    std::atomic<std::size_t> next_bucket{0};
    parallel::run_team(threads, [&](unsigned t, unsigned team, std::barrier<>& sync) {
        Workspace<T>& ws = *buffers.workspaces[t];
        const std::size_t begin = n * t / team, end = n * (t + 1) / team;
        Split<T> split = sampled;
        for (int attempt = 0;; ++attempt) {
            count_buckets(a + begin, end - begin, split, ws.share_counts, ws);
            sync.arrive_and_wait();
            bool one_bucket = false;
            for (std::size_t b = 0; b < split.buckets && !one_bucket; ++b) {
                std::size_t total = 0;
                for (unsigned u = 0; u < team; ++u) total += buffers.workspaces[u]->share_counts[b];
                one_bucket = total == n;
            }
            if (!one_bucket) break;
            if (attempt == 1) {  // only when the array changed meanwhile
                if (t == 0) sort_bucket(a, second, n, false);
                return;
            }
            std::tie(lows[t], highs[t]) = key_range(a + begin, end - begin);
            sync.arrive_and_wait();
            K lo = lows[0], hi = highs[0];
            for (unsigned u = 1; u < team; ++u) {
                lo = std::min(lo, lows[u]);
                hi = std::max(hi, highs[u]);
            }
            if (lo == hi) return;  // all equal, bit for bit
            split = split_by_key<T>(lo, hi, bits);
        }

        // Bucket b starts after every element of the buckets before it; this
        // thread's places in it after those of the threads before it.
        std::size_t* const starts = ws.starts[0];
        std::size_t total = 0;
        for (std::size_t b = 0; b < split.buckets; ++b) {
            starts[b] = total;
            for (unsigned u = 0; u < team; ++u) {
                if (u == t) ws.share_starts[b] = total;
                total += buffers.workspaces[u]->share_counts[b];
            }
            ws.odd[b] = ws.share_starts[b] + ws.share_counts[b];  // where this share must end
        }
        starts[split.buckets] = total;
        filled[t] = scatter(a + begin, end - begin, second, n, split, ws.share_starts, ws.odd, ws);
        sync.arrive_and_wait();

        bool all_filled = true;
        for (unsigned u = 0; u < team; ++u) all_filled &= filled[u];
        if (!all_filled) {
            if (t == 0) sort_bucket(a, second, n, false);
            return;
        }
        for (;;) {
            const std::size_t b = next_bucket.fetch_add(1, std::memory_order_relaxed);
            if (b >= split.buckets) break;
            const std::size_t first = starts[b], count = starts[b + 1] - first;
            if (count > 0) sort_level(second + first, a + first, count, true, 1, ws);
        }
    });
}

template <class T>
bool sort_impl(std::span<T> a, unsigned threads) noexcept {
    const std::size_t n = a.size();
    if (n < 2) return true;
    threads = std::clamp(threads, 1u, parallel::kMaxSortThreads);
    // Each thread gets a share worth distributing.
    while (threads > 1 && n / threads < kMinSize) --threads;
    Buffers<T> buffers;
    if (!allocate(buffers, n, threads)) return false;
    if (threads == 1)
        sort_level(a.data(), buffers.second.get(), n, false, 0, *buffers.workspaces[0]);
    else
        sort_threaded(a.data(), buffers.second.get(), n, threads, buffers);
    return true;
}

}  // namespace

template <KernelElement T>
bool sort(std::span<T> a, unsigned threads) noexcept {
    return sort_impl(a, threads);
}

#define TEMBRIC_DISTRIBUTION_ENTRY(T) template bool sort<T>(std::span<T>, unsigned) noexcept;
TEMBRIC_KERNEL_TYPES(TEMBRIC_DISTRIBUTION_ENTRY)
#undef TEMBRIC_DISTRIBUTION_ENTRY

}  // namespace tembric::sorting::distribution
