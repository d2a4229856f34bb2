// What the value-based sorts (counting, pigeonhole, bucket and the two radix
// sorts) share: unsigned views of integer values, the width of their counts,
// count tables and the scratch buffer of a call.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "algorithm.hpp"

namespace tembric::sorting {

// The unsigned integer of T's width.
template <class T>
using UnsignedOf = std::make_unsigned_t<T>;

// The value's bits with the sign bit inverted for signed types, so that the
// unsigned order of keys is the order of the values.
template <class T>
constexpr UnsignedOf<T> radix_key(T x) noexcept {
    using U = UnsignedOf<T>;
    if constexpr (std::is_signed_v<T>) {
        return static_cast<U>(static_cast<U>(x) ^ (U{1} << (std::numeric_limits<U>::digits - 1)));
    } else {
        return x;
    }
}

// x - lo by wrapping subtraction in T's unsigned width: exact for every lo <= x,
// also across zero and over the whole range of T.
template <class T>
constexpr UnsignedOf<T> offset_above(T x, T lo) noexcept {
    using U = UnsignedOf<T>;
    return static_cast<U>(static_cast<U>(x) - static_cast<U>(lo));
}

// lo + offset, the inverse of offset_above.
template <class T>
constexpr T value_at(T lo, UnsignedOf<T> offset) noexcept {
    using U = UnsignedOf<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(lo) + offset));
}

// Radix sorts take keys apart in bytes: a 256-entry count table stays in the
// L1 cache, and 32- and 64-bit keys take an even number of passes.
inline constexpr unsigned kDigitBits = 8;
inline constexpr std::size_t kDigitValues = std::size_t{1} << kDigitBits;

// Digit of key at shift (0 for the lowest byte, then 8, 16, ...).
template <class K>
constexpr std::size_t digit_of(K key, unsigned shift) noexcept {
    return static_cast<std::size_t>(key >> shift) & (kDigitValues - 1);
}

// Turns counts into exclusive running totals: entry d becomes the sum of the
// entries before it, the position of the first element whose digit is d.
// Returns the sum of all counts.
template <class C>
C exclusive_totals(C* counts, std::size_t size) noexcept {
    C total = 0;
    for (std::size_t d = 0; d < size; ++d) {
        const C c = counts[d];
        counts[d] = total;
        total += c;
    }
    return total;
}

// The same for a table much larger than its input: only the digits marked in
// `present` (bit d % 64 of word d / 64) are visited, the entries of the others
// are never read again and stay as they are.
template <class C>
void exclusive_totals(C* counts, const std::uint64_t* present, std::size_t words) noexcept {
    C total = 0;
    for (std::size_t w = 0; w < words; ++w) {
        for (std::uint64_t bits = present[w]; bits != 0; bits &= bits - 1) {
            const std::size_t d = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            const C c = counts[d];
            counts[d] = total;
            total += c;
        }
    }
}

// Sorting arrays that another thread or process may write meanwhile (NumPy
// releases the interpreter lock while it copies; shared memory has no lock at
// all): positions computed from values must never leave the array or the
// call's own buffers, whatever is read. The value-based sorts keep to three
// rules:
//  - an element is read once into a local (read_once where the compiler
//    could otherwise read it again), and its digit (or offset) and the value
//    written both come from that one read;
//  - an index derived from values of an earlier read (histograms, min and max)
//    is clamped to its table, or the write it leads to is checked against the
//    end of the target;
//  - where a later pass relies on counts of an earlier read, it either works
//    on a copy taken by that very read (the call's own memory, which nobody
//    else writes) or checks afterwards that every bucket was filled exactly,
//    and gives up (leaving the array a permutation of values it held) when
//    not. Under a consistent input the checks never trigger, so they change
//    no result.

// x, read exactly once. A plain read of memory the compiler believes nobody
// else writes may be repeated or split (copying an array with memcpy and then
// reading it again for the counts, say); a volatile read may not, so a value
// and everything computed from it agree even while another thread writes.
// Array elements are scalars; other element types (records sorted by key in
// the tests) are copied plainly.
template <class T>
T read_once(const T& x) noexcept {
    if constexpr (std::is_scalar_v<T>)
        return *static_cast<const volatile T*>(&x);
    else
        return x;
}

// One stable scatter of src[0..n) into dst[0..n) by digit: element x goes to
// the next free place of digit_of(x), as convert(x). Each element is read
// once; counts is the histogram of the digits taken by an earlier read.
// Returns true when the elements matched it, i.e. every position of dst was
// written exactly once. When the elements changed since the histogram was
// taken, returns false: no write went outside dst[0..n), but positions of dst
// may be left unwritten (with whatever they held before).
template <class C, std::size_t R, class In, class Out, class DigitOf, class Convert>
bool scatter_by_digit(const In* src, Out* dst, std::size_t n, const std::array<C, R>& counts, DigitOf digit_of,
                      Convert convert) {
    std::array<C, R> next = counts;
    exclusive_totals(next.data(), R);
    std::array<C, R> ends;  // where each digit's bucket ends: the next bucket's start
    for (std::size_t d = 0; d + 1 < R; ++d) ends[d] = next[d + 1];
    ends[R - 1] = static_cast<C>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const In x = src[i];
        const C pos = next[digit_of(x)]++;
        if (pos < n) [[likely]]
            dst[pos] = convert(x);
    }
    // Every write of digit d went to next[d]'s successive values, so buckets
    // that all end exactly where the next one starts were each written once.
    return next == ends;
}

// Calls body(std::type_identity<C>{}) with a count type C that holds every count
// and running total of n elements: 32 bits while n fits them, which keeps the
// tables compact, 64 bits beyond, where 32-bit counts would wrap and corrupt the
// result.
template <class Body>
decltype(auto) with_count_type(std::size_t n, Body&& body) {
    if (n <= std::numeric_limits<std::uint32_t>::max()) return body(std::type_identity<std::uint32_t>{});
    return body(std::type_identity<std::uint64_t>{});
}

// The sort operation of the five value-based algorithms, written once: for a
// non-integral element type the integral-type error of type_name (the
// algorithm's class name), raised before anything is read; for an empty
// sequence nothing; otherwise sort_integers(a, std::type_identity<C>{}) with
// the count type C of a.size().
template <class T, class SortIntegers>
void sort_integers_only(std::string_view type_name, std::span<T> a, SortIntegers sort_integers) {
    if constexpr (!is_integral_element<T>) {
        throw_integral_required(type_name);
    } else {
        if (a.empty()) return;
        with_count_type(a.size(), [&]<class C>(std::type_identity<C> count) { sort_integers(a, count); });
    }
}

// Allocator of count tables: zero-filled memory from calloc, whose entries
// value-initialisation leaves as they are. A large table then costs address
// space rather than memory until entries are written, as the system hands out
// fresh pages as zeros: a sort of a few values spread over a wide range commits
// only the pages of the values present. Only for trivial count types.
template <class C>
struct ZeroedAllocator {
    static_assert(std::is_trivial_v<C>);
    using value_type = C;

    ZeroedAllocator() = default;
    template <class U>
    ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}

    C* allocate(std::size_t n) {
        if (void* p = std::calloc(n, sizeof(C))) return static_cast<C*>(p);
        throw std::bad_alloc();
    }
    void deallocate(C* p, std::size_t) noexcept { std::free(p); }

    template <class U>
    void construct(U*) noexcept {}  // already zero
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) noexcept { return true; }
};

template <class C>
using CountTable = std::vector<C, ZeroedAllocator<C>>;

// A table of span + 1 zero counts. When that many entries exceed what the
// container can hold (a span of the whole 64-bit range included, where span + 1
// itself would wrap to 0), the container raises its own std::length_error
// before anything is allocated; memory that cannot be had raises std::bad_alloc.
template <class C>
CountTable<C> zeroed_counts(std::uint64_t span) {
    static_assert(sizeof(C) > 1, "max_size() + 1 must not wrap");
    const std::size_t limit = CountTable<C>().max_size();
    const std::size_t entries = span < limit ? static_cast<std::size_t>(span) + 1 : limit + 1;
    return CountTable<C>(entries);
}

// Scratch space for n elements, left uninitialised: every user writes each
// position before reading it. Released when the call ends, also when it raises.
template <class T>
std::unique_ptr<T[]> scratch_buffer(std::size_t n) {
    return std::make_unique_for_overwrite<T[]>(n);
}

}  // namespace tembric::sorting
