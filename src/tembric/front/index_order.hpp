// Index sorts that read the order of their input first: rows already in
// order, or in reverse order, get their positions at once, rows of few
// distinct keys are counted, and runs of equal keys need no sort at all.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <span>
#include <vector>

namespace tembric::ndarray {

// Writes out the stable index order of n keys (n >= 1), key_at(i) for the
// element at i, when the keys are in order or in reverse order (ties
// included), and returns whether they were. In order: the positions as they
// are. In reverse order: the runs of equal keys from the last to the first,
// each in ascending positions. Any other row is given up at its first pair
// in each direction, so a shuffled row costs a few reads.
//
// Should another thread write the keys meanwhile, out still receives every
// position once: the runs are cut from one reading of each pair.
template <class K, class KeyAt>
bool argsort_monotone(std::size_t n, KeyAt key_at, std::int64_t* out) {
    bool ascending = true, descending = true;
    K previous = key_at(0);
    for (std::size_t i = 1; i < n && (ascending || descending); ++i) {
        const K k = key_at(i);
        ascending &= previous <= k;
        descending &= k <= previous;
        previous = k;
    }
    if (ascending) {
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int64_t>(i);
        return true;
    }
    if (!descending) return false;
    std::size_t written = 0;
    for (std::size_t end = n; end > 0;) {
        std::size_t start = end - 1;
        K k = key_at(start);
        while (start > 0) {
            const K before = key_at(start - 1);
            if (before != k) break;
            k = before;
            --start;
        }
        for (std::size_t p = start; p < end; ++p) out[written++] = static_cast<std::int64_t>(p);
        end = start;
    }
    return true;
}

// Whether the keys at the given positions are all equal: a tied run of an
// index sort whose positions, ascending, are then its stable order already.
template <class KeyAt>
bool keys_all_equal(std::span<const std::uint64_t> positions, KeyAt key_at) {
    const auto first = key_at(positions[0]);
    for (const std::uint64_t p : positions.subspan(1))
        if (key_at(p) != first) return false;
    return true;
}

// Writes out the stable index order of n keys (n >= 2) when they take
// exactly two distinct values, and returns whether they did. One pass with no
// branch on the data: each position is written both after the last one of the
// lesser key (from the front) and before the last one of the greater key
// (from the back), and only the matching end moves on; the back run, written
// in descending positions, is then reversed. A row with a third key is given
// up at the end of the block where it shows, so a row of more keys costs
// about one block.
//
// Should another thread write the keys meanwhile, each key is read once and
// goes to one end, so out receives every position once; a third key read
// gives the row up.
inline constexpr std::size_t kTwoKeysBlock = 1024;

template <class K, class KeyAt>
bool argsort_two_keys(std::size_t n, KeyAt key_at, std::int64_t* out) {
    const K first = key_at(0);
    std::size_t i = 1;
    K second = first;
    while (i < n && (second = key_at(i)) == first) ++i;
    if (i == n) {
        for (std::size_t p = 0; p < n; ++p) out[p] = static_cast<std::int64_t>(p);
        return true;
    }
    const K lesser = std::min(first, second), greater = std::max(first, second);
    std::size_t front = 0, back = n - 1;
    for (std::size_t start = 0; start < n; start += kTwoKeysBlock) {
        const std::size_t stop = std::min(n, start + kTwoKeysBlock);
        bool other = false;
        for (std::size_t p = start; p < stop; ++p) {
            const K k = key_at(p);
            const bool low = k == lesser;
            other |= !low && k != greater;
            out[front] = static_cast<std::int64_t>(p);
            out[back] = static_cast<std::int64_t>(p);
            front += low;
            back -= !low;
        }
        if (other) return false;
    }
    std::reverse(out + front, out + n);
    return true;
}

// Rows with at most this many distinct keys are index sorted by counting
// through a fixed table first (a key's number fits in a byte, the table's
// size and hash are constants: about 1 ns an element less than the growing
// table of argsort_ranked): a row with more is given up after reading about
// this many elements when it is random.
inline constexpr std::size_t kFewDistinctKeys = 64;

// Open-addressed slots of the distinct keys: twice as many as keys, so that
// a key is found at its first probe almost always.
inline constexpr unsigned kFewDistinctTableBits = 7;
static_assert((std::size_t{1} << kFewDistinctTableBits) >= 2 * kFewDistinctKeys && kFewDistinctKeys < 255);

// Writes out the stable index order of n keys when they take at most
// kFewDistinctKeys distinct values, and returns whether they did: each
// element's key is looked up in a small hash table that numbers the distinct
// keys as they come, the numbers are counted, the distinct keys put in order,
// and every position goes to the next place of its key.
//
// Should another thread write the keys meanwhile, every element still has
// the one number it was counted under, so out receives every position once.
template <class K, class KeyAt>
bool argsort_few_distinct(std::size_t n, KeyAt key_at, std::int64_t* out) {
    constexpr std::size_t table_size = std::size_t{1} << kFewDistinctTableBits;
    constexpr std::uint8_t empty = 0xFF;
    std::array<K, table_size> table_keys{};
    std::array<std::uint8_t, table_size> table_numbers;
    table_numbers.fill(empty);
    std::array<K, kFewDistinctKeys> keys;  // by number
    std::array<std::size_t, kFewDistinctKeys> counts{};
    std::size_t distinct = 0;
    std::vector<std::uint8_t> numbers(n);
    for (std::size_t i = 0; i < n; ++i) {
        const K k = key_at(i);
        // Fibonacci hashing: the product's top bits mix every bit of the key.
        std::size_t h = static_cast<std::size_t>((static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15u) >>
                                                 (64 - kFewDistinctTableBits));
        while (table_numbers[h] != empty && table_keys[h] != k) h = (h + 1) & (table_size - 1);
        if (table_numbers[h] == empty) {
            if (distinct == kFewDistinctKeys) return false;
            table_keys[h] = k;
            table_numbers[h] = static_cast<std::uint8_t>(distinct);
            keys[distinct++] = k;
        }
        const std::uint8_t number = table_numbers[h];
        numbers[i] = number;
        ++counts[number];
    }
    std::array<std::uint8_t, kFewDistinctKeys> by_key;
    for (std::size_t d = 0; d < distinct; ++d) by_key[d] = static_cast<std::uint8_t>(d);
    std::sort(by_key.begin(), by_key.begin() + static_cast<std::ptrdiff_t>(distinct),
              [&keys](std::uint8_t x, std::uint8_t y) { return keys[x] < keys[y]; });
    std::array<std::size_t, kFewDistinctKeys> next;
    std::size_t place = 0;
    for (std::size_t r = 0; r < distinct; ++r) {
        next[by_key[r]] = place;
        place += counts[by_key[r]];
    }
    for (std::size_t i = 0; i < n; ++i) out[next[numbers[i]]++] = static_cast<std::int64_t>(i);
    return true;
}

// Rows with at most this many distinct keys are index sorted by ranking the
// keys: a key's number fits in 16 bits.
inline constexpr std::size_t kRankedKeysMax = std::size_t{1} << 16;
// ... and with no more than one distinct key per this many elements: past
// that a key is looked up in a table too large for the caches for too few
// elements, and the kernels' sort of the packed words is the faster.
inline constexpr std::size_t kRankedKeyShare = 16;
// A sample of this many keys, spread over the row, all distinct tells a row
// of too many distinct keys before any of it is ranked.
inline constexpr std::size_t kRankedKeysSample = 256;
// The numbering table starts with this many slots (log2), and doubles
// whenever its keys fill half of it, so a key is found at its first probe
// almost always.
inline constexpr unsigned kRankedTableBits = 7;

// Whether a sample of the keys, spread over the row, holds a repeated key.
template <class K, class KeyAt>
bool sample_repeats(std::size_t n, KeyAt key_at) {
    std::array<K, kRankedKeysSample> sample;
    const std::size_t step = n / kRankedKeysSample;
    for (std::size_t s = 0; s < kRankedKeysSample; ++s) sample[s] = key_at(s * step);
    std::sort(sample.begin(), sample.end());
    return std::adjacent_find(sample.begin(), sample.end()) != sample.end();
}

// The distinct keys of a row numbered as they come, in an open-addressed
// hash table of (key, number) slots that doubles whenever its keys fill half
// of it, so a key is found at its first probe almost always.
template <class K>
class KeyNumbers {
   public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // The number of k, or kNone when k is not numbered.
    std::uint32_t find(K k) const noexcept {
        std::size_t h = slot_of(k, bits_);
        while (slots_[h].number != kNone && slots_[h].key != k) h = (h + 1) & mask_;
        return slots_[h].number;
    }

    // Numbers k (not numbered yet) next.
    [[gnu::noinline]] std::uint32_t add(K k) {
        const auto number = static_cast<std::uint32_t>(keys_.size());
        keys_.push_back(k);
        if (2 * keys_.size() > table_.size()) {
            ++bits_;
            table_.assign(std::size_t{1} << bits_, Slot{K{}, kNone});
            slots_ = table_.data();
            mask_ = table_.size() - 1;
            for (std::uint32_t d = 0; d < keys_.size(); ++d) place(keys_[d], d);
        } else {
            place(k, number);
        }
        return number;
    }

    // The keys by number.
    const std::vector<K>& keys() const noexcept { return keys_; }

   private:
    struct Slot {
        K key;
        std::uint32_t number;  // kNone for a free slot
    };
    // Fibonacci hashing: the product's top bits mix every bit of the key.
    static std::size_t slot_of(K k, unsigned bits) noexcept {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15u) >> (64 - bits));
    }
    void place(K k, std::uint32_t number) noexcept {
        std::size_t h = slot_of(k, bits_);
        while (slots_[h].number != kNone) h = (h + 1) & mask_;
        slots_[h] = Slot{k, number};
    }

    unsigned bits_ = kRankedTableBits;
    std::vector<Slot> table_ = std::vector<Slot>(std::size_t{1} << kRankedTableBits, Slot{K{}, kNone});
    Slot* slots_ = table_.data();
    std::size_t mask_ = table_.size() - 1;
    std::vector<K> keys_;
};

// Writes out the stable index order of n keys when they take at most
// min(kRankedKeysMax, n / kRankedKeyShare) distinct values, and returns
// whether they did: each element's key is numbered (KeyNumbers), the
// numbers are counted, the distinct keys put in order, and every position
// goes to the next place of its key. Rows whose sample repeats no key are
// given up at once, other rows of too many keys when the keys pass the limit.
//
// Should another thread write the keys meanwhile, every element still has
// the one number it was counted under, so out receives every position once.
template <class K, class KeyAt>
bool argsort_ranked(std::size_t n, KeyAt key_at, std::int64_t* out) {
    const std::size_t limit = std::min(kRankedKeysMax, n / kRankedKeyShare);
    if (limit < 2 || (n >= kRankedKeysSample * kRankedKeyShare && !sample_repeats<K>(n, key_at))) return false;
    KeyNumbers<K> table;
    const auto numbers = std::make_unique_for_overwrite<std::uint16_t[]>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const K k = key_at(i);
        std::uint32_t number = table.find(k);
        if (number == KeyNumbers<K>::kNone) [[unlikely]] {
            if (table.keys().size() == limit) return false;
            number = table.add(k);
        }
        numbers[i] = static_cast<std::uint16_t>(number);
    }
    const std::vector<K>& keys = table.keys();
    const std::size_t distinct = keys.size();
    std::vector<std::size_t> next(distinct, 0);
    for (std::size_t i = 0; i < n; ++i) ++next[numbers[i]];
    std::vector<std::uint32_t> by_key(distinct);
    for (std::size_t d = 0; d < distinct; ++d) by_key[d] = static_cast<std::uint32_t>(d);
    std::sort(by_key.begin(), by_key.end(), [&keys](std::uint32_t x, std::uint32_t y) { return keys[x] < keys[y]; });
    std::size_t at = 0;
    for (const std::uint32_t d : by_key) at += std::exchange(next[d], at);
    for (std::size_t i = 0; i < n; ++i) out[next[numbers[i]]++] = static_cast<std::int64_t>(i);
    return true;
}

}  // namespace tembric::ndarray
