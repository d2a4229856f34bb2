// The entry points of one instruction-set level of the vector kernels, as the
// level choice in vector_sort.cpp sees them. Each level's source defines its
// kernels over its own layer (vector_kernels.hpp) and hands out this table
// when the CPU runs its instructions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "vector_sort.hpp"

namespace tembric::sorting::vector::detail {

// For each set of the Lanes lanes that go right (bit i: lane i), the lane
// order that lists the other lanes first and those last, each in lane order:
// the permutation indices of one partition step (and of compressing the lanes
// of a set: those outside the set's complement come first). Each lane is
// Parts indices of type Index wide, for permutations of smaller units.
// Each entry is aligned to its size (one register), so that it is one aligned
// load, and no larger: the eight-lane table of 32-bit indices takes 8 KiB of
// the first-level cache, not 16.
template <class Index, int Count>
struct alignas(sizeof(Index) * Count) LaneOrder {
    Index lane[Count];
};

template <int Lanes, class Index, int Parts>
constexpr std::array<LaneOrder<Index, Lanes * Parts>, (1u << Lanes)> left_then_right_table() {
    std::array<LaneOrder<Index, Lanes * Parts>, (1u << Lanes)> table{};
    for (unsigned m = 0; m < (1u << Lanes); ++m) {
        int k = 0;
        for (int right = 0; right < 2; ++right)
            for (int i = 0; i < Lanes; ++i)
                if (static_cast<int>(m >> i & 1) == right)
                    for (int p = 0; p < Parts; ++p) table[m].lane[k++] = static_cast<Index>(i * Parts + p);
    }
    return table;
}

// The kernels of each level of the level table, or nullptr where this CPU
// cannot run them. Each checks the CPU once.
#define TEMBRIC_LEVEL_KERNELS(name, target) const Kernels* name##_kernels() noexcept;
TEMBRIC_VECTOR_LEVELS(TEMBRIC_LEVEL_KERNELS)
#undef TEMBRIC_LEVEL_KERNELS

}  // namespace tembric::sorting::vector::detail
