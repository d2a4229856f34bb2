// Rational: a numerator and a denominator kept exactly as given (no reduction,
// no sign normalisation, a zero denominator allowed), ordered and compared by
// exact cross-multiplication.
#pragma once

#include <cstdint>
#include <type_traits>

namespace tembric {

struct Rational {
    std::int64_t num;
    std::int64_t den;
};

static_assert(std::is_trivially_copyable_v<Rational>);

namespace rational_detail {

// The two cross products a.num * b.den and b.num * a.den, exact: the product of
// two int64 values always fits in 128 bits.
struct CrossProducts {
    __int128 left;
    __int128 right;
};

inline CrossProducts cross_products(const Rational& a, const Rational& b) noexcept {
    return {static_cast<__int128>(a.num) * b.den, static_cast<__int128>(b.num) * a.den};
}

}  // namespace rational_detail

// a < b as fractions: a.num * b.den < b.num * a.den multiplied through by
// a.den * b.den, so the comparison turns round when exactly one denominator is
// negative. A zero denominator counts as positive: n/0 then lies above every
// value with a non-zero denominator when n > 0 and below it when n < 0, 0/0 is
// neither above nor below anything, and two zero-denominator values are never
// ordered (both products are 0).
inline bool rational_less(const Rational& a, const Rational& b) noexcept {
    const auto [left, right] = rational_detail::cross_products(a, b);
    return ((a.den < 0) != (b.den < 0)) ? right < left : left < right;
}

// a == b as fractions: equal cross products, whatever the signs. A zero
// denominator makes its product 0, so n/0 equals every m/0 and 0/0 equals every
// value.
inline bool rational_equal(const Rational& a, const Rational& b) noexcept {
    const auto [left, right] = rational_detail::cross_products(a, b);
    return left == right;
}

}  // namespace tembric
