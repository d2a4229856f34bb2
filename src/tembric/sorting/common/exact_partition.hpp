// Introsort's steps on floats whose order is not unique (a NaN, or zeros of
// both signs), taken with faster means that leave exactly the same bits.
//
// Two facts make this possible. A sub-range with no NaN and not zeros of both
// signs has a unique ascending order, so whatever sorts it correctly (the
// vector kernels included) leaves what the steps would; only the sub-ranges
// that hold such elements need the steps themselves. And Hoare's partition
// swaps the k-th stop of its left scan with the k-th stop of its right scan
// for as long as the first lies before the second: the stops can be found a
// block at a time, with no branch on the outcome, and swapped in pairs.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "block_partition.hpp"

namespace tembric::sorting {

// Elements tested per step of the uniqueness test: long enough for the loop
// to vectorise, short enough that a NaN near the start ends it early.
inline constexpr std::size_t kUniqueTestBlock = 64;

// Whether a[0..m) of a floating type has a unique ascending order bit for bit:
// no NaN and not zeros of both signs. Stops at the block where it learns no.
template <class T>
bool range_has_unique_order(const T* a, std::size_t m) noexcept {
    static_assert(std::is_floating_point_v<T> && std::numeric_limits<T>::is_iec559 &&
                  (sizeof(T) == 4 || sizeof(T) == 8));
    using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    constexpr U sign = U{1} << (std::numeric_limits<U>::digits - 1);
    constexpr U infinity = std::bit_cast<U>(std::numeric_limits<T>::infinity());
    U negative_zero = 0, positive_zero = 0;
    for (std::size_t start = 0; start < m; start += kUniqueTestBlock) {
        const std::size_t end = std::min(m, start + kUniqueTestBlock);
        U nan = 0;
        for (std::size_t i = start; i < end; ++i) {
            const U u = std::bit_cast<U>(a[i]);
            nan |= U{(u & ~sign) > infinity};
            negative_zero |= U{u == sign};
            positive_zero |= U{u == 0};
        }
        if (nan || (negative_zero && positive_zero)) return false;
    }
    return true;
}

// Hoare's partition of a[0..m) (m >= 2) around a copy `pivot`, the same swaps
// and the same split as the plain scans: the left scan stops where
// !(a[i] < pivot), the right scan where !(pivot < a[j]), the k-th stops are
// swapped while the left one lies before the right one. Returns the count of
// the first part, kept in [1, m - 1] as the plain scans keep it.
//
// The block phase (block_partition.hpp) swaps the pairs of stops while two
// blocks fit between the scans; the rest is scanned element by element from
// where it left them. Every scan tests its bound, so that numbers another
// thread writes meanwhile cannot take it out of the range.
template <class T>
std::size_t exact_hoare_partition(T* a, std::size_t m, const T pivot) noexcept {
    const ScanStart start = block_partition(
        a, 0, m, [&pivot](const T& x) { return !(x < pivot); }, [&pivot](const T& x) { return !(pivot < x); });
    std::size_t i = start.i;  // next position the left scan tests
    std::size_t j = start.j;  // one past where the right scan goes on
    for (;;) {
        while (a[i] < pivot) {
            ++i;
            if (i == m) break;
        }
        --j;
        while (pivot < a[j]) {
            if (j == 0) break;
            --j;
        }
        if (i >= j) break;
        std::swap(a[i], a[j]);
        ++i;
    }
    if (j + 1 == m) return m - 1;
    return j + 1;
}

}  // namespace tembric::sorting
