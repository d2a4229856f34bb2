// Index sorts that read the order of their input first: rows already in
// order, or in reverse order, get their positions at once, rows of few
// distinct keys are counted, and runs of equal keys need no sort at all.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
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

// Rows with at most this many distinct keys are index sorted by counting: a
// row with more is given up after reading about this many elements when it
// is random. A key's slot fits in a byte.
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

}  // namespace tembric::ndarray
