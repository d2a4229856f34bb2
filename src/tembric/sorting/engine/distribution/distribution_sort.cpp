// The distribution pass, its driver: the passes over an array and over its
// large buckets, the threaded first pass, and the buckets sorted by the
// engine. The phases are split.hpp (sample and split), classify.hpp
// (buckets and counts) and scatter.hpp (the writes).
#include "distribution_sort.hpp"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <tuple>

#include "scatter.hpp"
#include "tembric/sorting/common/buffers.hpp"
#include "tembric/sorting/engine/numeric_sort.hpp"
#include "tembric/sorting/engine/threads.hpp"

namespace tembric::sorting::distribution {

namespace {

using namespace detail;

// Sorts a bucket data[0, n) into other[0, n) when into_other, else in place
// (other serves as scratch either way), by the engine's means for buckets.
template <class T>
void sort_bucket(T* data, T* other, std::size_t n, bool into_other) noexcept {
    engine::sort_bucket(data, other, n);
    if (into_other) std::memcpy(other, data, n * sizeof(T));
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
    if (n * sizeof(T) <= kLeafBytes || level >= kMaxPasses) return finish_here();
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
    // Each page of the fresh second array is written once: huge pages spare
    // most of the faults of those first writes (bench/RESULTS.md).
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
