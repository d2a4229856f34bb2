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

// Elements compared per block of the exact partition: a block's stops fit in
// byte offsets and the two blocks stay in the L1 cache.
inline constexpr std::size_t kExactPartitionBlock = 128;

// Hoare's partition of a[0..m) (m >= 2) around a copy `pivot`, the same swaps
// and the same split as the plain scans: the left scan stops where
// !(a[i] < pivot), the right scan where !(pivot < a[j]), the k-th stops are
// swapped while the left one lies before the right one. Returns the count of
// the first part, kept in [1, m - 1] as the plain scans keep it.
//
// While two disjoint blocks fit between the scans, each block records its
// stops in order, and the pairs are swapped; the rest is scanned element by
// element from the state the blocks left: the next stop of a block that still
// has some (the elements before it are no stops, and untouched), or the
// position past a used-up block. Every scan tests its bound, so that numbers
// another thread writes meanwhile cannot take it out of the range.
template <class T>
std::size_t exact_hoare_partition(T* a, std::size_t m, const T pivot) noexcept {
    constexpr std::size_t B = kExactPartitionBlock;
    static_assert(B <= 256, "offsets are bytes");
    std::size_t l = 0;  // the left block starts here; before it, the left scan is done
    std::size_t r = m;  // the right block ends here; from it on, the right scan is done
    unsigned char offsets_l[B];
    unsigned char offsets_r[B];
    std::size_t num_l = 0, num_r = 0, start_l = 0, start_r = 0;
    while (r - l >= 2 * B) {
        if (num_l == 0) {
            start_l = 0;
            for (std::size_t k = 0; k < B; ++k) {
                offsets_l[num_l] = static_cast<unsigned char>(k);
                num_l += !(a[l + k] < pivot);
            }
        }
        if (num_r == 0) {
            start_r = 0;
            for (std::size_t k = 0; k < B; ++k) {
                offsets_r[num_r] = static_cast<unsigned char>(k);
                num_r += !(pivot < a[r - 1 - k]);
            }
        }
        const std::size_t num = std::min(num_l, num_r);
        for (std::size_t q = 0; q < num; ++q)
            std::swap(a[l + offsets_l[start_l + q]], a[r - 1 - offsets_r[start_r + q]]);
        num_l -= num;
        num_r -= num;
        start_l += num;
        start_r += num;
        if (num_l == 0) l += B;
        if (num_r == 0) r -= B;
    }
    std::size_t i = num_l ? l + offsets_l[start_l] : l;          // next position the left scan tests
    std::size_t j = num_r ? r - offsets_r[start_r] : r;          // one past where the right scan goes on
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
