// The order scan of a NumPy element array: one read that counts the adjacent
// pairs in order and tells whether the ascending order of the values is
// unique bit for bit. The data profile and IntroSort's choice of means both
// take it from here.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>

#include "elements.hpp"
#include "tembric/sorting/kernels/vector_sort.hpp"

namespace tembric::sorting {

// The element types of NumPy arrays, the only arithmetic types the family sorts.
template <class T>
concept NumericElement = std::is_arithmetic_v<T> && SortElement<T>;

// The ascending order is unique bit for bit always for the integer types; for
// the floating types unless a NaN is present (unordered with everything) or
// zeros of both signs (equal, yet with different bits).
//
// Reads only, with no branch on the values: the flags are integers joined by
// bit-or, so that the loops vectorise.
template <NumericElement T>
OrderScan plain_scan_order(std::span<const T> a) noexcept {
    OrderScan s;
    const std::size_t n = a.size();
    for (std::size_t i = 1; i < n; ++i) {
        s.ordered += Relations<T>::in_order(a[i - 1], a[i]) ? 1 : 0;
        s.descending += Relations<T>::in_order(a[i], a[i - 1]) ? 1 : 0;
    }
    if constexpr (std::is_floating_point_v<T>) {
        static_assert(std::numeric_limits<T>::is_iec559 && (sizeof(T) == 4 || sizeof(T) == 8));
        using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        constexpr U sign = U{1} << (std::numeric_limits<U>::digits - 1);
        constexpr U infinity = std::bit_cast<U>(std::numeric_limits<T>::infinity());
        U nan = 0, negative_zero = 0, positive_zero = 0;
        for (const T x : a) {
            const U u = std::bit_cast<U>(x);
            nan |= U{(u & ~sign) > infinity};
            negative_zero |= U{u == sign};
            positive_zero |= U{u == 0};
        }
        s.unique_order = !nan && !(negative_zero && positive_zero);
    }
    return s;
}

// The same scan by the vector kernel where the CPU runs it (about four times
// faster on floats: the plain loop's flags keep it from reading a whole
// vector of pairs per step).
template <NumericElement T>
OrderScan scan_order(std::span<const T> a) noexcept {
    return vector::available() ? vector::scan_order(a) : plain_scan_order(a);
}

template <NumericElement T>
bool has_unique_order(std::span<const T> a) noexcept {
    return scan_order(a).unique_order;
}

}  // namespace tembric::sorting
