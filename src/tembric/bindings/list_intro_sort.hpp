// Introsort's own steps on keyed list records, at the speed of a tuned native
// sort.
//
// Where two keys are equal, introsort's result depends on its steps: which
// record the partitions move past which. Records whose relations compare
// plain numbers (IntKeyRecord, FloatKeyRecord, and the ranks that stand for
// texts) cannot observe the order in which their comparisons are made, only
// their outcomes; so the steps here decide whole blocks of comparisons before
// they move anything, and still make exactly the swaps of introsort's Hoare
// partition, leaving every record where introsort leaves it.
//
// The block partition and the median of three are those of
// sorting/common/block_partition.hpp, which says why the block partition
// swaps what Hoare's scans swap.
//
// Median of three, heapsort past the depth budget and insertion sort for short
// ranges are introsort's own (sorting/algorithms/intro_sort.hpp), on the same records.
//
// Int keys of a narrow span (the ranks that stand for few distinct texts, or
// ints with repeats) take the steps on words that pack the key's offset and
// the list position, four or eight bytes instead of a sixteen-byte record:
// the partitions move a quarter or half as many bytes, and ranges of one key
// are placed in one pass (place_equal_keys) instead of a reversal per level.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>

#include "tembric/sorting/algorithms/heap_sort.hpp"
#include "tembric/sorting/algorithms/insertion_sort.hpp"
#include "tembric/sorting/algorithms/intro_sort.hpp"
#include "tembric/sorting/common/block_partition.hpp"
#include "list_keys.hpp"

namespace tembric::bindings {

// A key's offset from the smallest key in the bits from Shift up, the list
// position below them. Its relations compare the offsets only. May alias the
// records whose storage it takes over.
template <class W, unsigned Shift>
struct [[gnu::may_alias]] RankWord {
    W word;
    static constexpr unsigned kShift = Shift;
    static constexpr W kPositionMask = (W{1} << Shift) - 1;
    W offset() const noexcept { return word >> Shift; }
    std::size_t position() const noexcept { return static_cast<std::size_t>(word & kPositionMask); }
};

}  // namespace tembric::bindings

namespace tembric::sorting {

template <class W, unsigned Shift>
struct Relations<bindings::RankWord<W, Shift>> : OperatorRelations<bindings::RankWord<W, Shift>> {
    [[gnu::always_inline]] static bool relation(const bindings::RankWord<W, Shift>& a,
                                                const bindings::RankWord<W, Shift>& b, int op) noexcept {
        return numeric_relation(a.offset(), b.offset(), op);
    }
};

}  // namespace tembric::sorting

namespace tembric::bindings {

namespace intro_steps {

// Introsort's small range and depth budget: the same constants, so that the
// replay cannot drift from the algorithm it follows.
inline constexpr std::size_t kSmallRange = sorting::IntroSort::kSmallRange;

// Whether every key of a[0..m) equals the key of a[0] (an equivalence: for
// floats a NaN equals nothing), so that no two of them are less either way.
template <class R>
bool all_equal(const R* a, std::size_t m) {
    using Rel = sorting::Relations<R>;
    for (std::size_t i = 1; i < m; ++i)
        if (!Rel::equal(a[0], a[i])) return false;
    return true;
}

// Introsort's steps on a range whose keys are all equal, where every
// comparison is false and the steps depend on the length alone: each
// partition stops both scans at every record, which swaps the records
// pairwise from the ends inwards -- a reversal -- and splits after the middle
// one, (m + 1) / 2; insertion sort moves nothing. Heapsort, past the budget,
// runs as it is: on equal keys it makes two comparisons per record.
template <class R>
void equal_keys_step(R* a, std::size_t m, int budget) {
    while (m > kSmallRange) {
        if (budget == 0) {
            sorting::HeapSort{}.sort(std::span<R>(a, m));
            return;
        }
        --budget;
        std::reverse(a, a + m);
        const std::size_t k = (m + 1) / 2;
        equal_keys_step(a, k, budget);
        a += k;
        m -= k;
    }
}

// Writes to out[0..m) the records of a range of equal keys as
// equal_keys_step leaves them, in one pass: the range reads src[0..m), or
// src backwards where reversed. Each level's reversal only turns the way the
// range reads, and its two halves are then ends of src read that way, so
// every record is copied once; a range the budget hands to heapsort is copied
// and heapsorted as it stands.
template <class R>
void place_equal_keys(const R* src, bool reversed, R* out, std::size_t m, int budget) {
    while (m > kSmallRange && budget > 0) {
        --budget;
        reversed = !reversed;
        const std::size_t k = (m + 1) / 2;
        place_equal_keys(reversed ? src + (m - k) : src, reversed, out, k, budget);
        if (!reversed) src += k;
        out += k;
        m -= k;
    }
    if (reversed) std::reverse_copy(src, src + m, out);
    else std::copy(src, src + m, out);
    if (m > kSmallRange) sorting::HeapSort{}.sort(std::span<R>(out, m));
}

// Introsort's recursive step; the smaller part by recursion and the larger by
// the loop, both with the budget one level down, which changes nothing but
// the depth of the stack. A range whose first and last keys are equal is
// looked at whole: few distinct keys make long ranges of one key, whose steps
// need no comparison; with scratch (room for any range) they are placed in
// one pass through it.
template <class R>
void sort_step(R* a, std::size_t m, int budget, R* scratch = nullptr) {
    using Rel = sorting::Relations<R>;
    while (m > kSmallRange) {
        if (Rel::equal(a[0], a[m - 1]) && all_equal(a, m)) {
            if (scratch == nullptr) return equal_keys_step(a, m, budget);
            place_equal_keys(a, false, scratch, m, budget);
            std::copy(scratch, scratch + m, a);
            return;
        }
        if (budget == 0) {
            sorting::HeapSort{}.sort(std::span<R>(a, m));
            return;
        }
        --budget;
        const std::size_t k = sorting::hoare_partition(a, m, sorting::median_of_three(a[0], a[m / 2], a[m - 1]));
        if (k < m - k) {
            sort_step(a, k, budget, scratch);
            a += k;
            m -= k;
        } else {
            sort_step(a + k, m - k, budget, scratch);
            m = k;
        }
    }
    sorting::InsertionSort{}.sort(std::span<R>(a, m));
}

}  // namespace intro_steps

// Sorts a exactly as IntroSort{}.sort(a) does. For records whose relations
// compare numbers without Python.
template <class R>
void intro_sort_records(std::span<R> a) {
    if (a.empty()) return;
    intro_steps::sort_step(a.data(), a.size(), sorting::IntroSort::depth_budget(a.size()));
}

namespace intro_steps {

// Introsort's steps on the int records a as words W (key offsets from lo
// below 2^(bits of W - Shift), positions below 2^Shift), in the records' own
// storage: the words in its first part, the scratch for ranges of one key in
// its second half. Each word is written over a record already read, and each
// record back over words already read (from the end).
template <class W, unsigned Shift>
void sort_as_words(std::span<IntKeyRecord> a, std::int64_t lo) {
    using Word = RankWord<W, Shift>;
    static_assert(2 * sizeof(Word) <= sizeof(IntKeyRecord));
    const std::size_t n = a.size();
    auto* const storage = reinterpret_cast<std::byte*>(a.data());
    Word* const words = reinterpret_cast<Word*>(storage);
    Word* const scratch = reinterpret_cast<Word*>(storage + n * sizeof(IntKeyRecord) / 2);
    for (std::size_t i = 0; i < n; ++i) {
        const IntKeyRecord r = a[i];
        const W offset = static_cast<W>(static_cast<std::uint64_t>(r.key) - static_cast<std::uint64_t>(lo));
        words[i].word = static_cast<W>(offset << Shift | static_cast<W>(r.index));
    }
    sort_step(words, n, sorting::IntroSort::depth_budget(n), scratch);
    for (std::size_t i = n; i-- > 0;) {
        const Word w = words[i];
        ::new (a.data() + i) IntKeyRecord{
            static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + static_cast<std::uint64_t>(w.offset())),
            w.position()};
    }
}

}  // namespace intro_steps

// Sorts int records exactly as IntroSort{}.sort(a) does, on four-byte words
// where the keys span fewer than 2^8 values and the list has at most 2^24
// elements (few distinct ranks), on eight-byte words within 2^32 and 2^32,
// and on the records otherwise.
inline void intro_sort_int_records(std::span<IntKeyRecord> a) {
    const std::size_t n = a.size();
    if (n <= intro_steps::kSmallRange) return intro_sort_records(a);
    std::int64_t lo = a[0].key, hi = a[0].key;
    for (const IntKeyRecord& r : a) {
        lo = std::min(lo, r.key);
        hi = std::max(hi, r.key);
    }
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    constexpr unsigned kNarrowPositionBits = 24;
    if (span >> (32 - kNarrowPositionBits) == 0 && n >> kNarrowPositionBits == 0)
        return intro_steps::sort_as_words<std::uint32_t, kNarrowPositionBits>(a, lo);
    if (span >> 32 == 0 && n >> 32 == 0) return intro_steps::sort_as_words<std::uint64_t, 32>(a, lo);
    intro_sort_records(a);
}

}  // namespace tembric::bindings
