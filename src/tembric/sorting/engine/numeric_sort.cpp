#include "numeric_sort.hpp"

#include <new>
#include <type_traits>

#include "distribution/distribution_sort.hpp"
#include "threads.hpp"
#include "tembric/sorting/algorithms/radix_sort_lsd.hpp"
#include "tembric/sorting/common/counting_sort.hpp"
#include "tembric/sorting/common/integer_keys.hpp"
#include "tembric/sorting/common/key_quick_sort.hpp"

namespace tembric::sorting::engine {

namespace {

// LSD radix passes over the order keys of a[0, n), scratch (n elements) being
// the second array.
template <class T>
void radix_sort(T* a, T* scratch, std::size_t n) {
    with_count_type(n, [&]<class C>(std::type_identity<C>) {
        lsd_radix_sort_by_key<C>(std::span<T>(a, n), std::span<T>(scratch, n),
                                 [](T x) { return number_order_key(x); });
    });
}

// radix_sort with a buffer of its own; false, with a unchanged, when the
// buffer of n elements cannot be had.
template <class T>
bool radix_sort(std::span<T> a) noexcept {
    try {
        const auto buffer = scratch_buffer<T>(a.size());
        radix_sort(a.data(), buffer.get(), a.size());
        return true;
    } catch (const std::bad_alloc&) {
        return false;  // thrown before any element moved (the buffer, the count tables)
    }
}

// Whether the distribution pass goes first: only without the kernels (in
// front of them it took 1.3-1.5 times their time alone on one thread, and
// more CPU time in all on two), from distribution::kMinSize elements, and for
// integers on one thread only from kPlainIntegerDistributionMinBytes (the
// radix passes are faster below).
template <class T>
bool distribute_first(std::size_t n, unsigned threads) noexcept {
    if (n < distribution::kMinSize) return false;
    const bool one_thread = threads <= 1 || n / 2 < distribution::kMinSize;
    return !(std::is_integral_v<T> && one_thread && n * sizeof(T) < kPlainIntegerDistributionMinBytes);
}

template <class T>
bool sort_unique_impl(std::span<T> a, unsigned threads) noexcept {
    if constexpr (std::is_integral_v<T>) {
        if (sort_by_counting(a)) return true;
    }
    if (vector::available()) {
        parallel::sort_with_kernels(a, threads);
        return true;
    }
    if (distribute_first<T>(a.size(), threads) && distribution::sort(a, threads)) return true;
    return a.size() >= kUniqueOrderRadixMinSize<T> && radix_sort(a);
}

template <class T>
void sort_bucket_impl(T* data, T* scratch, std::size_t n) noexcept {
    if (n < 2) return;
    if (vector::available()) vector::sort(std::span<T>(data, n));
    else if (n <= kSmallBucket) quick_sort_by_key(data, n, [](T x) { return x; });
    else radix_sort(data, scratch, n);
}

}  // namespace

unsigned threads_for(std::size_t n) noexcept {
    return n >= parallel::kParallelMinSize ? parallel::thread_count() : 1u;
}

template <KernelElement T>
bool sort_unique(std::span<T> a, unsigned threads) noexcept {
    return sort_unique_impl(a, threads);
}

template <KernelElement T>
void sort_bucket(T* data, T* scratch, std::size_t n) noexcept {
    sort_bucket_impl(data, scratch, n);
}

#define TEMBRIC_ENGINE_ENTRIES(T)                                       \
    template bool sort_unique<T>(std::span<T>, unsigned) noexcept; \
    template void sort_bucket<T>(T*, T*, std::size_t) noexcept;
TEMBRIC_KERNEL_TYPES(TEMBRIC_ENGINE_ENTRIES)
#undef TEMBRIC_ENGINE_ENTRIES

}  // namespace tembric::sorting::engine
