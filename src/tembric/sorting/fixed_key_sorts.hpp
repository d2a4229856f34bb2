// Fixed-key sorts of the NumPy element kinds that bypass the algorithm family:
// binary16 patterns held as uint16, booleans held as bytes, and complex values.
//
// Each kind is ordered by an unsigned key whose order is the wanted order of
// the values (half_key, morton_key in elements.hpp), so no float is ever
// compared: short inputs go through std::sort on keys, longer ones through
// counting and LSD radix passes. Every routine sorts ascending in place and
// works on plain spans, with no Python involved.
//
// Working storage (count tables, buffers) is allocated once per call, before
// the caller's memory is written, so an allocation failure leaves it as it was.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "elements.hpp"
#include "integer_keys.hpp"
#include "radix_sort_lsd.hpp"

namespace tembric::sorting {

// Below this length a comparison sort on keys beats the set-up of count tables.
inline constexpr std::size_t fixed_key_small_limit = 256;
// From this length on one counting pass over every binary16 key (a 65536-entry
// table) is cheaper than two radix passes through a buffer.
inline constexpr std::size_t half_counting_limit = 65536;

inline constexpr const char* half_alignment_message =
    "Input array memory buffer is not aligned to alignof(uint16_t). "
    "Use np.require(arr, requirements=['A']) in Python.";

namespace fixed_key_detail {

// Huge page size of x86-64 and AArch64 Linux with 4 KiB base pages.
inline constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

struct FreeMemory {
    void operator()(void* p) const noexcept { std::free(p); }
};

// Uninitialised storage for n radix-pass elements. A pass scatters its writes
// over up to 65536 places at once; with 4 KiB pages nearly every write of a
// large buffer misses the TLB, so a buffer of a huge page or more is aligned to
// it and, on Linux, offered transparent huge pages. Throws std::bad_alloc.
template <class T>
std::unique_ptr<T[], FreeMemory> scatter_buffer(std::size_t n) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (n > (std::numeric_limits<std::size_t>::max() - huge_page_bytes) / sizeof(T)) throw std::bad_alloc();
    std::size_t bytes = std::max<std::size_t>(n * sizeof(T), 1);
    void* p = nullptr;
    if (bytes >= huge_page_bytes) {
        bytes = (bytes + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
        p = std::aligned_alloc(huge_page_bytes, bytes);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (p != nullptr) madvise(p, bytes, MADV_HUGEPAGE);  // advice only: failure is harmless
#endif
    } else {
        p = std::malloc(bytes);
    }
    if (p == nullptr) throw std::bad_alloc();
    return std::unique_ptr<T[], FreeMemory>(static_cast<T*>(p));
}

}  // namespace fixed_key_detail

// ---------------------------------------------------------------------------
// Half precision

// Inverse of half_key: the binary16 pattern whose key is k.
constexpr std::uint16_t half_from_key(std::uint16_t k) noexcept {
    return static_cast<std::uint16_t>((k & 0x8000u) ? (k & 0x7FFFu) : ~k);
}

// Throws std::invalid_argument unless p is aligned for uint16_t. Nothing else
// may touch the data before this check, whatever its length.
inline void require_half_alignment(const void* p) {
    if (reinterpret_cast<std::uintptr_t>(p) % alignof(std::uint16_t) != 0)
        throw std::invalid_argument(half_alignment_message);
}

namespace fixed_key_detail {

// Short inputs: the keys of the elements are sorted as plain integers in a
// local copy and turned back (the key is a bijection, so nothing is lost). The
// array is read once and written once, so the sort's scans see only the copy.
inline void half_sort_small(std::span<std::uint16_t> a) {
    std::array<std::uint16_t, fixed_key_small_limit> keys;
    const std::size_t n = a.size();
    for (std::size_t i = 0; i < n; ++i) keys[i] = half_key(a[i]);
    std::sort(keys.begin(), keys.begin() + n);
    for (std::size_t i = 0; i < n; ++i) a[i] = half_from_key(keys[i]);
}

// Two stable LSD passes with 8-bit digits of the key (the radix sort of the
// integer types, on half_key): array -> buffer on the low digit, buffer ->
// array on the high digit. Requires n < 65536, so 32-bit counts suffice.
inline void half_radix_sort(std::span<std::uint16_t> a) {
    const auto buffer = scratch_buffer<std::uint16_t>(a.size());
    lsd_radix_sort_by_key<std::uint32_t>(a, std::span<std::uint16_t>(buffer.get(), a.size()),
                                         [](std::uint16_t h) { return half_key(h); });
}

// Copies of a pattern the counting sort stores at once: one 16-byte store.
inline constexpr std::size_t fill_run = 8;

// Counting sort over all 65536 patterns. Elements with equal keys are equal
// patterns, so after counting, writing every pattern its count of times in key
// order yields exactly the stable result: no buffer, no scatter.
template <class Count>
void half_counting_sort(std::span<std::uint16_t> a) {
    constexpr std::size_t patterns = 65536;
    const auto counts = std::make_unique<Count[]>(patterns);  // zeroed
    // Four equal neighbours are counted with one increment: increments of one
    // entry wait for each other, which would make long runs of one value
    // (constant or presorted data) the slowest input.
    const std::size_t n = a.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint16_t h0 = a[i];
        const std::uint16_t h1 = a[i + 1];
        const std::uint16_t h2 = a[i + 2];
        const std::uint16_t h3 = a[i + 3];
        if (h0 == h3 && h0 == h1 && h0 == h2) {
            counts[h0] += 4;
        } else {
            ++counts[h0];
            ++counts[h1];
            ++counts[h2];
            ++counts[h3];
        }
    }
    for (; i < n; ++i) ++counts[a[i]];
    // Most counts are small: while there is room, every pattern stores a run
    // of fill_run copies unconditionally (one vector store, no unpredictable
    // branch) and the next pattern overwrites what lies beyond its count.
    std::uint16_t* out = a.data();
    std::uint16_t* const end = out + a.size();
    for (std::size_t k = 0; k < patterns; ++k) {
        const std::uint16_t h = half_from_key(static_cast<std::uint16_t>(k));
        const Count c = counts[h];
        if (static_cast<std::size_t>(end - out) >= fill_run) {
            std::fill_n(out, fill_run, h);
            if (c > fill_run) std::fill_n(out + fill_run, c - fill_run, h);
        } else {
            std::fill_n(out, c, h);
        }
        out += c;
    }
}

}  // namespace fixed_key_detail

// Sorts binary16 patterns by half_key: sign-set NaNs, -inf, negatives,
// -0, +0, positives, +inf, sign-clear NaNs. Throws std::invalid_argument with
// half_alignment_message, before anything else, if a.data() is odd.
inline void sort_half(std::span<std::uint16_t> a) {
    require_half_alignment(a.data());
    const std::size_t n = a.size();
    if (n < fixed_key_small_limit)
        fixed_key_detail::half_sort_small(a);
    else if (n < half_counting_limit)
        fixed_key_detail::half_radix_sort(a);
    else
        with_count_type(n, [&]<class C>(std::type_identity<C>) { fixed_key_detail::half_counting_sort<C>(a); });
}

// ---------------------------------------------------------------------------
// Booleans

// Number of zero bytes. The inner loop counts blocks short enough for a
// 32-bit counter, which lets the compiler vectorise the byte comparisons.
inline std::size_t count_zero_bytes(std::span<const std::uint8_t> a) noexcept {
    constexpr std::size_t block = std::size_t{1} << 20;
    std::size_t zeros = 0;
    for (std::size_t start = 0; start < a.size(); start += block) {
        const std::uint8_t* p = a.data() + start;
        const std::size_t len = std::min(block, a.size() - start);
        std::uint32_t z = 0;
        for (std::size_t i = 0; i < len; ++i) z += (p[i] == 0);
        zeros += z;
    }
    return zeros;
}

// Sorts bytes as booleans: every zero byte first, then a 1 for every non-zero
// byte (so any true value comes out as 1).
inline void sort_bool(std::span<std::uint8_t> a) noexcept {
    if (a.empty()) return;
    const std::size_t zeros = count_zero_bytes(a);
    std::memset(a.data(), 0, zeros);
    std::memset(a.data() + zeros, 1, a.size() - zeros);
}

// ---------------------------------------------------------------------------
// Complex

// Morton key of a complex value; binary64 parts are first rounded to the
// nearest binary32 value, so parts that differ only below that precision tie.
template <class T>
std::uint64_t complex_key(const std::complex<T>& z) noexcept {
    return morton_key(static_cast<float>(z.real()), static_cast<float>(z.imag()));
}

namespace fixed_key_detail {

inline constexpr unsigned complex_digit_bits = 16;
inline constexpr std::size_t complex_radix = std::size_t{1} << complex_digit_bits;
inline constexpr unsigned complex_passes = 64 / complex_digit_bits;

constexpr std::size_t complex_digit(std::uint64_t key, unsigned pass) noexcept {
    return static_cast<std::size_t>(key >> (pass * complex_digit_bits)) & (complex_radix - 1);
}

// A (key, value) pair moved whole by the radix passes; trivial, so the buffers
// need no initialisation.
template <class T>
struct KeyedComplex {
    std::uint64_t key;
    T re;
    T im;
};

// Short inputs: std::sort of (key, input position) pairs, so equal keys keep
// their input order here too and both paths give the same array. Each element
// is read once into a local copy, which the key and the value written back
// both come from.
template <class T>
void complex_sort_small(std::span<std::complex<T>> a) {
    const std::size_t n = a.size();
    std::array<std::pair<std::uint64_t, std::uint32_t>, fixed_key_small_limit> order;
    std::array<std::complex<T>, fixed_key_small_limit> values;
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = a[i];
        order[i] = {complex_key(values[i]), static_cast<std::uint32_t>(i)};
    }
    std::sort(order.begin(), order.begin() + n);
    for (std::size_t i = 0; i < n; ++i) a[i] = values[order[i].second];
}

// LSD radix sort on the 64-bit key with 16-bit digits, every pass stable, so
// equal keys keep their input order.
//
// One read of the array computes every key, stores it and fills all four
// histograms, marking which digits occur so that the running totals cost in
// proportion to a short input rather than to the 65536-entry tables. A digit
// shared by every key leaves the order unchanged, so its pass is skipped. The
// first pass takes its digits from the stored keys and the values from the
// array, the last one writes the values straight back into the array.
//
// Every digit a pass scatters by comes from the stored keys, which are exactly
// the ones counted: the positions stay within the buffers whatever another
// thread writes into the array meanwhile (a value then merely travels with a
// key computed from an earlier read). The keys are stored in the second
// buffer, which the second pass is the first to overwrite.
template <class Count, class T>
void complex_radix_sort(std::span<std::complex<T>> a) {
    using Keyed = KeyedComplex<T>;
    static_assert(sizeof(Keyed) >= sizeof(std::uint64_t) && alignof(Keyed) >= alignof(std::uint64_t));
    constexpr std::size_t words = complex_radix / 64;
    const std::size_t n = a.size();

    const auto counts = std::make_unique<Count[]>(complex_passes * complex_radix);  // zeroed
    const auto present = std::make_unique<std::uint64_t[]>(complex_passes * words);  // zeroed
    const auto buffer = scatter_buffer<Keyed>(n);
    const auto spare = scatter_buffer<Keyed>(n);
    std::uint64_t* const keys = reinterpret_cast<std::uint64_t*>(spare.get());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = complex_key(std::complex<T>(a[i]));
        keys[i] = k;
        for (unsigned p = 0; p < complex_passes; ++p) {
            const std::size_t d = complex_digit(k, p);
            ++counts[p * complex_radix + d];
            present[p * words + d / 64] |= std::uint64_t{1} << (d % 64);
        }
    }

    std::array<unsigned, complex_passes> passes{};
    unsigned active = 0;
    for (unsigned p = 0; p < complex_passes; ++p) {
        if (counts[p * complex_radix + complex_digit(keys[0], p)] == n) continue;
        exclusive_totals(&counts[p * complex_radix], &present[p * words], words);
        passes[active++] = p;
    }
    if (active == 0) return;

    {
        const unsigned p = passes[0];
        Count* next = &counts[p * complex_radix];
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t k = keys[i];
            const std::complex<T> z = a[i];
            buffer[next[complex_digit(k, p)]++] = Keyed{k, z.real(), z.imag()};
        }
    }
    Keyed* src = buffer.get();
    Keyed* dst = spare.get();
    for (unsigned j = 1; j + 1 < active; ++j) {
        const unsigned p = passes[j];
        Count* next = &counts[p * complex_radix];
        for (std::size_t i = 0; i < n; ++i) {
            const Keyed& e = src[i];
            dst[next[complex_digit(e.key, p)]++] = e;
        }
        std::swap(src, dst);
    }
    if (active == 1) {
        for (std::size_t i = 0; i < n; ++i) a[i] = std::complex<T>(src[i].re, src[i].im);
        return;
    }
    const unsigned p = passes[active - 1];
    Count* next = &counts[p * complex_radix];
    for (std::size_t i = 0; i < n; ++i) {
        const Keyed& e = src[i];
        a[next[complex_digit(e.key, p)]++] = std::complex<T>(e.re, e.im);
    }
}

}  // namespace fixed_key_detail

// Sorts complex values by complex_key (Z-order of the parts as binary32, the
// imaginary part's bit above the real part's at every level). Equal keys keep
// their input order; for complex<float> they are identical values anyway.
template <class T>
void sort_complex(std::span<std::complex<T>> a) {
    const std::size_t n = a.size();
    if (n < fixed_key_small_limit)
        fixed_key_detail::complex_sort_small(a);
    else
        with_count_type(n, [&]<class C>(std::type_identity<C>) { fixed_key_detail::complex_radix_sort<C>(a); });
}

}  // namespace tembric::sorting
