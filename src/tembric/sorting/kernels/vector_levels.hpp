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

template <class T>
struct KernelsOf {
    void (*sort)(T*, std::size_t);
    std::size_t (*split)(T*, std::size_t);
    OrderScan (*scan_order)(const T*, std::size_t);
};

struct Kernels {
    KernelsOf<std::int32_t> i32;
    KernelsOf<std::uint32_t> u32;
    KernelsOf<std::int64_t> i64;
    KernelsOf<std::uint64_t> u64;
    KernelsOf<float> f32;
    KernelsOf<double> f64;
};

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

// The kernels of each level, or nullptr where this CPU (or this platform's
// build) cannot run them. Each checks the CPU once.
const Kernels* avx512_kernels() noexcept;
const Kernels* avx2_kernels() noexcept;

}  // namespace tembric::sorting::vector::detail
