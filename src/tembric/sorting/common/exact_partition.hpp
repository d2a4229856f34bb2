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

}  // namespace tembric::sorting
