// Sorts, index sorts and binary searches of array rows in NumPy's order, with
// NumPy's stable results: what numpy.sort and numpy.argsort give with
// kind="stable", and what numpy.searchsorted gives on sorted data. No Python
// is involved; the module's entry points hand over rows of plain memory.
//
// NumPy's order, per element kind:
//  - integers and booleans (as bytes): by value;
//  - floats: by value with -0.0 == +0.0, every NaN after every number (NaNs
//    equal to each other, whatever their sign and payload);
//  - datetime64 and timedelta64: 64-bit integers, with NaT (the least int64)
//    after every other value;
//  - complex: values with neither part NaN by real, then imaginary part;
//    then those whose imaginary part alone is NaN, by real part; then those
//    whose real part alone is NaN, by imaginary part; then both NaN.
//
// A stable sort keeps equal elements in input order, so the result is unique
// bit for bit: NaNs keep their input order, and so do the signs of the
// zeros. Where the order of the values is unique (integers; floats with no
// NaN and not zeros of both signs), any correct sort gives that result, and
// the fast kernels of the library do the work (the numeric engine:
// the vector kernels where the CPU runs them, LSD radix passes otherwise).
// Everything else is turned into such data first: NaNs and zeros are taken
// out and put back in input order, NaT is rotated to the top of the integer
// range, indices are packed below their keys.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "index_order.hpp"
#include "rows.hpp"
#include "tembric/sorting/fixed_key/fixed_key_sorts.hpp"
#include "tembric/sorting/common/integer_keys.hpp"
#include "tembric/sorting/engine/numeric_sort.hpp"
#include "tembric/sorting/engine/threads.hpp"
#include "tembric/sorting/algorithms/radix_sort_lsd.hpp"
#include "tembric/sorting/kernels/vector_sort.hpp"

namespace tembric::ndarray {

using sorting::OrderScan;
using sorting::scratch_buffer;

// The unsigned integer of a float's width.
template <class F>
using FloatBits = std::conditional_t<sizeof(F) == 2, std::uint16_t,
                                     std::conditional_t<sizeof(F) == 4, std::uint32_t, std::uint64_t>>;

// The bits of x mapped so that their unsigned order is the float order:
// negative NaNs, -inf, negatives, -0.0, +0.0, positives, +inf, positive NaNs.
template <class U>
constexpr U order_bits(U x) noexcept {
    constexpr U sign = U{1} << (std::numeric_limits<U>::digits - 1);
    return (x & sign) ? static_cast<U>(~x) : static_cast<U>(x | sign);
}

// Float classification on bit patterns (binary16 has no C++ type).
template <class U>
struct FloatLayout;
template <>
struct FloatLayout<std::uint16_t> {
    static constexpr std::uint16_t exponent = 0x7C00u, mantissa = 0x03FFu;
};
template <>
struct FloatLayout<std::uint32_t> {
    static constexpr std::uint32_t exponent = 0x7F80'0000u, mantissa = 0x007F'FFFFu;
};
template <>
struct FloatLayout<std::uint64_t> {
    static constexpr std::uint64_t exponent = 0x7FF0'0000'0000'0000ull, mantissa = 0x000F'FFFF'FFFF'FFFFull;
};
template <class U>
constexpr bool is_nan_bits(U x) noexcept {
    return (x & FloatLayout<U>::exponent) == FloatLayout<U>::exponent && (x & FloatLayout<U>::mantissa) != 0;
}
template <class U>
constexpr bool is_zero_bits(U x) noexcept {
    return static_cast<U>(x << 1) == 0;
}

// The NumPy order key of a float's bits: an unsigned number whose order is
// NumPy's order, equal for equal elements (both zeros share +0's key, every
// NaN has the largest key).
template <class U>
constexpr U float_key(U x) noexcept {
    if (is_nan_bits(x)) return std::numeric_limits<U>::max();
    if (is_zero_bits(x)) return order_bits(U{0});
    return order_bits(x);
}

// The key of NaT-last order: the least int64 (NaT) becomes the largest key.
constexpr std::uint64_t time_key(std::int64_t t) noexcept {
    return sorting::radix_key(t) - 1;
}

// Order keys of every kind but complex: unsigned, equal exactly for the
// elements NumPy's stable sort treats as equal.
template <class T>
auto order_key(T x) noexcept {
    if constexpr (std::is_same_v<T, Half>) return float_key(x.bits);
    else if constexpr (std::is_same_v<T, Time>) return time_key(x.ticks);
    else if constexpr (std::is_floating_point_v<T>) return float_key(std::bit_cast<FloatBits<T>>(x));
    else return sorting::radix_key(x);
}

// NumPy's complex order (see the top of the file) as a less-than.
template <class T>
bool complex_less(const std::complex<T>& a, const std::complex<T>& b) noexcept {
    const auto nan_class = [](const std::complex<T>& z) {
        return (z.real() != z.real() ? 2 : 0) + (z.imag() != z.imag() ? 1 : 0);
    };
    const int ca = nan_class(a), cb = nan_class(b);
    if (ca != cb) return ca < cb;
    switch (ca) {
        case 0: return a.real() < b.real() || (a.real() == b.real() && a.imag() < b.imag());
        case 1: return a.real() < b.real();
        case 2: return a.imag() < b.imag();
        default: return false;
    }
}

// A 64-bit key of NumPy's complex order. For complex64 it is exact: equal
// keys for equal elements only. Values with neither part NaN take the canonical
// keys of their parts, real above imaginary (each part's key lies between
// those of -inf and +inf, so the pair stays below 0xFF800001 << 32); the NaN
// classes follow above that, each ordered by its one part that counts. For
// complex128 it is the same layout with the parts' keys cut to what fits: it
// never orders two elements against NumPy's order, but may tie unequal ones.
inline std::uint64_t complex_key(const std::complex<float>& z) noexcept {
    const std::uint32_t re = std::bit_cast<std::uint32_t>(z.real()), im = std::bit_cast<std::uint32_t>(z.imag());
    const bool re_nan = is_nan_bits(re), im_nan = is_nan_bits(im);
    constexpr std::uint64_t above = std::uint64_t{0xFF80'0001u} << 32;
    if (!re_nan && !im_nan) return (std::uint64_t{float_key(re)} << 32) | float_key(im);
    if (!re_nan) return above + float_key(re);
    if (!im_nan) return above + (std::uint64_t{1} << 32) + float_key(im);
    return above + (std::uint64_t{2} << 32);
}
inline std::uint64_t complex_key(const std::complex<double>& z) noexcept {
    const std::uint64_t re = std::bit_cast<std::uint64_t>(z.real()), im = std::bit_cast<std::uint64_t>(z.imag());
    const bool re_nan = is_nan_bits(re), im_nan = is_nan_bits(im);
    // Keys of non-NaN parts lie in [key(-inf), key(+inf)] = [2^52 - 1, 2^64 - 2^52]:
    // the NaN classes get 2^50 keys each above that.
    constexpr std::uint64_t above = 0xFFF0'0000'0000'0001ull;
    constexpr std::uint64_t room = std::uint64_t{1} << 50;
    if (!re_nan && !im_nan) return float_key(re);
    if (!re_nan) return above + (float_key(re) >> 14);
    if (!im_nan) return above + room + (float_key(im) >> 14);
    return above + 2 * room;
}

template <class T>
inline constexpr bool is_complex = false;
template <class T>
inline constexpr bool is_complex<std::complex<T>> = true;

// Element kinds that the numeric engine takes.
template <class T>
inline constexpr bool kernel_type = std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::uint32_t> ||
                                    std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t> ||
                                    std::is_same_v<T, float> || std::is_same_v<T, double>;

// Below this many elements a comparison sort beats radix passes (their count
// tables and the extra buffer cost more than they save).
inline constexpr std::size_t kRowRadixMinSize = 256;

// Sorts unique-order data (integers, floats without NaN and without zeros of
// both signs) of a kernel type: the numeric engine on up to `threads`
// threads, or a comparison sort for the short rows it leaves.
template <class T>
void sort_unique(std::span<T> a, unsigned threads) {
    static_assert(kernel_type<T>);
    if (a.size() < 2 || sorting::engine::sort_unique(a, threads)) return;
    std::sort(a.begin(), a.end());
}

// Sorts 8- and 16-bit integers by counting: one count per value, the values
// written back in order. Short rows go through a comparison sort, 16-bit rows
// shorter than kCountingSortMinSize16 through two radix passes.
//
// The index sort counts 16-bit keys from the size of their table on.
inline constexpr std::size_t kCountingMinSize16 = 1 << 16;
// The sort counts them from here: writing the 65536 values back costs about
// 0.35 ms whatever n, so two radix passes (2.2-2.3 ns per element) stay
// faster up to about half a million elements. Measured on random int16, one
// thread, ns per element, radix against counting: 2.20 / 7.20 at 65536,
// 2.21 / 3.92 at 2e5, 2.29 / 2.50 at 5e5, 2.35 / 1.89 at 1e6.
inline constexpr std::size_t kCountingSortMinSize16 = 1 << 19;

template <class T>
void sort_small_integers(std::span<T> a) {
    static_assert(sizeof(T) <= 2 && std::is_integral_v<T>);
    const std::size_t n = a.size();
    if (n < 2) return;
    if (n < kRowRadixMinSize) {
        std::sort(a.begin(), a.end());
        return;
    }
    using U = sorting::UnsignedOf<T>;
    constexpr std::size_t values = std::size_t{1} << (8 * sizeof(T));
    if (sizeof(T) == 2 && n < kCountingSortMinSize16) {
        const auto buffer = scratch_buffer<T>(n);
        sorting::with_count_type(n, [&]<class C>(std::type_identity<C>) {
            sorting::lsd_radix_sort_by_key<C>(a, std::span<T>(buffer.get(), n), [](T x) { return sorting::radix_key(x); });
        });
        return;
    }
    std::vector<std::size_t> counts(values, 0);
    for (std::size_t i = 0; i < n; ++i) ++counts[sorting::radix_key(sorting::read_once(a[i]))];
    // The counts add up to n (one per element read), so the writes stay in a.
    T* out = a.data();
    for (std::size_t k = 0; k < values; ++k) {
        const T v = static_cast<T>(static_cast<U>(k) ^ static_cast<U>(sorting::radix_key(T{0})));
        out = std::fill_n(out, counts[k], v);
    }
}

// The NaNs and the zeros (and the negative zeros among them) of a row of
// float bits, counted by a loop without branch or compare: with the sign
// cleared, a NaN's bits exceed those of infinity and a zero's are 0, and both
// tests are the top bit of a difference. Subtractions, shifts and additions
// run as vector code on every x86-64 (compares of 64-bit lanes need SSE4.2).
struct FloatSpecials {
    std::size_t nans = 0, zeros = 0, negative_zeros = 0;
};
template <class U>
FloatSpecials count_float_specials(std::span<const U> a) noexcept {
    constexpr unsigned top = std::numeric_limits<U>::digits - 1;
    constexpr U sign = U{1} << top, infinity = FloatLayout<U>::exponent;
    FloatSpecials c;
    for (const U x : a) {
        const U magnitude = x & static_cast<U>(~sign);
        const U zero = static_cast<U>(magnitude - U{1}) >> top;
        c.nans += static_cast<U>(infinity - magnitude) >> top;
        c.zeros += zero;
        c.negative_zeros += zero & (x >> top);
    }
    return c;
}

// Rows with few NaNs (and zeros) are read in blocks of this many elements
// for them: a block without any is only read.
inline constexpr std::size_t kTakeOutBlock = 16;

// Rows where at most one element in this many is a NaN (or a zero, where
// both signs occur) keep their elements in place around the sort: moving
// every element once costs more than the sort of the few gains.
inline constexpr std::size_t kSparseSpecialsShare = 32;

// Floats in NumPy's stable order. Where the order of the row is unique, the
// unique-order sort alone; otherwise the NaNs are taken out in input order,
// zeros of both signs become +0.0 with their signs kept in input order, the
// rest is sorted by sort_unique, and the zeros' signs and the NaNs are put
// back.
//
// Where they are many, the pass that takes the elements out has no branch on
// the values (a row with 30 % NaN at random mispredicts a branch on every
// third element): every element is written both to the numbers and to the
// NaNs (and zero signs), and only the count of the place it belongs to moves
// on. Each buffer has one slot beyond the count found, where the writes go
// once it is full, and each element is read once: another thread writing the
// row meanwhile changes what comes out, never where the writes go.
template <class U, class SortUnique>
void sort_float_bits(std::span<U> a, SortUnique sort_unique) {
    constexpr unsigned top = std::numeric_limits<U>::digits - 1;
    constexpr U sign = U{1} << top, infinity = FloatLayout<U>::exponent;
    const FloatSpecials count = count_float_specials(std::span<const U>(a.data(), a.size()));
    const bool both_zeros = count.negative_zeros != 0 && count.negative_zeros != count.zeros;
    if (count.nans == 0 && !both_zeros) {
        sort_unique(a);
        return;
    }
    const std::size_t n = a.size(), nans = count.nans, zeros = both_zeros ? count.zeros : 0;
    const auto nan_values = scratch_buffer<U>(nans + 1);
    const auto zero_signs = scratch_buffer<U>(zeros + 1);
    // The zeros, all +0.0 while sorted, are the run of keys equal to +0.0's.
    const auto put_back_zero_signs = [&](std::span<U> sorted, std::size_t taken) {
        if (taken == 0) return;
        const auto first = std::partition_point(sorted.begin(), sorted.end(),
                                                [](U x) { return order_bits(x) < order_bits(U{0}); });
        const std::size_t at = static_cast<std::size_t>(first - sorted.begin());
        std::copy_n(zero_signs.get(), std::min(taken, sorted.size() - at), first);
    };
    if ((nans + zeros) * kSparseSpecialsShare <= n) {
        // Few of them: each is replaced where it stands, a NaN by +inf (the
        // greatest number, after which its place is among the last) and a
        // zero by +0.0; the blocks without any are only read.
        std::size_t taken_nans = 0, taken_zeros = 0;
        const auto replace = [&](std::size_t i, U x) {
            const U magnitude = x & static_cast<U>(~sign);
            if (magnitude > infinity && taken_nans < nans) {
                nan_values[taken_nans++] = x;
                a[i] = infinity;
            } else if (both_zeros && magnitude == 0 && taken_zeros < zeros) {
                zero_signs[taken_zeros++] = x;
                a[i] = 0;
            }
        };
        std::array<U, kTakeOutBlock> block;
        std::size_t i = 0;
        for (; i + kTakeOutBlock <= n; i += kTakeOutBlock) {
            std::memcpy(block.data(), a.data() + i, sizeof block);
            U flags = 0;
            for (const U x : block) {
                const U magnitude = x & static_cast<U>(~sign);
                flags |= static_cast<U>(infinity - magnitude);
                if (both_zeros) flags |= static_cast<U>(magnitude - U{1});
            }
            if ((flags >> top) == 0) continue;
            for (std::size_t t = 0; t < kTakeOutBlock; ++t) replace(i + t, block[t]);
        }
        for (; i < n; ++i) replace(i, sorting::read_once(a[i]));
        sort_unique(a);
        put_back_zero_signs(a, taken_zeros);
        std::copy_n(nan_values.get(), taken_nans, a.end() - static_cast<std::ptrdiff_t>(taken_nans));
        return;
    }
    // m <= i throughout, so the compaction writes only what it has read.
    std::size_t m = 0, taken_nans = 0, taken_zeros = 0;
    // The tests are differences' top bits, and the zero is made by a mask:
    // short-circuit tests or a select would become branches.
    const auto take = [&](U x) {
        const U magnitude = x & static_cast<U>(~sign);
        const U nan = static_cast<U>(infinity - magnitude) >> top;
        const U zero = both_zeros ? static_cast<U>(static_cast<U>(magnitude - U{1}) >> top) : U{0};
        a[m] = x & static_cast<U>(zero - U{1});
        m += 1 - nan;
        nan_values[taken_nans] = x;
        taken_nans = std::min<std::size_t>(taken_nans + nan, nans);
        zero_signs[taken_zeros] = x;
        taken_zeros = std::min<std::size_t>(taken_zeros + zero, zeros);
    };
    for (std::size_t i = 0; i < n; ++i) take(sorting::read_once(a[i]));
    const std::span<U> numbers = a.first(m);
    sort_unique(numbers);
    put_back_zero_signs(numbers, taken_zeros);
    std::copy_n(nan_values.get(), std::min(taken_nans, n - m), a.begin() + m);
}

template <class T>
void argsort_row(std::span<const T> a, std::int64_t* out, unsigned threads);

// Sorts one row of T ascending in NumPy's stable order, on up to `threads`
// threads where the row alone is sorted.
template <class T>
void sort_row(std::span<T> a, unsigned threads) {
    if (a.size() < 2) return;
    if constexpr (std::is_integral_v<T> && sizeof(T) <= 2) {
        sort_small_integers(a);
    } else if constexpr (std::is_integral_v<T>) {
        sort_unique(a, threads);
    } else if constexpr (std::is_same_v<T, Half>) {
        sort_float_bits(std::span<std::uint16_t>(reinterpret_cast<std::uint16_t*>(a.data()), a.size()),
                        [](std::span<std::uint16_t> s) { sorting::sort_half(s); });
    } else if constexpr (std::is_floating_point_v<T>) {
        // With the kernels, one vector read tells whether the row's order is
        // unique, and whether it is sorted or reversed already (equal
        // elements of a unique order are equal bit for bit, so a
        // non-increasing row reversed is the sorted one).
        bool mostly_monotone = false;
        if (sorting::vector::available()) {
            const OrderScan scan = sorting::vector::scan_order(std::span<const T>(a.data(), a.size()));
            if (scan.unique_order) {
                if (!sorting::engine::sort_unique_order(a, scan, threads)) std::sort(a.begin(), a.end());
                return;
            }
            mostly_monotone = std::max(scan.ordered, scan.descending) >= a.size() / 2;
        }
        // A row that was mostly in order (or in reverse) before its NaNs went
        // out may be in order now: the numbers are scanned again, which costs
        // a small part of their sort.
        using U = FloatBits<T>;
        const std::span<U> bits(reinterpret_cast<U*>(a.data()), a.size());
        const auto sort_numbers = [threads, mostly_monotone](std::span<U> s) {
            const std::span<T> numbers(reinterpret_cast<T*>(s.data()), s.size());
            if (mostly_monotone && numbers.size() >= 2) {
                const OrderScan again = sorting::vector::scan_order(std::span<const T>(numbers.data(), numbers.size()));
                if (!sorting::engine::sort_unique_order(numbers, again, threads)) std::sort(numbers.begin(), numbers.end());
                return;
            }
            sort_unique(numbers, threads);
        };
        sort_float_bits(bits, sort_numbers);
    } else if constexpr (std::is_same_v<T, Time>) {
        // t - 1 in wrapping arithmetic moves NaT to the top and keeps the order
        // of the rest; the unique-order sort then puts NaT last.
        const std::span<std::int64_t> ticks(reinterpret_cast<std::int64_t*>(a.data()), a.size());
        for (auto& t : ticks) t = static_cast<std::int64_t>(static_cast<std::uint64_t>(t) - 1);
        sort_unique(ticks, threads);
        for (auto& t : ticks) t = static_cast<std::int64_t>(static_cast<std::uint64_t>(t) + 1);
    } else {
        // By the stable index sort of a copy, whose values are then gathered.
        static_assert(is_complex<T>);
        const std::size_t n = a.size();
        const auto values = scratch_buffer<T>(n);
        const auto positions = scratch_buffer<std::int64_t>(n);
        std::copy(a.begin(), a.end(), values.get());
        argsort_row(std::span<const T>(values.get(), n), positions.get(), threads);
        for (std::size_t i = 0; i < n; ++i) a[i] = values[static_cast<std::size_t>(positions[i])];
    }
}

// ---------------------------------------------------------------------------
// Index sorts: out[i] is the input position of the i-th element in stable order.

// Stable index sort of n narrow keys by counting: one count per key value,
// then each position goes to the next place of its key.
template <class K, class KeyAt>
void argsort_counting(std::size_t n, KeyAt key_at, std::int64_t* out) {
    constexpr std::size_t values = std::size_t{1} << std::numeric_limits<K>::digits;
    const auto keys = scratch_buffer<K>(n);
    std::vector<std::size_t> counts(values, 0), next(values);
    for (std::size_t i = 0; i < n; ++i) ++counts[keys[i] = key_at(i)];
    // The keys are the call's own copy, so the scatter fills out exactly.
    sorting::scatter_by_digit(
        keys.get(), out, n, counts.data(), next.data(), values, [](K k) { return static_cast<std::size_t>(k); },
        [](K, std::size_t i) { return static_cast<std::int64_t>(i); });
}

// The packed index sort behind argsort_keys: key_at(i) - least key, shifted
// right until it fits beside the position, above it in one 64-bit word; the
// words, in out itself, sorted by the unique-order sort; then every run of
// words with equal upper bits that may hold elements out of order (any run of
// two or more when bits were shifted out or `every_run`) handed to
// sort_run(positions), which reorders the positions (ascending on entry) by
// the full order, stably. Requires n >= kRowRadixMinSize.
template <class KeyAt, class SortRun>
void pack_and_sort(std::size_t n, KeyAt key_at, std::int64_t* out, unsigned threads, bool every_run,
                   SortRun sort_run) {
    using K = decltype(key_at(std::size_t{0}));
    K lo = key_at(0), hi = lo;
    for (std::size_t i = 1; i < n; ++i) {
        const K k = key_at(i);
        lo = std::min(lo, k);
        hi = std::max(hi, k);
    }
    // n >= kRowRadixMinSize, so 8 <= position_bits < 64.
    const unsigned position_bits = static_cast<unsigned>(std::bit_width(n - 1));
    const unsigned range_bits = static_cast<unsigned>(std::bit_width(static_cast<std::uint64_t>(hi - lo)));
    const unsigned shift = range_bits + position_bits > 64 ? range_bits + position_bits - 64 : 0;
    const std::uint64_t mask = (std::uint64_t{1} << position_bits) - 1;
    auto* const words = reinterpret_cast<std::uint64_t*>(out);
    for (std::size_t i = 0; i < n; ++i) {
        // A key read again may lie outside [lo, hi] if another thread wrote
        // it; clamped, the word still holds its position.
        const K k = std::clamp(key_at(i), lo, hi);
        words[i] = ((static_cast<std::uint64_t>(k - lo) >> shift) << position_bits) | i;
    }
    sort_unique(std::span<std::uint64_t>(words, n), threads);
    if (shift != 0 || every_run) {
        for (std::size_t i = 0; i < n;) {
            std::size_t j = i + 1;
            while (j < n && (words[j] >> position_bits) == (words[i] >> position_bits)) ++j;
            if (j - i > 1) {
                for (std::size_t t = i; t < j; ++t) words[t] &= mask;
                sort_run(std::span<std::uint64_t>(words + i, j - i));
            }
            i = j;
        }
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int64_t>(words[i] & mask);
}

// The keys of a tied run, read into a buffer of their own.
template <class K>
struct KeysInBuffer {
    const K* keys;
    K operator()(std::size_t j) const noexcept { return keys[j]; }
};

// Stable index sort of n keys, key_at(i) for the element at i. Narrow keys
// (8 bits, or 16 bits on long rows) are counted, short rows sorted as (key,
// position) pairs. Otherwise each key, less the least, is packed with its
// position into one 64-bit word, the key's highest bits above the position:
// the words are distinct, so the unique-order sort (the kernels) orders them,
// and equal keys come out in position order. The words are written into out
// itself, so nothing else is allocated. When the keys' range and the positions
// do not fit in 64 bits together (wide 64-bit keys on long rows), the words
// order the elements by the keys' upper bits only: runs of words with equal
// upper bits are then sorted by (key, position) afterwards, which random data
// leaves almost none of, and repeated keys leave in order already (a run of
// one key); long ones (keys clustered within a wide range) by this same index
// sort on their own, where key and position then fit in one word. Rows in order or in reverse order are not sorted at all, and
// rows of few distinct keys are counted.
template <class K, class KeyAt>
void argsort_keys(std::size_t n, KeyAt key_at, std::int64_t* out, unsigned threads) {
    static_assert(std::is_unsigned_v<K>);
    if (n == 0) return;
    constexpr unsigned key_bits = std::numeric_limits<K>::digits;
    if constexpr (key_bits <= 16) {
        if (key_bits == 8 || n >= kCountingMinSize16) return argsort_counting<K>(n, key_at, out);
    }
    if (argsort_monotone<K>(n, key_at, out)) return;
    if (n >= kRowRadixMinSize && argsort_few_distinct<K>(n, key_at, out)) return;
    if (n < kRowRadixMinSize) {
        // Distinct pairs, so equal keys come out in position order.
        std::array<std::pair<K, std::uint32_t>, kRowRadixMinSize> pairs;
        for (std::size_t i = 0; i < n; ++i) pairs[i] = {key_at(i), static_cast<std::uint32_t>(i)};
        std::sort(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(n));
        for (std::size_t i = 0; i < n; ++i) out[i] = pairs[i].second;
        return;
    }
    pack_and_sort(n, key_at, out, threads, false, [&](std::span<std::uint64_t> positions) {
        if (keys_all_equal(positions, key_at)) return;
        const std::size_t r = positions.size();
        if (r < kRowRadixMinSize) {
            std::vector<std::pair<K, std::uint64_t>> run;
            for (const std::uint64_t p : positions) run.emplace_back(key_at(p), p);
            std::sort(run.begin(), run.end());
            for (std::size_t t = 0; t < r; ++t) positions[t] = run[t].second;
            return;
        }
        // A long run (keys close together at the ends of a wide range) is
        // index sorted again on its own: its keys span less than the bits
        // shifted out, and its positions are numbered from 0, so key and
        // number fit in one word together.
        const auto at = scratch_buffer<std::uint64_t>(r);
        const auto keys = scratch_buffer<K>(r);
        const auto order = scratch_buffer<std::int64_t>(r);
        for (std::size_t t = 0; t < r; ++t) keys[t] = key_at(at[t] = positions[t]);
        argsort_keys<K>(r, KeysInBuffer<K>{keys.get()}, order.get(), 1);
        for (std::size_t t = 0; t < r; ++t) positions[t] = at[static_cast<std::size_t>(order[t])];
    });
}

// Stable index sort of one row.
template <class T>
void argsort_row(std::span<const T> a, std::int64_t* out, unsigned threads) {
    const std::size_t n = a.size();
    if constexpr (std::is_same_v<T, std::complex<float>>) {
        argsort_keys<std::uint64_t>(n, [a](std::size_t i) { return complex_key(sorting::read_once(a[i])); }, out,
                                    threads);
    } else if constexpr (is_complex<T>) {
        // The tied runs below are sorted by comparing elements, each of them
        // read many times: they are compared in a copy of their own, whose
        // order cannot change under the sort (std::stable_sort's insertion
        // steps run off the front of a range whose order changes meanwhile).
        const auto values = scratch_buffer<T>(n);
        for (std::size_t i = 0; i < n; ++i) values[i] = sorting::read_once(a[i]);
        const T* const copy = values.get();
        const auto less_at = [copy](std::uint64_t x, std::uint64_t y) { return complex_less(copy[x], copy[y]); };
        if (n < kRowRadixMinSize) {
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int64_t>(i);
            std::stable_sort(out, out + n, less_at);
            return;
        }
        // The key orders by class and the parts' leading bits only; the
        // runs it leaves tied are sorted by the full order.
        pack_and_sort(n, [copy](std::size_t i) { return complex_key(copy[i]); }, out, threads, true,
                      [&](std::span<std::uint64_t> positions) {
                          std::stable_sort(positions.begin(), positions.end(), less_at);
                      });
    } else {
        using K = decltype(order_key(a[0]));
        argsort_keys<K>(n, [a](std::size_t i) { return order_key(sorting::read_once(a[i])); }, out, threads);
    }
}

// ---------------------------------------------------------------------------
// Binary search

// Queries searched side by side: their reads at each level are independent,
// so the memory system serves them at once instead of one miss after another.
inline constexpr std::size_t kSearchGroup = 16;

// For each query q of v, the first position of the sorted a whose element is
// not less than q (left) or greater than q (right). The loop has no branch
// that depends on the data, so a query costs its log2(n) reads and no
// mispredictions; every position read lies in a whatever a holds.
//
// goes_right(x, q): whether the answer for q lies beyond an element x.
template <class T, class Q, class GoesRight>
void search_groups(std::span<const T> a, std::span<const Q> queries, std::int64_t* out, GoesRight goes_right) {
    const std::size_t n = a.size();
    const T* const base = a.data();
    std::size_t j = 0;
    const auto search = [&]<std::size_t G>(std::integral_constant<std::size_t, G>) {
        std::array<std::size_t, G> lo{};
        std::array<Q, G> q;
        for (std::size_t g = 0; g < G; ++g) q[g] = queries[j + g];
        std::size_t len = n;
        while (len > 1) {
            const std::size_t half = len / 2;
            for (std::size_t g = 0; g < G; ++g) {
                const bool right = goes_right(base[lo[g] + half - 1], q[g]);
                // Integer comparisons become a conditional move here. Float
                // comparisons would become branches, mispredicted half the
                // time on random queries, so they take a mask (which measured
                // slower than the conditional move for integers).
                if constexpr (std::is_floating_point_v<T>)
                    lo[g] += (std::size_t{0} - static_cast<std::size_t>(right)) & half;
                else
                    lo[g] += right ? half : 0;
            }
            len -= half;
        }
        for (std::size_t g = 0; g < G; ++g) {
            if (len == 1) lo[g] += static_cast<std::size_t>(goes_right(base[lo[g]], q[g]));
            out[j + g] = static_cast<std::int64_t>(lo[g]);
        }
        j += G;
    };
    while (j + kSearchGroup <= queries.size()) search(std::integral_constant<std::size_t, kSearchGroup>{});
    while (j < queries.size()) search(std::integral_constant<std::size_t, 1>{});
}

// What decides where a float query goes: its value, or that it is NaN (which
// goes after every number and, on the left side, before every NaN).
template <class F>
struct FloatQuery {
    F value;
    bool nan;
};

template <class T>
void search_sorted(std::span<const T> a, std::span<const T> v, std::int64_t* out, bool right) {
    if constexpr (is_complex<T>) {
        if (right) search_groups(a, v, out, [](const T& x, const T& q) { return !complex_less(q, x); });
        else search_groups(a, v, out, [](const T& x, const T& q) { return complex_less(x, q); });
    } else if constexpr (std::is_floating_point_v<T>) {
        // NumPy's float order compares as IEEE floats (-0.0 == +0.0) with every
        // NaN last: a NaN query goes right of every number (left side) or of
        // everything (right side); a number goes right of x when x < q (left)
        // or x <= q (right), both false for a NaN x.
        std::vector<FloatQuery<T>> queries(v.size());
        for (std::size_t j = 0; j < v.size(); ++j) queries[j] = {v[j], v[j] != v[j]};
        const std::span<const FloatQuery<T>> q(queries);
        if (right) search_groups(a, q, out, [](T x, FloatQuery<T> q) { return q.nan || x <= q.value; });
        else search_groups(a, q, out, [](T x, FloatQuery<T> q) { return q.nan ? x == x : x < q.value; });
    } else {
        using K = decltype(order_key(a[0]));
        std::vector<K> keys(v.size());
        for (std::size_t j = 0; j < v.size(); ++j) keys[j] = order_key(v[j]);
        const std::span<const K> q(keys);
        if (right) search_groups(a, q, out, [](T x, K k) { return order_key(x) <= k; });
        else search_groups(a, q, out, [](T x, K k) { return order_key(x) < k; });
    }
}

}  // namespace tembric::ndarray
