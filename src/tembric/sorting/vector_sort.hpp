// Vectorised quicksort kernels for the six NumPy element types, with AVX-512
// instructions chosen at run time.
//
// They sort correctly only data whose ascending order is unique bit for bit:
// integers, and floats with no NaN and not zeros of both signs (see
// has_unique_order). On such data every correct sort leaves the same array, so
// the kernels may partition with vector instructions, choose pivots from
// samples and sort small ranges with sorting networks.
//
// Memory safety does not depend on the values read: every position written is
// derived from counts of the same comparison masks that decide what goes
// where, every loop is bounded by lengths, and the recursion by a depth budget
// (heapsort below it). If another thread writes the array meanwhile, the
// result may be unsorted, but no access leaves the array and the sort ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tembric::sorting {

// What one read of a numeric array tells: how many adjacent pairs are in
// order (Relations<T>::in_order) and in reverse order, and whether its
// ascending order is unique bit for bit (see has_unique_order in
// order_scan.hpp).
struct OrderScan {
    std::size_t ordered = 0;     // pairs in order: a[i - 1] <= a[i]
    std::size_t descending = 0;  // pairs in order read backwards: a[i] <= a[i - 1]
    bool unique_order = true;
};

}  // namespace tembric::sorting

namespace tembric::sorting::vector {

// Whether the CPU runs the kernels (AVX-512 F, DQ, BW, VL) and they are built in.
bool available() noexcept;

// Sorts a in place, ascending. Requires available() and unique-order data.
void sort(std::span<std::int32_t> a) noexcept;
void sort(std::span<std::uint32_t> a) noexcept;
void sort(std::span<std::int64_t> a) noexcept;
void sort(std::span<std::uint64_t> a) noexcept;
void sort(std::span<float> a) noexcept;
void sort(std::span<double> a) noexcept;

// The order scan of a, one vector of pairs at a time. Requires available().
OrderScan scan_order(std::span<const std::int32_t> a) noexcept;
OrderScan scan_order(std::span<const std::uint32_t> a) noexcept;
OrderScan scan_order(std::span<const std::int64_t> a) noexcept;
OrderScan scan_order(std::span<const std::uint64_t> a) noexcept;
OrderScan scan_order(std::span<const float> a) noexcept;
OrderScan scan_order(std::span<const double> a) noexcept;

// One partition step for splitting work between threads: chooses a pivot from
// a large sample and reorders a so that a[0, k) < a[k, n) (under unique order,
// and with the equal elements of a pivot that is a's least value kept whole on
// the left). Returns k; k == 0 or k == a.size() means no useful split (every
// element equal, or a race), in which case a is still a permutation.
std::size_t split(std::span<std::int32_t> a) noexcept;
std::size_t split(std::span<std::uint32_t> a) noexcept;
std::size_t split(std::span<std::int64_t> a) noexcept;
std::size_t split(std::span<std::uint64_t> a) noexcept;
std::size_t split(std::span<float> a) noexcept;
std::size_t split(std::span<double> a) noexcept;

}  // namespace tembric::sorting::vector
