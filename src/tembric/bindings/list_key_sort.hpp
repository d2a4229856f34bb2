// Sorting a list through keyed records (list_keys.hpp): building them, the
// algorithm run on them, and moving the list's objects into their order.
//
// Every algorithm runs on the keyed records as it would on the records they
// replace, leaving every object where its steps leave it. Faster ways to that
// result: introsort takes its own steps with block partitions
// (list_intro_sort.hpp); under the automatic choice, int keys are radix
// sorted, which is the result of the stable algorithms whatever the keys and
// of introsort where no two equal keys are held by distinct objects (equal
// keys of one object show no order); texts are sorted once and then stand
// for their ranks among the distinct texts.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>

#include "../core/dispatcher.hpp"
#include "tembric/sorting/common/key_quick_sort.hpp"
#include "list_keys.hpp"

namespace tembric::bindings {

// ---------------------------------------------------------------------------
namespace detail {

// Sorts text records a[0..n) ascending by their first eight bytes, not stably
// (key_quick_sort.hpp); records with equal prefixes are ordered apart. The
// records are the call's own: their keys hold still.
inline void sort_by_prefix(StrKeyRecord* a, std::size_t n) {
    sorting::quick_sort_by_key<sorting::Keys::Fixed>(a, n, [](const StrKeyRecord& r) { return r.prefix; });
}

// Whether the records' less-than is a strict total order on their keys, so
// that data in strictly descending order has distinct keys.
inline bool keys_have_unique_order(std::span<const IntKeyRecord>) noexcept { return true; }
inline bool keys_have_unique_order(std::span<const StrKeyRecord>) noexcept { return true; }
inline bool keys_have_unique_order(std::span<const FloatKeyRecord> a) noexcept {
    std::uint64_t nan = 0;
    for (const FloatKeyRecord& r : a) nan |= std::uint64_t{std::isnan(r.value)};
    return nan == 0;
}

// Records whose prefixes are equal are put in the order of their texts.
inline void order_ties(std::span<StrKeyRecord> a) {
    const std::size_t n = a.size();
    for (std::size_t i = 0; i + 1 < n;) {
        std::size_t end = i + 1;
        while (end < n && a[end].prefix == a[i].prefix) ++end;
        // Few distinct texts make long runs of one text: those need no sort.
        bool one_text = true;
        for (std::size_t k = i + 1; k < end && one_text; ++k) one_text = equal_text(a[i], a[k]);
        if (!one_text)
            std::sort(a.begin() + static_cast<std::ptrdiff_t>(i), a.begin() + static_cast<std::ptrdiff_t>(end),
                      [](const StrKeyRecord& x, const StrKeyRecord& y) { return compare_text(x, y) < 0; });
        i = end;
    }
}

// What a shortcut did: sorted the records, found equal keys in distinct
// objects and left the records in list order, or did not apply and changed
// nothing.
enum class Attempt { Sorted, EqualKeys, NotApplicable };

// ---------------------------------------------------------------------------
// Int keys that span fewer than 2^32 values: each record becomes one word,
// the key's offset from the smallest key above the list position, and an LSD
// radix sort of the words orders them by key and then by position, which is
// the order every stable sort leaves. The words and the radix buffer take the
// records' own storage, two words per record.

using Word [[gnu::may_alias]] = std::uint64_t;

// Stable LSD radix sort of the words a[0..n) by their bits [shift, shift +
// bits) (bits at most 32), in passes of at most 11 bits, and of fewer for short inputs, whose
// count tables would cost more than their passes; b[0..n) is the buffer.
// Passes whose digit is the same for every word are skipped. Returns the
// array that holds the result (a or b).
inline Word* radix_sort_words(Word* a, Word* b, std::size_t n, unsigned shift, unsigned bits) noexcept {
    constexpr unsigned kMaxWidth = 11;
    constexpr unsigned kMaxBits = 32;
    // Room for every pass's counts at any width from 4 to 11 bits.
    constexpr std::size_t kTable = ((kMaxBits + kMaxWidth - 1) / kMaxWidth) << kMaxWidth;
    if (bits == 0 || n < 2 || bits > kMaxBits) return a;
    const unsigned widest = std::clamp(static_cast<unsigned>(std::bit_width(n)) - 1, 4u, kMaxWidth);
    const unsigned passes = (bits + widest - 1) / widest;
    const unsigned width = (bits + passes - 1) / passes;
    const std::size_t buckets = std::size_t{1} << width;
    const std::uint64_t mask = buckets - 1;
    std::array<std::size_t, kTable> counts;
    std::fill_n(counts.begin(), passes * buckets, std::size_t{0});
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t w = a[i] >> shift;
        for (unsigned p = 0; p < passes; ++p) ++counts[p * buckets + ((w >> (p * width)) & mask)];
    }
    for (unsigned p = 0; p < passes; ++p) {
        std::size_t* const count = counts.data() + p * buckets;
        const unsigned digit_shift = shift + p * width;
        if (count[(a[0] >> digit_shift) & mask] == n) continue;
        std::size_t sum = 0;
        for (std::size_t d = 0; d < buckets; ++d) {
            const std::size_t c = count[d];
            count[d] = sum;
            sum += c;
        }
        for (std::size_t i = 0; i < n; ++i) b[count[(a[i] >> digit_shift) & mask]++] = a[i];
        std::swap(a, b);
    }
    return a;
}

// Turns the packed words sorted[0..n) into int records (key lo + offset) in
// the storage of records, where words = words[0..2n) overlays records[0..n)
// and sorted is words or words + n. Each record is written over words already
// read: from the end when sorted is the first half, from the start otherwise.
inline void words_to_records(const Word* sorted, const Word* words, std::size_t n, std::int64_t lo,
                             IntKeyRecord* records) noexcept {
    const auto record = [lo](std::uint64_t w) {
        return IntKeyRecord{static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + (w >> 32)),
                            static_cast<std::size_t>(w & 0xFFFF'FFFFu)};
    };
    if (sorted == words) {
        for (std::size_t i = n; i-- > 0;) ::new (records + i) IntKeyRecord(record(sorted[i]));
    } else {
        for (std::size_t i = 0; i < n; ++i) ::new (records + i) IntKeyRecord(record(sorted[i]));
    }
}

// Whether every run of equal keys in the sorted words is one and the same
// object of items: then no sort can leave those objects in an order that
// shows, and the order by key and position is every sort's result.
inline bool equal_keys_share_objects(const Word* sorted, std::size_t n, std::span<PyObject* const> items) noexcept {
    for (std::size_t i = 1; i < n; ++i) {
        if (sorted[i - 1] >> 32 == sorted[i] >> 32 &&
            items[sorted[i - 1] & 0xFFFF'FFFFu] != items[sorted[i] & 0xFFFF'FFFFu])
            return false;
    }
    return true;
}

// Sorts int records by the radix sort of their packed words. With
// equal_keys_allowed (the automatic choice is a stable algorithm) the result is
// final whatever the keys; otherwise, if two equal keys are held by distinct
// objects of items (the list's items, which the records' positions name), the
// records go back to list order (EqualKeys). NotApplicable, with nothing
// changed, when the keys span 2^32 values or more, or the list has 2^32
// elements.
inline Attempt radix_sort_int_records(std::span<IntKeyRecord> a, bool equal_keys_allowed,
                                      std::span<PyObject* const> items) noexcept {
    const std::size_t n = a.size();
    if (n < 2) return Attempt::Sorted;
    if (n >= (std::size_t{1} << 32)) return Attempt::NotApplicable;
    std::int64_t lo = a[0].key, hi = a[0].key;
    for (const IntKeyRecord& r : a) {
        lo = std::min(lo, r.key);
        hi = std::max(hi, r.key);
    }
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    if (span >> 32 != 0) return Attempt::NotApplicable;
    // Word i overlays the first half of record i / 2, read already.
    Word* const words = reinterpret_cast<Word*>(a.data());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t offset = static_cast<std::uint64_t>(a[i].key) - static_cast<std::uint64_t>(lo);
        words[i] = offset << 32 | i;
    }
    Word* sorted = radix_sort_words(words, words + n, n, 32, static_cast<unsigned>(std::bit_width(span)));
    Attempt result = Attempt::Sorted;
    if (!equal_keys_allowed && !equal_keys_share_objects(sorted, n, items)) {
        // Back to list order: sorted by position.
        sorted = radix_sort_words(sorted, sorted == words ? words + n : words, n, 0,
                                  static_cast<unsigned>(std::bit_width(n - 1)));
        result = Attempt::EqualKeys;
    }
    words_to_records(sorted, words, n, lo, a.data());
    return result;
}

}  // namespace detail

// From this many records on, int keys that allow it are radix sorted: below,
// the count tables cost more than the comparisons they save.
inline constexpr std::size_t kRadixMinRecords = 256;

namespace detail {

// Replaces the records a, sorted by text, with int records in the same
// storage and in list order: the rank of the text among the distinct texts,
// and the position. The ranks go into packed words (rank, position), each
// written over text records already read, which a radix sort by position
// puts back in list order.
inline std::span<IntKeyRecord> texts_to_ranks(std::span<StrKeyRecord> a) noexcept {
    static_assert(sizeof(IntKeyRecord) <= sizeof(StrKeyRecord) && 2 * sizeof(Word) == sizeof(IntKeyRecord));
    const std::size_t n = a.size();
    auto* const storage = reinterpret_cast<std::byte*>(a.data());
    Word* const words = reinterpret_cast<Word*>(storage);
    std::uint64_t rank = 0;
    StrKeyRecord previous = a[0];
    for (std::size_t i = 0; i < n; ++i) {
        const StrKeyRecord current = a[i];
        if (!equal_text(previous, current)) ++rank;
        words[i] = rank << 32 | current.index;
        previous = current;
    }
    const Word* sorted = radix_sort_words(words, words + n, n, 0, static_cast<unsigned>(std::bit_width(n - 1)));
    words_to_records(sorted, words, n, 0, reinterpret_cast<IntKeyRecord*>(storage));
    return {std::launder(reinterpret_cast<IntKeyRecord*>(storage)), n};
}

// Turns the int records back into text records that keep only the position,
// all the ordering needs from now on. From the end, each text record written
// over int records already read.
inline void ranks_to_positions(std::span<const IntKeyRecord> ranks, StrKeyRecord* a) noexcept {
    for (std::size_t i = ranks.size(); i-- > 0;) {
        const IntKeyRecord r = ranks[i];
        ::new (a + i) StrKeyRecord{0, nullptr, 0, static_cast<std::uint32_t>(r.index)};
    }
}

}  // namespace detail

// From this many records on, texts are sorted once by the faster routine
// before any algorithm runs: that is the result when the automatic choice is
// introsort and no two texts are equal (or equal texts are one object);
// otherwise the chosen algorithm runs on the ranks of the texts among the
// distinct texts, which answer every relation as the texts do, at the cost
// of an integer comparison.
inline constexpr std::size_t kRankMinRecords = 256;

// Below this many records, introsort runs on the text records themselves:
// its block partitions compare the prefixes as fast as the first sort does,
// and where two texts are equal the ranks would only add their own passes.
// Measured on 1e4 strings of 12 letters, sort() / sorted(): with one
// repeated text 0.49 through the ranks, 0.28 directly; 8 distinct texts in
// objects of their own 0.62 and 0.45; no repeat 0.25 and 0.28.
inline constexpr std::size_t kTextIntroMaxRecords = std::size_t{1} << 15;

// Sorts keyed records as dispatch_sort sorts the records they replace, with
// the selection of the global configuration, by faster ways to the same
// result (list_key_sort.cpp). items are the list's items, which the records'
// positions name: where equal keys are one and the same object, no order of
// them shows. Raises as dispatch_sort does, before any record moves.
//
// known: the adjacent pairs of records in order (Relations<R>::in_order, the
// profile's own test), where the pass that made the records counted them, so
// that the profile needs no pass of its own.
//
// Returns false when the records were left in list order (data in order under
// a stable choice): no item needs a move.
//
// Where the pairs out of order are few, the pass also keeps where they are
// (breaks: each i whose record is less than record i - 1, ascending), so that
// a stable choice merges the runs between them without a scan for them.
struct KnownOrder {
    bool counted = false;
    std::size_t ordered_pairs = 0;
    bool breaks_kept = false;
    std::span<const std::uint32_t> breaks;
};

// Runs of at least this many elements on average (ascending ones, or
// descending ones where most pairs are) are merged faster than the radix sort
// sorts int keys afresh, and their breaks are worth keeping.
inline constexpr double kRunMergeMinAverageRun = 64.0;
bool sort_keyed_records(std::span<IntKeyRecord> a, std::span<PyObject* const> items, KnownOrder known = {});
bool sort_keyed_records(std::span<FloatKeyRecord> a, std::span<PyObject* const> items, KnownOrder known = {});
bool sort_keyed_records(std::span<StrKeyRecord> a, std::span<PyObject* const> items, KnownOrder known = {});

// Reorders items as the sorted records name them: slot i receives the item at
// records[i].index. Slots at either end that keep their own item are left
// alone (the rest is a permutation of the slots between them, data in order
// needs no move at all). The records' first eight bytes, whose key is no
// longer needed, carry the objects meanwhile.
template <class R>
void move_items_into_order(std::span<PyObject*> items, std::span<R> records) noexcept {
    static_assert(std::is_trivially_copyable_v<R> && sizeof(R) >= sizeof(PyObject*));
    std::size_t first = 0, last = records.size();
    while (first < last && records[first].index == first) ++first;
    while (last > first && records[last - 1].index == last - 1) --last;
    for (std::size_t i = first; i < last; ++i) {
        if (i + kReadAhead < last) read_ahead(&items[records[i + kReadAhead].index]);
        PyObject* x = items[records[i].index];
        std::memcpy(static_cast<void*>(&records[i]), &x, sizeof x);
    }
    for (std::size_t i = first; i < last; ++i) std::memcpy(&items[i], &records[i], sizeof(PyObject*));
}

}  // namespace tembric::bindings
