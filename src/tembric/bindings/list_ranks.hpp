// Int keys by rank for lists whose elements the interpreter orders in C,
// running no Python code and raising nothing: bytes, ints of any size up to
// 64 bits of spread, ints mixed with floats, and tuples whose items are ints, floats without NaN,
// strs or bytes. Each element gets an int key whose order is the order of the
// interpreter's comparisons of the elements (equal keys where the elements
// compare equal), so the keyed int records answer every relation as the
// elements would, and every algorithm takes the same steps on them.
//
// Building the keys reads the elements (the interpreter lock held); ranking
// them does not (the lock may be released): the texts the column keys point
// into belong to elements the sort holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "list_keys.hpp"

namespace tembric::bindings {

// The keys of one position of the tuples (or of the elements themselves), in
// list order: a text record per element that has the position, whose text
// order is the order of the items: texts and bytes as they are, numbers as
// eight bytes whose unsigned order is theirs (len 8, no text).
struct RankColumn {
    std::vector<StrKeyRecord> keys;
};

// What the elements of a list give for ranking, read with the lock held.
struct RankSource {
    std::vector<RankColumn> columns;
    std::size_t size = 0;
    // One column of offsets from the smallest element, each below 2^63 and
    // so a key already.
    bool offsets_are_keys = false;
};

// Lists of tuples up to this size are ranked: the keys so far (below n) times
// a position's ranks (up to n + 1) stay below 2^63.
inline constexpr std::size_t kMaxRankedTuples = (std::size_t{1} << 31) - 1;

// Tuples up to this long are ranked; the keys of every position are read
// before any is ranked, so longer ones would hold too much at once.
inline constexpr std::size_t kMaxRankedTupleLength = 64;

// Reads the column keys of items when every item is an exact tuple of exact
// ints (and bools) of 64 bits,, floats other than NaN, strs and bytes, each
// position holding one kind of item throughout (ints and floats apart).
// False, with no error set, when any item is something else.
bool read_tuple_keys(std::span<PyObject* const> items, RankSource& out);

// Reads the keys of items when every item is an exact int or bool (of any
// size) and they spread over fewer than 2^64 values. False, with no error
// set, otherwise.
bool read_wide_int_keys(std::span<PyObject* const> items, RankSource& out);

// Reads the keys of the elements of an int-first list when every element is
// an exact int (or bool) of 64 bits or an exact float whose floor is one (no
// NaN, no infinity): their relations in such a list (int keys between the
// ints and the whole floats, the interpreter's exact comparison where a
// fraction is involved) are all the numbers' order, which the keys (floor,
// then the value itself for a number that is not whole, after the whole ones)
// give. False, with no error set, otherwise.
bool read_int_float_keys(std::span<PyObject* const> items, RankSource& out);

// Makes out[i] = {key, i} for the elements read into source, the keys in the
// order of the elements. Needs no lock.
void rank_keys(RankSource& source, std::span<IntKeyRecord> out);

}  // namespace tembric::bindings
