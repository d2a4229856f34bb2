// Vectorised quicksort kernels for the six NumPy element types, with the best
// instruction set the CPU runs (AVX-512, AVX2), chosen once per process at
// run time and capped by the environment variable TEMBRIC_SIMD.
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
#include <string>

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

// The instruction-set levels of the kernels, least first. none: no kernels
// (the plain algorithms sort). avx2: AVX2, BMI2, POPCNT (x86-64-v3). avx512:
// AVX-512 F, DQ, BW, VL, with BMI2 and POPCNT.
enum class Level { none, avx2, avx512 };

// Every level, least first.
inline constexpr Level kLevels[] = {Level::none, Level::avx2, Level::avx512};

// The environment variable that caps the level for the process: "avx512",
// "avx2" or "none", in any case (another value that is not empty is ignored,
// and reported by unrecognised_level_setting()). It is read once, at the
// first use of the kernels; a level the CPU lacks falls back to the best it
// has.
inline constexpr const char* kLevelVariable = "TEMBRIC_SIMD";

// The name of a level, as TEMBRIC_SIMD spells it (lower case).
const char* level_name(Level level) noexcept;

// The value of TEMBRIC_SIMD when it is ignored (set, not empty, and no
// level's name); empty otherwise. The module warns of it.
std::string unrecognised_level_setting();

// The best level this CPU runs (and this build has), whatever the cap.
Level best_level() noexcept;

// The level in use.
Level level() noexcept;

// Caps the level in use at `cap` (at most best_level()) and returns the level
// now in use. For tests and benchmarks that compare levels in one process;
// not to be called while another thread sorts.
Level use_level(Level cap) noexcept;

// Whether a vector level is in use (level() != Level::none).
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
