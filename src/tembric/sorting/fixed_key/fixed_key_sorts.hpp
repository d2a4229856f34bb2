// Fixed-key sorts of the NumPy element kinds that bypass the algorithm family:
// binary16 patterns held as uint16, booleans held as bytes, and complex values.
//
// Each kind is ordered by an unsigned key whose order is the wanted order of
// the values (half_key, morton_key in elements.hpp), so no float is ever
// compared: short inputs go through std::sort on keys, longer ones through
// counting or LSD radix passes (RadixTables, shared with the radix sorts of
// the algorithm family), and complex keys, where the CPU runs them, through
// the vector kernels as 64-bit integers. Every path is stable by key, so all
// of them give the same array bit for bit. Every routine sorts ascending in
// place and works on plain spans, with no Python involved.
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
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "tembric/sorting/common/buffers.hpp"
#include "tembric/sorting/common/elements.hpp"
#include "tembric/sorting/common/integer_keys.hpp"
#include "tembric/sorting/algorithms/radix_sort_lsd.hpp"
#include "tembric/sorting/kernels/vector_sort.hpp"

namespace tembric::sorting {

// Below this length a comparison sort on keys beats the set-up of count tables.
inline constexpr std::size_t kFixedKeySmallLimit = 256;
// From this length on one counting pass over every binary16 key (a 65536-entry
// table) is cheaper than two radix passes through a buffer.
inline constexpr std::size_t kHalfCountingLimit = 65536;

inline constexpr const char* half_alignment_message =
    "Input array memory buffer is not aligned to alignof(uint16_t). "
    "Use np.require(arr, requirements=['A']) in Python.";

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
    std::array<std::uint16_t, kFixedKeySmallLimit> keys;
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
inline constexpr std::size_t kFillRun = 8;

// Counting sort over all 65536 patterns. Elements with equal keys are equal
// patterns, so after counting, writing every pattern its count of times in key
// order yields exactly the stable result: no buffer, no scatter.
template <class Count>
void half_counting_sort(std::span<std::uint16_t> a) {
    constexpr std::size_t kPatterns = 65536;
    const auto counts = std::make_unique<Count[]>(kPatterns);  // zeroed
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
    // of kFillRun copies unconditionally (one vector store, no unpredictable
    // branch) and the next pattern overwrites what lies beyond its count.
    // Real data leaves most patterns absent: a block of kKeyBlock keys, whose
    // patterns are neighbours in the table (ascending for keys of values
    // without the sign bit, descending for the others), is passed over at
    // once when none of them occurs.
    constexpr std::size_t kKeyBlock = 16;
    std::uint16_t* out = a.data();
    std::uint16_t* const end = out + a.size();
    for (std::size_t k0 = 0; k0 < kPatterns; k0 += kKeyBlock) {
        const std::size_t lowest = std::min(half_from_key(static_cast<std::uint16_t>(k0)),
                                            half_from_key(static_cast<std::uint16_t>(k0 + kKeyBlock - 1)));
        Count any = 0;
        for (std::size_t t = 0; t < kKeyBlock; ++t) any |= counts[lowest + t];
        if (any == 0) continue;
        for (std::size_t k = k0; k < k0 + kKeyBlock; ++k) {
            const std::uint16_t h = half_from_key(static_cast<std::uint16_t>(k));
            const Count c = counts[h];
            if (static_cast<std::size_t>(end - out) >= kFillRun) {
                std::fill_n(out, kFillRun, h);
                if (c > kFillRun) std::fill_n(out + kFillRun, c - kFillRun, h);
            } else {
                std::fill_n(out, c, h);
            }
            out += c;
        }
    }
}

}  // namespace fixed_key_detail

// Sorts binary16 patterns by half_key: sign-set NaNs, -inf, negatives,
// -0, +0, positives, +inf, sign-clear NaNs. Throws std::invalid_argument with
// half_alignment_message, before anything else, if a.data() is odd.
inline void sort_half(std::span<std::uint16_t> a) {
    require_half_alignment(a.data());
    const std::size_t n = a.size();
    if (n < kFixedKeySmallLimit)
        fixed_key_detail::half_sort_small(a);
    else if (n < kHalfCountingLimit)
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

// Inverse of complex_key for complex<float>: the value whose key is k. The key
// is a bijection there (inverse of float_order_bits after gathering the even
// and the odd bits), so a sort of the keys alone says everything.
inline std::complex<float> complex_from_key(std::uint64_t k) noexcept {
    const auto gather = [](std::uint64_t v) {
        v &= 0x5555'5555'5555'5555ull;
        v = (v | (v >> 1)) & 0x3333'3333'3333'3333ull;
        v = (v | (v >> 2)) & 0x0F0F'0F0F'0F0F'0F0Full;
        v = (v | (v >> 4)) & 0x00FF'00FF'00FF'00FFull;
        v = (v | (v >> 8)) & 0x0000'FFFF'0000'FFFFull;
        v = (v | (v >> 16)) & 0x0000'0000'FFFF'FFFFull;
        return std::bit_cast<float>(float_from_order_bits(static_cast<std::uint32_t>(v)));
    };
    return {gather(k), gather(k >> 1)};
}

namespace fixed_key_detail {

#if defined(__x86_64__)
#define TEMBRIC_BMI2 __attribute__((target("bmi2")))

// complex_key of complex<float> parts and complex_from_key with the BMI2 bit
// deposit and extract instructions: the same results in a few instructions.
// Only where the CPU has them; every level of the vector kernels requires them.
TEMBRIC_BMI2 inline std::uint64_t complex_key_bmi2(float re, float im) noexcept {
    return _pdep_u64(float_order_bits(std::bit_cast<std::uint32_t>(re)), 0x5555'5555'5555'5555ull) |
           _pdep_u64(float_order_bits(std::bit_cast<std::uint32_t>(im)), 0xAAAA'AAAA'AAAA'AAAAull);
}
TEMBRIC_BMI2 inline std::uint64_t complex128_key_bmi2(const std::complex<double>& z) noexcept {
    return complex_key_bmi2(static_cast<float>(z.real()), static_cast<float>(z.imag()));
}
TEMBRIC_BMI2 inline std::complex<float> complex_from_key_bmi2(std::uint64_t k) noexcept {
    const auto part = [](std::uint64_t bits) {
        return std::bit_cast<float>(float_from_order_bits(static_cast<std::uint32_t>(bits)));
    };
    return {part(_pext_u64(k, 0x5555'5555'5555'5555ull)), part(_pext_u64(k, 0xAAAA'AAAA'AAAA'AAAAull))};
}
#endif

// Whether the complex sorts may take the vector kernels' paths: a level of
// the kernels is in use, and every x86 level includes BMI2, so
// complex_key_bmi2 and complex_from_key_bmi2 run too.
inline bool complex_vector_paths() noexcept {
#if defined(__x86_64__)
    return vector::available();
#else
    return false;
#endif
}

// Short inputs: std::sort of (key, input position) pairs, so equal keys keep
// their input order here too and both paths give the same array. Each element
// is read once into a local copy, which the key and the value written back
// both come from.
template <class T>
void complex_sort_small(std::span<std::complex<T>> a) {
    const std::size_t n = a.size();
    std::array<std::pair<std::uint64_t, std::uint32_t>, kFixedKeySmallLimit> order;
    std::array<std::complex<T>, kFixedKeySmallLimit> values;
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = read_once(a[i]);
        order[i] = {complex_key(values[i]), static_cast<std::uint32_t>(i)};
    }
    std::sort(order.begin(), order.begin() + n);
    for (std::size_t i = 0; i < n; ++i) a[i] = values[order[i].second];
}

// Digit width of the radix passes over n complex keys. Narrow digits keep a
// pass's count table and the places it writes to in the L1 cache; wide ones
// save passes once n is large enough to pay for their tables.
inline constexpr std::size_t complex_11_bit_limit = std::size_t{1} << 13;
inline constexpr std::size_t complex_16_bit_limit = std::size_t{1} << 19;

// Calls body(std::type_identity<Tables>{}) with the radix tables (count type
// and digit width) that suit n 64-bit keys.
template <class Body>
void with_complex_tables(std::size_t n, Body&& body) {
    with_count_type(n, [&]<class C>(std::type_identity<C>) {
        if (n < complex_11_bit_limit)
            body(std::type_identity<RadixTables<C, std::uint64_t, 8>>{});
        else if (n < complex_16_bit_limit)
            body(std::type_identity<RadixTables<C, std::uint64_t, 11>>{});
        else
            body(std::type_identity<RadixTables<C, std::uint64_t, 16>>{});
    });
}

// complex<float>: the keys alone, sorted as 64-bit integers and turned back,
// give exactly the stable sort by key (equal keys are equal values). Keys go
// to a buffer of their own, read once from the array; the array is written
// only at the end, from the sorted keys.
template <class Tables>
void complex64_radix_sort(std::span<std::complex<float>> a) {
    const std::size_t n = a.size();
    const auto keys = scatter_buffer<std::uint64_t>(n);
    const auto spare = scatter_buffer<std::uint64_t>(n);
    with_radix_tables<Tables>([&](Tables& tables) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t k = complex_key(a[i]);
            keys[i] = k;
            tables.count(k);
        }
        std::array<unsigned, Tables::passes> order;
        const unsigned moving = tables.moving_passes(keys[0], n, order);
        const std::uint64_t* const sorted =
            tables.run(std::span(order.data(), moving), keys.get(), spare.get(), n, [](std::uint64_t k) { return k; });
        if (sorted == nullptr) return;  // keys changed under the sort: cannot happen in its own buffers
        for (std::size_t i = 0; i < n; ++i) a[i] = complex_from_key(sorted[i]);
    });
}

#if defined(__x86_64__)
// complex<float> through the vector kernels: the keys overwrite the values in
// the array itself (8 bytes each), are sorted there, and are turned back in
// place. Requires complex_vector_paths() and an array aligned for 64-bit words.
TEMBRIC_BMI2 inline void complex64_vector_sort(std::span<std::complex<float>> a) noexcept {
    const std::size_t n = a.size();
    auto* const bytes = reinterpret_cast<unsigned char*>(a.data());
    for (std::size_t i = 0; i < n; ++i) {
        const std::complex<float> z = read_once(a[i]);
        const std::uint64_t k = complex_key_bmi2(z.real(), z.imag());
        std::memcpy(bytes + i * sizeof(k), &k, sizeof(k));
    }
    vector::sort(std::span<std::uint64_t>(reinterpret_cast<std::uint64_t*>(a.data()), n));
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t k;
        std::memcpy(&k, bytes + i * sizeof(k), sizeof(k));
        a[i] = complex_from_key_bmi2(k);
    }
}
#endif

// A (key, input position) record held in the storage of one complex<double>:
// the real part carries the key's bits, the imaginary part the position's.
// Copies of doubles keep every bit, so records can travel through the array
// itself, which saves one buffer of n records.
inline std::complex<double> keyed_position(std::uint64_t key, std::uint64_t position) noexcept {
    return {std::bit_cast<double>(key), std::bit_cast<double>(position)};
}
inline std::uint64_t record_key(const std::complex<double>& r) noexcept { return std::bit_cast<std::uint64_t>(r.real()); }
inline std::uint64_t record_position(const std::complex<double>& r) noexcept {
    return std::bit_cast<std::uint64_t>(r.imag());
}

// complex<double>: equal keys may hold different values, so the passes move
// (key, input position) records, which keep equal keys in input order, and
// the values are fetched by position at the end.
//
// One read of the array copies every value to `values`, counts its key's
// digits and writes its record over it in the array; the passes then run
// between the array and `spare`, and the last step writes values[position]
// in the order of the sorted records. (Recomputing the keys in the first
// pass instead, or fetching the values in the last pass, measured slower.)
//
// Every position written comes from the bounded scatter (scatter_by_digit)
// or is checked against n, whatever another thread writes into the array
// meanwhile; if the records no longer match the histograms, the values as
// read are put back.
template <class Tables>
void complex128_radix_sort(std::span<std::complex<double>> a) {
    using Value = std::complex<double>;
    const std::size_t n = a.size();
    const auto values = scatter_buffer<Value>(n);
    const auto spare = scatter_buffer<Value>(n);
    with_radix_tables<Tables>([&](Tables& tables) {
        std::uint64_t first = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Value z = read_once(a[i]);
            const std::uint64_t k = complex_key(z);
            values[i] = z;
            a[i] = keyed_position(k, i);
            tables.count(k);
            if (i == 0) first = k;
        }
        std::array<unsigned, Tables::passes> order;
        const unsigned moving = tables.moving_passes(first, n, order);
        const Value* const sorted = tables.run(std::span(order.data(), moving), a.data(), spare.get(), n,
                                               [](const Value& r) { return record_key(r); });
        if (sorted == nullptr) {
            std::copy(values.get(), values.get() + n, a.data());
            return;
        }
        // In place when the records ended in the array: record i is read
        // before a[i] is written.
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t position = record_position(sorted[i]);
            a[i] = values[position < n ? position : i];
        }
    });
}

// complex<double> through the vector kernels: each element becomes one 64-bit
// word, the upper bits of its key above b low bits that hold its input
// position (b bits hold every position), and the words are sorted as
// integers. Key bits shared by every element say nothing, so the key is first
// shifted past them, putting all its varying bits as high as they go. That
// orders the elements by the key's upper bits, then by position; only
// elements whose keys agree in the upper bits (a run of equal words above b)
// may still be out of key order. A run whose elements all have the same key
// is already in input order; any other run is sorted by (key, position).
//
// When such runs hold more than 1/kComplex128RunShare of the elements (keys
// that differ only in their lowest bits), the comparison sorts of the runs
// would cost more than radix passes: returns false having written nothing,
// and the caller sorts by radix. Otherwise writes the values back in the
// order found and returns true.
//
// Everything is sorted in the call's own buffers, and the array is written
// only at the end, from the copy of its values taken by the one read.
// Requires complex_vector_paths() and n >= 2.
inline constexpr std::size_t kComplex128RunShare = 4;

#if defined(__x86_64__)
TEMBRIC_BMI2 inline bool complex128_vector_sort(std::span<std::complex<double>> a) {
    using Value = std::complex<double>;
    const std::size_t n = a.size();
    const unsigned b = static_cast<unsigned>(std::bit_width(n - 1));
    const std::uint64_t low = (std::uint64_t{1} << b) - 1;
    const auto values = scratch_buffer<Value>(n);
    const auto words = scratch_buffer<std::uint64_t>(n);
    // Words as if no key bit were shared; made again, shifted, if some are.
    std::uint64_t first = 0;
    std::uint64_t varying = 0;
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = read_once(a[i]);
        const std::uint64_t k = complex128_key_bmi2(values[i]);
        if (i == 0) first = k;
        varying |= k ^ first;
        words[i] = (k & ~low) | i;
    }
    const int shift = varying == 0 ? 0 : std::countl_zero(varying);
    if (shift != 0)
        for (std::size_t i = 0; i < n; ++i) words[i] = ((complex128_key_bmi2(values[i]) << shift) & ~low) | i;
    vector::sort(std::span<std::uint64_t>(words.get(), n));

    // Runs of equal upper bits whose keys differ, found before any is sorted.
    std::vector<std::pair<std::size_t, std::size_t>> mixed;  // [begin, end)
    std::size_t mixed_elements = 0;
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        while (j < n && (words[j] & ~low) == (words[i] & ~low)) ++j;
        const std::uint64_t first = j - i > 1 ? complex128_key_bmi2(values[words[i] & low]) : 0;
        for (std::size_t t = i + 1; t < j; ++t) {
            if (complex128_key_bmi2(values[words[t] & low]) != first) {
                mixed.emplace_back(i, j);
                mixed_elements += j - i;
                if (mixed_elements > n / kComplex128RunShare) return false;
                break;
            }
        }
        i = j;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> run;  // (key, position)
    for (const auto& [begin, end] : mixed) {
        run.clear();
        for (std::size_t t = begin; t < end; ++t) run.emplace_back(complex128_key_bmi2(values[words[t] & low]), words[t] & low);
        std::sort(run.begin(), run.end());
        for (std::size_t t = begin; t < end; ++t) words[t] = run[t - begin].second;
    }
    for (std::size_t i = 0; i < n; ++i) a[i] = values[words[i] & low];
    return true;
}
#endif

}  // namespace fixed_key_detail

// Sorts complex values by complex_key (Z-order of the parts as binary32, the
// imaginary part's bit above the real part's at every level). Equal keys keep
// their input order; for complex<float> they are identical values anyway.
template <class T>
void sort_complex(std::span<std::complex<T>> a) {
    const std::size_t n = a.size();
#if defined(__x86_64__)
    if (fixed_key_detail::complex_vector_paths()) {
        if constexpr (std::is_same_v<T, float>) {
            if (reinterpret_cast<std::uintptr_t>(a.data()) % alignof(std::uint64_t) == 0) {
                fixed_key_detail::complex64_vector_sort(a);
                return;
            }
        } else {
            if (n >= 2 && fixed_key_detail::complex128_vector_sort(a)) return;
        }
    }
#endif
    if (n < kFixedKeySmallLimit) {
        fixed_key_detail::complex_sort_small(a);
        return;
    }
    fixed_key_detail::with_complex_tables(n, [&]<class Tables>(std::type_identity<Tables>) {
        if constexpr (std::is_same_v<T, float>)
            fixed_key_detail::complex64_radix_sort<Tables>(a);
        else
            fixed_key_detail::complex128_radix_sort<Tables>(a);
    });
}

}  // namespace tembric::sorting
