#include "distribution_sort.hpp"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "elements.hpp"
#include "integer_keys.hpp"
#include "key_quick_sort.hpp"
#include "radix_sort_lsd.hpp"
#include "vector_sort.hpp"

namespace tembric::sorting::distribution {

namespace {

// The unsigned order key of an element: its order is the values' order, and
// equal keys mean equal bits (for floats the mapping is one to one).
template <class T>
using Key = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;

template <class T>
Key<T> order_key(T x) noexcept {
    if constexpr (std::is_same_v<T, float>)
        return float_order_bits(std::bit_cast<std::uint32_t>(x));
    else if constexpr (std::is_same_v<T, double>)
        return double_order_bits(std::bit_cast<std::uint64_t>(x));
    else
        return radix_key(x);
}

// Sorts a bucket data[0, n) into other[0, n) when into_other, else in place
// (other serves as scratch either way): the vector kernels where the CPU runs
// them, else an LSD radix sort of the order keys less base (the least key the
// bucket may hold), whose passes over the bits every key shares are left out;
// small buckets by the numeric quicksort.
template <class T>
void sort_bucket(T* data, T* other, std::size_t n, bool into_other, Key<T> base) noexcept {
    if (n >= 2) {
        if (vector::available()) {
            vector::sort(std::span<T>(data, n));
        } else if (n <= kSmallBucket) {
            quick_sort_by_key(data, n, [](T x) { return x; });
        } else {
            with_count_type(n, [&]<class C>(std::type_identity<C>) {
                lsd_radix_sort_by_key<C>(std::span<T>(data, n), std::span<T>(other, n),
                                         [base](T x) { return static_cast<Key<T>>(order_key(x) - base); });
            });
        }
    }
    if (into_other) std::memcpy(other, data, n * sizeof(T));
}

// Which bucket a key falls in: the bits of key - base from shift up. Keys
// below base or beyond the last bucket (only when another thread changed the
// array after its range was read) are clamped to the last bucket.
template <class K>
struct Split {
    K base = 0;
    unsigned shift = 0;
    std::size_t buckets = 1;

    std::size_t operator()(K key) const noexcept {
        const auto b = static_cast<std::size_t>(static_cast<K>(key - base) >> shift);
        return b < buckets ? b : buckets - 1;
    }
};

// Buckets for n keys in [lo, hi] (lo < hi): the leading bits of hi - lo, as
// many as make buckets of about kBucketBytes, at least 1 and at most
// kMaxBucketBits; only the buckets that keys in the range reach are counted.
template <class T, class K>
Split<K> choose_split(K lo, K hi, std::size_t n) noexcept {
    const K span = static_cast<K>(hi - lo);
    const auto width = static_cast<unsigned>(std::bit_width(span));
    const auto wanted = static_cast<unsigned>(std::bit_width((n * sizeof(T)) / kBucketBytes));
    const unsigned bits = std::min({std::max(wanted, 1u), kMaxBucketBits, width});
    const unsigned shift = width - bits;
    return {lo, shift, static_cast<std::size_t>(span >> shift) + 1};
}

// The least and greatest key of a[0, n), n >= 1.
template <class T>
std::pair<Key<T>, Key<T>> key_range(const T* a, std::size_t n) noexcept {
    Key<T> lo = order_key(a[0]), hi = lo;
    for (std::size_t i = 1; i < n; ++i) {
        const Key<T> k = order_key(a[i]);
        lo = k < lo ? k : lo;
        hi = k > hi ? k : hi;
    }
    return {lo, hi};
}

// The tables of one thread: its line buffers, the counts and places of the
// levels in progress. Their size does not depend on n.
template <class T>
struct Workspace {
    static constexpr std::size_t kLine = kLineBytes / sizeof(T);  // elements of a line

    T lines[kMaxBuckets * kLine];
    std::size_t next[kMaxBuckets];
    std::size_t odd[kMaxBuckets];
    // Per level: where each bucket starts, and n after the last one.
    std::size_t starts[kLevels][kMaxBuckets + 1];
    // The threaded pass: this thread's counts and places of the first level.
    std::size_t share_counts[kMaxBuckets];
    std::size_t share_starts[kMaxBuckets];
};

// counts[b] = how many of a[0, n) fall in bucket b. Even and odd positions
// are counted in two tables, so that runs of one bucket (few distinct values)
// do not make every increment wait for the one before.
template <class T>
void count_buckets(const T* a, std::size_t n, const Split<Key<T>>& split, std::size_t* counts,
                   Workspace<T>& ws) noexcept {
    std::fill_n(counts, split.buckets, 0);
    std::fill_n(ws.odd, split.buckets, 0);
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        ++counts[split(order_key(a[i]))];
        ++ws.odd[split(order_key(a[i + 1]))];
    }
    if (i < n) ++counts[split(order_key(a[i]))];
    for (std::size_t b = 0; b < split.buckets; ++b) counts[b] += ws.odd[b];
}

// Copies the elements of a line buffer that belong at dst[lo, last] (lo the
// later of the line's first place and the bucket's first place). Nothing is
// written past dst[n - 1].
template <class T>
inline void flush_line(T* dst, std::size_t n, const T* line, std::size_t first, std::size_t last) noexcept {
    constexpr std::size_t kLine = Workspace<T>::kLine;
    const std::size_t line_start = last - last % kLine;
    if (last >= n) return;
    if (line_start >= first) {
        if (last - line_start == kLine - 1) {
            std::memcpy(dst + line_start, line, kLineBytes);  // a whole line: one fixed-size copy
            return;
        }
        std::memcpy(dst + line_start, line, (last - line_start + 1) * sizeof(T));
    } else {
        std::memcpy(dst + first, line + first % kLine, (last - first + 1) * sizeof(T));
    }
}

// Writes each element of src[0, m) to dst at the next place of its bucket,
// starting at starts[b], through the line buffers. Returns true when every
// bucket b ended exactly at ends[b]; false when elements no longer matched
// their counts (another thread wrote them), in which case no write left
// dst[0, n) but places there may be left unwritten.
template <class T>
bool scatter(const T* src, std::size_t m, T* dst, std::size_t n, const Split<Key<T>>& split,
             const std::size_t* starts, const std::size_t* ends, Workspace<T>& ws) noexcept {
    constexpr std::size_t kLine = Workspace<T>::kLine;
    std::size_t* const next = ws.next;
    T* const lines = ws.lines;
    std::copy_n(starts, split.buckets, next);
    for (std::size_t i = 0; i < m; ++i) {
        const T x = read_once(src[i]);
        const std::size_t b = split(order_key(x));
        const std::size_t p = next[b]++;
        T* const line = lines + b * kLine;
        line[p % kLine] = x;
        if (p % kLine == kLine - 1) [[unlikely]]
            flush_line(dst, n, line, starts[b], p);
    }
    bool filled = true;
    for (std::size_t b = 0; b < split.buckets; ++b) {
        const std::size_t end = next[b];
        if (end % kLine != 0 && end > starts[b]) flush_line(dst, n, lines + b * kLine, starts[b], end - 1);
        filled &= end == ends[b];
    }
    return filled;
}

// Sorts data[0, n) into other[0, n) when into_other, else in place, using the
// other array as the second one of the distribution; level counts the passes
// made above.
template <class T>
void sort_level(T* data, T* other, std::size_t n, bool into_other, int level, Key<T> base,
                Workspace<T>& ws) noexcept {
    const auto finish_here = [&] { sort_bucket(data, other, n, into_other, base); };
    if (n * sizeof(T) <= kLeafBytes || level >= kLevels) return finish_here();
    const auto [lo, hi] = key_range(data, n);
    if (lo == hi) {  // all equal, bit for bit
        if (into_other) std::memcpy(other, data, n * sizeof(T));
        return;
    }
    const Split<Key<T>> split = choose_split<T>(lo, hi, n);
    std::size_t* const starts = ws.starts[level];
    count_buckets(data, n, split, starts, ws);
    starts[split.buckets] = exclusive_totals(starts, split.buckets);  // = n: each element counted once
    if (!scatter(data, n, other, n, split, starts, starts + 1, ws)) return finish_here();
    for (std::size_t b = 0; b < split.buckets; ++b) {
        const std::size_t begin = starts[b], count = starts[b + 1] - begin;
        if (count > 0) sort_level(other + begin, data + begin, count, !into_other, level + 1, split.base, ws);
    }
}

template <class T>
struct Buffers {
    std::unique_ptr<T[]> second;
    std::unique_ptr<Workspace<T>> workspaces[kMaxThreads];
};

// Asks the system to back the pages of a fresh second array with huge pages
// where it can: the pass writes each of its pages once, and with 4 KiB pages
// the faults of their first writes took a sixth of the time of a sort (1e7
// elements, one thread, no kernels).
inline void advise_huge_pages([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kPage = 4096;
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kPage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // a hint: failure is harmless
#endif
}

// The second array and `threads` workspaces, or false when memory is short.
template <class T>
bool allocate(Buffers<T>& b, std::size_t n, unsigned threads) noexcept {
    b.second.reset(new (std::nothrow) T[n]);
    if (!b.second) return false;
    advise_huge_pages(b.second.get(), n * sizeof(T));
    for (unsigned t = 0; t < threads; ++t) {
        b.workspaces[t].reset(new (std::nothrow) Workspace<T>);
        if (!b.workspaces[t]) return false;
    }
    return true;
}

// Runs body(t, team, sync) on `team` threads, t = 0 on the calling one; sync
// is a barrier of the team. Helpers that cannot be started are done without:
// the team is fixed only once the helpers are up, before any of them runs.
template <class Body>
void run_team(unsigned threads, Body&& body) noexcept {
    std::mutex mutex;
    std::condition_variable gate;
    bool open = false;
    unsigned team = 1;
    std::optional<std::barrier<>> sync;
    std::thread helpers[kMaxThreads - 1];
    unsigned started = 0;
    for (; started + 1 < threads && started + 1 < kMaxThreads; ++started) {
        try {
            helpers[started] = std::thread([&, t = started + 1] {
                {
                    std::unique_lock lock(mutex);
                    gate.wait(lock, [&] { return open; });
                }
                body(t, team, *sync);
            });
        } catch (...) {
            break;
        }
    }
    team = started + 1;
    sync.emplace(static_cast<std::ptrdiff_t>(team));
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    gate.notify_all();
    body(0u, team, *sync);
    for (unsigned i = 0; i < started; ++i) helpers[i].join();
}

// The threaded first pass: each thread takes the key range of its share, then
// counts its share (every thread derives the same split from all ranges), then
// scatters it to its own places of every bucket (after the places of the
// threads before it). Once every share is in place, the threads take buckets
// in turn and sort each back into a. If any share did not match its counts,
// a is untouched and the calling thread sorts it in place.
template <class T>
void sort_threaded(T* a, T* second, std::size_t n, unsigned threads, Buffers<T>& buffers) noexcept {
    using K = Key<T>;
    K lows[kMaxThreads], highs[kMaxThreads];
    bool filled[kMaxThreads];
    std::atomic<std::size_t> next_bucket{0};
    run_team(threads, [&](unsigned t, unsigned team, std::barrier<>& sync) {
        Workspace<T>& ws = *buffers.workspaces[t];
        const std::size_t begin = n * t / team, end = n * (t + 1) / team;
        std::tie(lows[t], highs[t]) = key_range(a + begin, end - begin);
        sync.arrive_and_wait();

        K lo = lows[0], hi = highs[0];
        for (unsigned u = 1; u < team; ++u) {
            lo = std::min(lo, lows[u]);
            hi = std::max(hi, highs[u]);
        }
        if (lo == hi) return;  // all equal, bit for bit
        const Split<K> split = choose_split<T>(lo, hi, n);
        count_buckets(a + begin, end - begin, split, ws.share_counts, ws);
        sync.arrive_and_wait();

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
            ws.next[b] = ws.share_starts[b] + ws.share_counts[b];  // where this share must end
        }
        starts[split.buckets] = total;
        // scatter() takes next over as its running places: keep the ends apart.
        std::copy_n(ws.next, split.buckets, ws.odd);
        filled[t] = scatter(a + begin, end - begin, second, n, split, ws.share_starts, ws.odd, ws);
        sync.arrive_and_wait();

        bool all_filled = true;
        for (unsigned u = 0; u < team; ++u) all_filled &= filled[u];
        if (!all_filled) {
            if (t == 0) sort_bucket(a, second, n, false, Key<T>{0});
            return;
        }
        for (;;) {
            const std::size_t b = next_bucket.fetch_add(1, std::memory_order_relaxed);
            if (b >= split.buckets) break;
            const std::size_t first = starts[b], count = starts[b + 1] - first;
            if (count > 0) sort_level(second + first, a + first, count, true, 1, split.base, ws);
        }
    });
}

template <class T>
bool sort_impl(std::span<T> a, unsigned threads) noexcept {
    const std::size_t n = a.size();
    if (n < 2) return true;
    threads = std::clamp(threads, 1u, kMaxThreads);
    // Each thread gets a share worth distributing.
    while (threads > 1 && n / threads < kMinSize) --threads;
    // Without the kernels, integers on one thread are sorted as fast by the
    // LSD radix passes of the automatic choice as by distributing first.
    if (std::is_integral_v<T> && threads == 1 && !vector::available()) return false;
    Buffers<T> buffers;
    if (!allocate(buffers, n, threads)) return false;
    if (threads == 1)
        sort_level(a.data(), buffers.second.get(), n, false, 0, Key<T>{0}, *buffers.workspaces[0]);
    else
        sort_threaded(a.data(), buffers.second.get(), n, threads, buffers);
    return true;
}

}  // namespace

bool sort(std::span<std::int32_t> a, unsigned threads) noexcept { return sort_impl(a, threads); }
bool sort(std::span<std::uint32_t> a, unsigned threads) noexcept { return sort_impl(a, threads); }
bool sort(std::span<std::int64_t> a, unsigned threads) noexcept { return sort_impl(a, threads); }
bool sort(std::span<std::uint64_t> a, unsigned threads) noexcept { return sort_impl(a, threads); }
bool sort(std::span<float> a, unsigned threads) noexcept { return sort_impl(a, threads); }
bool sort(std::span<double> a, unsigned threads) noexcept { return sort_impl(a, threads); }

}  // namespace tembric::sorting::distribution
