// Element types of the sorting family: the relations every algorithm sees an
// element through, and the order keys of the fixed-key NumPy sorts.
//
// Every algorithm is generic over an element type T and touches elements only
// through Relations<T>. Each specialisation provides, in one place:
//   less(a, b), less_equal(a, b), greater(a, b), equal(a, b)
//       the four relations; the algorithms fix which one each step uses and
//       which element is the left operand, because for Python objects each is
//       a different Python call;
//   in_order(prev, cur)
//       the data profile's test of an adjacent pair;
//   is_integral
//       whether the five value-based sorts (counting, pigeonhole, bucket and
//       the two radix sorts) may run on the type.
// No greater-or-equal relation exists: "not equal" is the only derived test.
#pragma once

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "tembric/errors.hpp"

namespace tembric::sorting {

// Left undefined: the family is built only for types that specialise it.
template <class T>
struct Relations;

// The NumPy element types compare with single built-in comparisons, signed or
// unsigned by the type, IEEE for the floats (every relation with a NaN operand
// is false, -0.0 equals +0.0).
template <class T>
struct BuiltinRelations {
    static constexpr bool is_integral = std::is_integral_v<T>;
    static bool less(T a, T b) noexcept { return a < b; }
    static bool less_equal(T a, T b) noexcept { return a <= b; }
    static bool greater(T a, T b) noexcept { return a > b; }
    static bool equal(T a, T b) noexcept { return a == b; }
    // Written as cur >= prev so that a NaN on either side is "not in order".
    static bool in_order(T prev, T cur) noexcept { return cur >= prev; }
};

template <> struct Relations<std::int32_t> : BuiltinRelations<std::int32_t> {};
template <> struct Relations<std::uint32_t> : BuiltinRelations<std::uint32_t> {};
template <> struct Relations<std::int64_t> : BuiltinRelations<std::int64_t> {};
template <> struct Relations<std::uint64_t> : BuiltinRelations<std::uint64_t> {};
template <> struct Relations<float> : BuiltinRelations<float> {};
template <> struct Relations<double> : BuiltinRelations<double> {};

// NumPy's order of plain numbers: the built-in one, with every NaN after every
// number (NaNs equal to each other). For integers just a < b.
template <class T>
constexpr bool nan_last_less(T a, T b) noexcept {
    if constexpr (std::is_floating_point_v<T>) return a < b || (b != b && a == a);
    else return a < b;
}

template <class T>
concept SortElement = requires(const T& a) {
    { Relations<T>::less(a, a) } -> std::same_as<bool>;
    { Relations<T>::is_integral } -> std::convertible_to<bool>;
};

template <class T>
inline constexpr bool is_integral_element = Relations<T>::is_integral;

// Raised by the value-based sorts for a non-integral element type, before any
// element is read. type_name is the algorithm's class name ("CountingSort").
[[noreturn]] inline void throw_integral_required(std::string_view type_name) {
    throw std::invalid_argument(std::string(type_name) + errors::kIntegralRequired);
}

// ---------------------------------------------------------------------------
// Order keys: unsigned integers whose order is the sort order of the values.

// Maps a binary32 pattern to an unsigned number ordered as the floats are:
// negative NaNs, -inf, negatives, -0.0, +0.0, positives, +inf, positive NaNs.
// Negative patterns flip every bit, the others only the sign: the flip is the
// sign spread over the word (an arithmetic shift) with the sign bit set,
// without a branch, so that loops of it vectorise.
constexpr std::uint32_t float_order_bits(std::uint32_t u) noexcept {
    return u ^ (static_cast<std::uint32_t>(static_cast<std::int32_t>(u) >> 31) | 0x8000'0000u);
}

// The binary32 pattern whose order bits are k: the inverse of float_order_bits.
constexpr std::uint32_t float_from_order_bits(std::uint32_t k) noexcept {
    return (k & 0x8000'0000u) ? (k & 0x7FFF'FFFFu) : ~k;
}

// The binary64 counterpart of float_order_bits.
constexpr std::uint64_t double_order_bits(std::uint64_t u) noexcept {
    return u ^ (static_cast<std::uint64_t>(static_cast<std::int64_t>(u) >> 63) | 0x8000'0000'0000'0000ull);
}

// Spreads the 32 bits of x over the even bit positions of a 64-bit word.
constexpr std::uint64_t spread_bits(std::uint32_t x) noexcept {
    std::uint64_t v = x;
    v = (v | (v << 16)) & 0x0000'FFFF'0000'FFFFull;
    v = (v | (v << 8)) & 0x00FF'00FF'00FF'00FFull;
    v = (v | (v << 4)) & 0x0F0F'0F0F'0F0F'0F0Full;
    v = (v | (v << 2)) & 0x3333'3333'3333'3333ull;
    v = (v | (v << 1)) & 0x5555'5555'5555'5555ull;
    return v;
}

// Morton (Z-order) key of a complex value: bit 2i is bit i of the mapped real
// part, bit 2i + 1 bit i of the mapped imaginary part, so the imaginary part
// holds the most significant bit.
inline std::uint64_t morton_key(float re, float im) noexcept {
    return spread_bits(float_order_bits(std::bit_cast<std::uint32_t>(re))) |
           (spread_bits(float_order_bits(std::bit_cast<std::uint32_t>(im))) << 1);
}

// Order key of a binary16 pattern, the 16-bit counterpart of float_order_bits.
constexpr std::uint16_t half_key(std::uint16_t h) noexcept {
    return static_cast<std::uint16_t>((h & 0x8000u) ? ~h : (h | 0x8000u));
}

}  // namespace tembric::sorting
