// What the value-based sorts (counting, pigeonhole, bucket and the two radix
// sorts) share: unsigned views of integer values, the width of their counts,
// count tables and the scratch buffer of a call.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <complex>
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

#include "tembric/sorting/algorithms/algorithm.hpp"
#include "tembric/sorting/common/buffers.hpp"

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

// The key of a number whose order is unique (an integer, or a float that is
// not NaN): an unsigned integer of its width whose order is the values' order
// (the float order with -0.0 before +0.0), equal only for equal bits.
template <class T>
constexpr auto number_order_key(T x) noexcept {
    if constexpr (std::is_same_v<T, float>) return float_order_bits(std::bit_cast<std::uint32_t>(x));
    else if constexpr (std::is_same_v<T, double>) return double_order_bits(std::bit_cast<std::uint64_t>(x));
    else return radix_key(x);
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

// An unsigned key K taken apart in digits of Bits bits, the lowest first; the
// last digit holds what is left when Bits does not divide K's width. Wider
// digits mean fewer passes over the data but larger count tables and more
// places a pass writes to at once.
template <class K, unsigned Bits>
struct DigitLayout {
    static_assert(std::is_unsigned_v<K> && Bits >= 1 && Bits <= 16);
    static constexpr unsigned passes = (std::numeric_limits<K>::digits + Bits - 1) / Bits;
    static constexpr std::size_t values = std::size_t{1} << Bits;
    static constexpr std::size_t digit(K key, unsigned pass) noexcept {
        return static_cast<std::size_t>(key >> (pass * Bits)) & (values - 1);
    }
};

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
// reading it again for the counts, say); an atomic read may not, so a value
// and everything computed from it agree even while another thread writes.
// Relaxed order: nothing else is ordered by it, and on x86-64 and AArch64 it
// is the same single load instruction as a plain read. Array elements are
// scalars, aligned to their size wherever the sorts see them (the bindings
// copy a misaligned array to aligned storage first); a complex value is read
// as its two parts, each once. Other element types (records sorted by key in
// the tests) are copied plainly.
template <class T>
T read_once(const T& x) noexcept {
    if constexpr (std::is_scalar_v<T>) {
        static_assert(std::atomic_ref<T>::required_alignment == alignof(T));
        return std::atomic_ref<T>(const_cast<T&>(x)).load(std::memory_order_relaxed);
    } else {
        return x;
    }
}

template <class T>
std::complex<T> read_once(const std::complex<T>& z) noexcept {
    const T* parts = reinterpret_cast<const T*>(&z);  // the layout of T[2], as the language guarantees
    return {read_once(parts[0]), read_once(parts[1])};
}

// One stable scatter of src[0..n) into dst[0..n) by digit: element x = src[i]
// goes to the next free place of digit_of(x), as convert(x, i). Each element
// is read once; counts (values entries) is the histogram of the digits taken by an
// earlier read, and next (values entries) the scatter's own scratch. Returns
// true when the elements matched the histogram, i.e. every position of dst was
// written exactly once. When the elements changed since the histogram was
// taken, returns false: no write went outside dst[0..n), but positions of dst
// may be left unwritten (with whatever they held before).
template <class C, class In, class Out, class DigitOf, class Convert>
bool scatter_by_digit(const In* src, Out* dst, std::size_t n, const C* counts, C* next, std::size_t values,
                      DigitOf digit_of, Convert convert) {
    std::copy_n(counts, values, next);
    exclusive_totals(next, values);
    for (std::size_t i = 0; i < n; ++i) {
        const In x = read_once(src[i]);  // the first pass reads the caller's array
        const C pos = next[digit_of(x)]++;
        if (pos < n) [[likely]]
            dst[pos] = convert(x, i);
    }
    // Every write of digit d went to next[d]'s successive values, so buckets
    // that each end exactly where the next one starts (the running total of
    // the counts up to d) were each written once.
    C end = 0;
    bool filled = true;
    for (std::size_t d = 0; d < values; ++d) {
        end += counts[d];
        filled &= next[d] == end;
    }
    return filled;
}

// The count tables of an LSD radix sort on keys K with Bits-bit digits: the
// histograms of every digit, taken in one read of the keys before the first
// scatter (a pass reorders the elements but not the multiset of their
// digits), and the scratch of one scatter. Zeroed on construction; at 8-bit
// digits small enough for the stack, with wider ones held on the heap.
template <class C, class K, unsigned Bits>
struct RadixTables {
    using Layout = DigitLayout<K, Bits>;
    static constexpr unsigned passes = Layout::passes;

    std::array<std::array<C, Layout::values>, passes> counts{};
    std::array<C, Layout::values> next{};

    void count(K key) noexcept {
        for (unsigned p = 0; p < passes; ++p) ++counts[p][Layout::digit(key, p)];
    }

    // Counts key_at(0), ..., key_at(n - 1) (n >= 1, each called once) and
    // returns key_at(0). Increments of one entry wait for each other, which
    // made runs of equal keys (few distinct values, constant data) the
    // slowest input: with 8-bit digits the odd positions are counted in a
    // second set of tables, added in at the end.
    template <class KeyAt>
    K count_keys(std::size_t n, KeyAt key_at) noexcept {
        const K first = key_at(std::size_t{0});
        count(first);
        std::size_t i = 1;
        if constexpr (Layout::values <= kDigitValues) {
            std::array<std::array<C, Layout::values>, passes> odd{};
            for (; i + 2 <= n; i += 2) {
                const K k0 = key_at(i);
                const K k1 = key_at(i + 1);
                for (unsigned p = 0; p < passes; ++p) {
                    ++odd[p][Layout::digit(k0, p)];
                    ++counts[p][Layout::digit(k1, p)];
                }
            }
            for (unsigned p = 0; p < passes; ++p)
                for (std::size_t d = 0; d < Layout::values; ++d) counts[p][d] += odd[p][d];
        }
        for (; i < n; ++i) count(key_at(i));
        return first;
    }

    // The passes that reorder n counted keys, lowest digit first, given the
    // key of one of them: a pass whose digit every key shares would only copy
    // the sequence, so it is left out (the result is the same as when every
    // pass runs). Returns how many there are, written to order[0..).
    unsigned moving_passes(K some_key, std::size_t n, std::array<unsigned, passes>& order) const noexcept {
        unsigned moving = 0;
        for (unsigned p = 0; p < passes; ++p)
            if (counts[p][Layout::digit(some_key, p)] != n) order[moving++] = p;
        return moving;
    }

    // Stable scatter of src[0..n) to dst by the digit of pass p of
    // key_of(element), writing convert(element, index) (see scatter_by_digit).
    template <class In, class Out, class KeyOf, class Convert>
    bool scatter(unsigned p, const In* src, Out* dst, std::size_t n, KeyOf key_of, Convert convert) {
        return scatter_by_digit(
            src, dst, n, counts[p].data(), next.data(), Layout::values,
            [&](const In& x) { return Layout::digit(key_of(x), p); }, convert);
    }

    // The given passes, from source to target and back. Returns
    // where the sorted sequence ended (source or target), or nullptr when a
    // scatter found elements that no longer match the histograms (another
    // thread wrote them): no write left the two sequences, and the sort stops.
    // after_pass(sequence) runs after each pass with the sequence that holds
    // all the elements then.
    template <class E, class KeyOf, class AfterPass = void (*)(E*)>
    E* run(std::span<const unsigned> order, E* source, E* target, std::size_t n, KeyOf key_of,
           AfterPass after_pass = [](E*) {}) {
        for (const unsigned p : order) {
            if (!scatter(p, source, target, n, key_of, [](const E& x, std::size_t) { return x; }))
                return nullptr;
            std::swap(source, target);
            after_pass(source);
        }
        return source;
    }
};

// Calls body(tables) with zeroed RadixTables: on the stack while they are
// small (8-bit digits), otherwise on the heap, where a table of 16-bit digits
// (256 KiB for each pass) belongs. Allocates before body runs, so a failed
// allocation (std::bad_alloc) comes before anything is touched.
template <class Tables, class Body>
decltype(auto) with_radix_tables(Body&& body) {
    if constexpr (sizeof(Tables) <= 16 * 1024) {
        Tables tables;
        return body(tables);
    } else {
        const auto tables = std::make_unique<Tables>();
        return body(*tables);
    }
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

// The passes of the distribution sorts over their elements and count tables
// are linear, but over 1e8 elements or a table of 2^32 counts they take
// seconds: they poll for interrupts once per block of this many elements or
// entries (a few hundred microseconds of the cheapest pass), so the check costs
// a compare per block.
inline constexpr std::size_t kPollBlock = std::size_t{1} << 16;

// Counts `steps` on poll; should the poll throw (an interrupt), the elements
// of `saved` are copied back over `a` first, so that a holds a permutation of
// its input again however far a pass had written it.
template <class E>
void poll_or_restore(InterruptPoll& poll, std::size_t steps, std::span<E> a, const E* saved) {
    try {
        poll(steps);
    } catch (...) {
        std::copy(saved, saved + a.size(), a.begin());
        throw;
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

}  // namespace tembric::sorting
