// tembric.numpy.partition and argpartition: selection along the last axis of
// prepared rows, in NumPy's order (NaNs after every number). The element at
// each kth place is the one a full sort puts there; everything before it is
// not greater, everything after it not less. Arrays are taken as the other
// functions of this module take them (module.cpp): a plain numpy.ndarray,
// native byte order, C-contiguous, aligned, writable where written; others
// are declined (False) untouched. A row that is only read may be the
// caller's own: each element is read once, or copied first.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "rows.hpp"
#include "tembric/sorting/common/elements.hpp"
#include "../sorting/kernels/vector_sort.hpp"

namespace tembric::ndarray {

namespace nb = nanobind;

namespace {

using sorting::nan_last_less;

// The element types partitioned here: the integers and the floats of 32 and
// 64 bits.
using PartitionTypes = TypeList<std::uint8_t, std::int8_t, std::uint16_t, std::int16_t, std::int32_t,
                                std::uint32_t, std::int64_t, std::uint64_t, float, double>;

// Calls f with the element type of a type number taken here (not booleans,
// whose kind is that of unsigned bytes).
template <class F>
bool with_type(int type_num, F&& f) {
    return type_num != NPY_BOOL && with_element<PartitionTypes>(numpy::element_of(type_num), std::forward<F>(f));
}

// Selects the places kth (ascending, distinct, within the row) of one row:
// each by nth_element over what lies after the previous one, which the
// previous selections left holding only elements not less than it.
template <class It, class Less>
void select(It first, std::size_t n, std::span<const std::int64_t> kth, Less less) {
    std::size_t from = 0;
    for (const std::int64_t k : kth) {
        const auto at = static_cast<std::size_t>(k);
        std::nth_element(first + static_cast<std::ptrdiff_t>(from), first + static_cast<std::ptrdiff_t>(at),
                         first + static_cast<std::ptrdiff_t>(n), less);
        from = at + 1;
    }
}

// Ranges this long or longer are narrowed by the vector kernels' partition
// step before nth_element selects in what is left: below, a step costs about
// as much as nth_element's own passes.
constexpr std::size_t kSplitMinSize = std::size_t{1} << 12;

// The type of the vector kernels for T's values (same width and order), or void.
template <class T>
using KernelType = std::conditional_t<
    std::is_floating_point_v<T>, T,
    std::conditional_t<sizeof(T) == 4, std::conditional_t<std::is_signed_v<T>, std::int32_t, std::uint32_t>,
                       std::conditional_t<sizeof(T) == 8,
                                          std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>,
                                          void>>>;

// select over a row of values, narrowed first by the kernels' partition step
// (which needs a unique order: no NaN). Returns whether the row holds a NaN.
template <class T>
bool select_values(T* row, std::size_t n, std::span<const std::int64_t> places) {
    using K = KernelType<T>;
    bool nan = false;
    if constexpr (std::is_floating_point_v<T>)
        for (std::size_t i = 0; i < n; ++i) nan |= row[i] != row[i];
    if constexpr (!std::is_void_v<K>) {
        if (!nan) {
            K* const data = reinterpret_cast<K*>(row);
            std::size_t from = 0;
            for (const std::int64_t place : places) {
                const auto k = static_cast<std::size_t>(place);
                std::size_t lo = from, hi = n;
                while (hi - lo >= kSplitMinSize) {
                    const std::size_t s = sorting::vector::split(std::span<K>(data + lo, hi - lo));
                    if (s == 0 || s == hi - lo) break;  // no kernels, or no useful split
                    if (k < lo + s) hi = lo + s;
                    else lo += s;
                }
                std::nth_element(data + lo, data + k, data + hi);
                from = k + 1;
            }
            return false;
        }
    }
    select(row, n, places, nan_last_less<T>);
    return nan;
}

// The positions that partition a row at one place k: its value selected in a
// copy, then one pass over the row that writes the positions of smaller
// elements from the front, of larger ones from the back and of equal ones into
// a list put between them. Each element is read once, so whatever another
// thread writes meanwhile, every position is written once and within the row.
template <class T>
void select_positions(const T* row, std::size_t n, std::size_t k, std::int64_t* out) {
    std::vector<T> copy(row, row + n);
    const std::int64_t place = static_cast<std::int64_t>(k);
    // Without a NaN (in the copy) the plain comparisons are NumPy's order; a
    // NaN another thread wrote meanwhile then counts as equal.
    const bool nan = select_values(copy.data(), n, std::span<const std::int64_t>(&place, 1));
    const T pivot = copy[k];
    std::vector<std::int64_t> equal;
    std::size_t less = 0, greater = n;
    for (std::size_t i = 0; i < n; ++i) {
        const T x = row[i];
        const bool is_less = nan ? nan_last_less(x, pivot) : x < pivot;
        const bool is_greater = nan ? nan_last_less(pivot, x) : pivot < x;
        const auto position = static_cast<std::int64_t>(i);
        // Smaller and larger come in random turns: both slots are written and
        // the counts decide which write stays (a slot written in vain lies in
        // the part the later writes or the equal ones fill).
        out[less] = position;
        out[greater - 1] = position;
        less += is_less;
        greater -= is_greater;
        if (!is_less && !is_greater) equal.push_back(position);
    }
    std::copy(equal.begin(), equal.end(), out + less);
}

// Partitions each last-axis row of array in place, or (indices given, intp of
// the same shape) writes the positions that would partition it, leaving the
// array as it is. kth: int64, ascending, distinct, each in [0, row length).
bool partition_rows(nb::handle array_object, nb::handle kth_object, nb::handle indices_object) {
    const bool arg = !indices_object.is_none();
    Rows a, k;
    if (!take(array_object.ptr(), !arg, a) || !take(kth_object.ptr(), false, k) || PyArray_NDIM(k.array) != 1 ||
        PyArray_DESCR(k.array)->type_num != (sizeof(long) == 8 ? NPY_LONG : NPY_LONGLONG))
        return false;
    std::int64_t* positions_data = nullptr;
    if (arg) {
        Rows indices;
        if (!take(indices_object.ptr(), true, indices) ||
            PyArray_DESCR(indices.array)->type_num != PyArray_DESCR(k.array)->type_num || indices.size != a.size)
            return false;
        positions_data = reinterpret_cast<std::int64_t*>(indices.data);
    }
    PyArrayObject* const array = a.array;
    const std::size_t n = a.n;
    const std::size_t size = a.size;
    const std::span<const std::int64_t> places(reinterpret_cast<const std::int64_t*>(k.data), k.size);
    for (std::size_t i = 0; i < places.size(); ++i)
        if (places[i] < 0 || static_cast<std::size_t>(places[i]) >= n || (i > 0 && places[i] <= places[i - 1]))
            return false;
    if (size == 0 || places.empty()) return with_type(PyArray_DESCR(array)->type_num, [](auto) {});
    const std::size_t rows = size / n;
    return with_type(PyArray_DESCR(array)->type_num, [&]<class T>(std::type_identity<T>) {
        T* const data = static_cast<T*>(PyArray_DATA(array));
        std::int64_t* const positions = positions_data;
        const auto work = [&] {
            for (std::size_t r = 0; r < rows; ++r) {
                T* const row = data + r * n;
                if (positions == nullptr) {
                    select_values(row, n, places);
                    continue;
                }
                std::int64_t* const out = positions + r * n;
                if (places.size() == 1) {
                    select_positions(row, n, static_cast<std::size_t>(places[0]), out);
                    continue;
                }
                // Compared in a copy, whose order holds still under the selection.
                const std::vector<T> copy(row, row + n);
                const T* const values = copy.data();
                std::iota(out, out + n, std::int64_t{0});
                select(out, n, places,
                       [values](std::int64_t a, std::int64_t b) { return nan_last_less(values[a], values[b]); });
            }
        };
        numpy::run_released(size, work);
    });
}

}  // namespace

void register_partition(nb::module_& m) {
    m.def("partition_rows", &partition_rows, nb::arg("array"), nb::arg("kth"), nb::arg("indices").none(),
          "Partitions each last-axis row of array in place at the places kth (int64, ascending, distinct), or "
          "writes the positions that partition it into indices; False if not taken.");
}

}  // namespace tembric::ndarray
