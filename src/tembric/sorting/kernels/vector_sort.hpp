// Vectorised quicksort kernels for the kernel element types (KernelTypes), with
// the best instruction set the CPU runs (the level table), chosen once per
// process at run time and capped by the environment variable TEMBRIC_SIMD.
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
#include <iterator>
#include <span>
#include <string>

#include "kernel_types.hpp"
#include "vector_level_table.hpp"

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

// The instruction-set levels of the kernels, least first: none (no kernels;
// the plain algorithms sort), then the rows of this architecture's level table
// (vector_level_table.hpp).
#define TEMBRIC_LEVEL_ENUMERATOR(name, target) name,
enum class Level { none, TEMBRIC_VECTOR_LEVELS(TEMBRIC_LEVEL_ENUMERATOR) };
#undef TEMBRIC_LEVEL_ENUMERATOR

// Every level, least first.
#define TEMBRIC_LEVEL_ENTRY(name, target) Level::name,
inline constexpr Level kLevels[] = {Level::none, TEMBRIC_VECTOR_LEVELS(TEMBRIC_LEVEL_ENTRY)};
#undef TEMBRIC_LEVEL_ENTRY

// The best level of this build (it may be more than the CPU runs).
inline constexpr Level kTopLevel = kLevels[std::size(kLevels) - 1];

// The environment variable that caps the level for the process: a level's
// name (kLevels, level_name) in any case (another value that is not empty is
// ignored, and reported by unrecognised_level_setting()). It is read once, at
// the first use of the kernels; a level the CPU lacks falls back to the best
// it has.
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

namespace detail {

// Where a partition step leaves its parts: a[0, left_end) went left,
// a[right_start, n) right, and between them (three ways only) copies of the
// pivot.
struct Parts {
    std::size_t left_end, right_start;
};

// The median of the samples of a range taken at even spacing.
template <class T>
struct Sample {
    T median;
    bool one_value;  // every sampled element was the same
    bool repeated;   // a neighbour of the median among the sorted samples equals it
};

// One level's steps of the quicksort for one element type, reached directly
// by the tests of each level (the sort itself takes them through `sort`).
template <class T>
struct StepsOf {
    std::size_t register_max;                // the most elements sort_registers takes
    void (*sort_registers)(T*, std::size_t);  // the register networks, n <= register_max
    Parts (*partition_at_least)(T*, std::size_t, T);  // those >= pivot right, the others left
    Parts (*partition_above)(T*, std::size_t, T);     // those > pivot right, the others left
    // Those > pivot right, those < pivot left, copies of the pivot between;
    // nullptr where the level partitions two ways only.
    Parts (*partition_three)(T*, std::size_t, T);
    std::size_t sample_size;                         // the elements sample reads
    Sample<T> (*sample)(const T*, std::size_t);      // the pivot of a range of more than register_max
};

// One level's entry points for one element type.
template <class T>
struct KernelsOf {
    void (*sort)(T*, std::size_t);
    std::size_t (*split)(T*, std::size_t);
    OrderScan (*scan_order)(const T*, std::size_t);
    StepsOf<T> steps;
};

// One level's entry points for each kernel type.
template <class... Ts>
struct KernelTable : KernelsOf<Ts>... {
    template <class T>
    constexpr const KernelsOf<T>& of() const noexcept {
        return *this;
    }
};
using Kernels = rebind_list_t<KernelTable, KernelTypes>;

// The kernels of the level in use, or nullptr without a level.
const Kernels* kernels_in_use() noexcept;

// The kernels of a level where this CPU runs them, else nullptr (always for
// Level::none).
const Kernels* kernels_at(Level level) noexcept;

}  // namespace detail

// Sorts a in place, ascending. Requires available() and unique-order data.
template <KernelElement T>
void sort(std::span<T> a) noexcept {
    if (const detail::Kernels* k = detail::kernels_in_use()) k->of<T>().sort(a.data(), a.size());
}

// The order scan of a, one vector of pairs at a time. Requires available().
template <KernelElement T>
OrderScan scan_order(std::span<const T> a) noexcept {
    const detail::Kernels* k = detail::kernels_in_use();
    return k != nullptr ? k->of<T>().scan_order(a.data(), a.size()) : OrderScan{};
}

// One partition step for splitting work between threads: chooses a pivot from
// a large sample and reorders a so that a[0, k) < a[k, n) (under unique order,
// and with the equal elements of a pivot that is a's least value kept whole on
// the left). Returns k; k == 0 or k == a.size() means no useful split (every
// element equal, or a race), in which case a is still a permutation.
template <KernelElement T>
std::size_t split(std::span<T> a) noexcept {
    const detail::Kernels* k = detail::kernels_in_use();
    return k != nullptr ? k->of<T>().split(a.data(), a.size()) : 0;
}

}  // namespace tembric::sorting::vector
