// tembric._front: the package's private native module, the native half of
// tembric.numpy and the algorithm tables (algorithm_tables.cpp). Each
// function takes NumPy arrays that the Python layer has already brought into
// shape (or that were in shape already) and returns False, having touched nothing, for any
// array it does not take: the Python layer then falls back to its general path
// or to NumPy itself. What is taken: a plain numpy.ndarray (no subclass) of a
// dtype in the element table of numpy/access.hpp, in native byte order,
// C-contiguous and aligned, writable where it is written. Rows are the last
// axis.
//
// The arrays' own fields are read (NumPy's C headers, no NumPy function
// called), so a call costs well under a microsecond before the work starts.
// The interpreter lock is released while the elements are sorted or searched:
// no Python object is touched then.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <complex>
#include <span>
#include <type_traits>

#include <nanobind/nanobind.h>

#include "algorithm_tables.hpp"
#include "rows.hpp"
#include "tembric/numpy/access.hpp"
#include "tembric/sorting/engine/numeric_sort.hpp"
#include "row_sorts.hpp"

namespace tembric::ndarray {

namespace nb = nanobind;

namespace {

using numpy::Element;

// An index array of the given shape: intp, native, C-contiguous, writable.
bool take_indices(PyObject* object, const Rows& like, std::size_t size, Rows& r) noexcept {
    if (!take(object, true, r, 0)) return false;
    const int type_num = PyArray_DESCR(r.array)->type_num;
    if (type_num != NPY_INTP && !(sizeof(npy_intp) == sizeof(long) && type_num == NPY_LONG)) return false;
    if (sizeof(npy_intp) != sizeof(std::int64_t) || r.size != size) return false;
    if (like.array != nullptr) {
        const int ndim = PyArray_NDIM(like.array);
        if (PyArray_NDIM(r.array) != ndim) return false;
        for (int d = 0; d < ndim; ++d)
            if (PyArray_DIMS(r.array)[d] != PyArray_DIMS(like.array)[d]) return false;
    }
    return true;
}

using sorting::engine::threads_for;
using sorting::parallel::for_each_row;

bool sort_rows(nb::handle array) {
    Rows r;
    if (!take(array.ptr(), true, r)) return false;
    if (r.size == 0) return true;
    with_element(r.element, [&]<class T>(std::type_identity<T>) {
        numpy::run_released(r.size, [&] {
            T* const data = reinterpret_cast<T*>(r.data);
            for_each_row(r.rows, r.n, threads_for(r.size), [&](std::size_t row, unsigned threads) {
                sort_row(std::span<T>(data + row * r.n, r.n), threads);
            });
        });
    });
    return true;
}

bool argsort_rows(nb::handle array, nb::handle indices) {
    Rows r, out;
    if (!take(array.ptr(), false, r) || !take_indices(indices.ptr(), r, r.size, out)) return false;
    if (r.size == 0) return true;
    with_element(r.element, [&]<class T>(std::type_identity<T>) {
        numpy::run_released(r.size, [&] {
            const T* const data = reinterpret_cast<const T*>(r.data);
            auto* const positions = reinterpret_cast<std::int64_t*>(out.data);
            for_each_row(r.rows, r.n, threads_for(r.size), [&](std::size_t row, unsigned threads) {
                argsort_row(std::span<const T>(data + row * r.n, r.n), positions + row * r.n, threads);
            });
        });
    });
    return true;
}

bool searchsorted(nb::handle sorted, nb::handle queries, nb::handle indices, bool right) {
    Rows a, v, out;
    // Queries may be 0-d (one scalar query).
    if (!take(sorted.ptr(), false, a) || PyArray_NDIM(a.array) != 1 || !take(queries.ptr(), false, v, 0) ||
        PyArray_DESCR(v.array)->type_num != PyArray_DESCR(a.array)->type_num ||
        !take_indices(indices.ptr(), Rows{}, v.size, out))
        return false;
    if (v.size == 0) return true;
    with_element(a.element, [&]<class T>(std::type_identity<T>) {
        numpy::run_released(v.size, [&] {
            // The queries in one block per thread.
            const std::span<const T> sorted_elements(reinterpret_cast<const T*>(a.data), a.size);
            const std::span<const T> all(reinterpret_cast<const T*>(v.data), v.size);
            auto* const positions = reinterpret_cast<std::int64_t*>(out.data);
            const unsigned threads = threads_for(v.size);
            const std::size_t block = (v.size + threads - 1) / threads;
            for_each_row(threads, block, threads, [&](std::size_t b, unsigned) {
                const std::size_t begin = std::min(b * block, v.size);
                const std::size_t end = std::min(begin + block, v.size);
                search_sorted(sorted_elements, all.subspan(begin, end - begin), positions + begin, right);
            });
        });
    });
    return true;
}

}  // namespace

void register_list_calls(nb::module_& m);  // list_calls.cpp
void register_bisect(nb::module_& m);      // bisect.cpp
void register_partition(nb::module_& m);   // partition.cpp
void register_scalar_search(nb::module_& m);  // scalar_search.cpp

}  // namespace tembric::ndarray

NB_MODULE(_front, m) {
    using namespace tembric::ndarray;
    m.doc() = "Native half of tembric.numpy: sorts, index sorts and searches of prepared NumPy arrays; "
              "the library's algorithm tables.";
    bind_algorithm_tables(m);
    m.def("sort_rows", &sort_rows, nb::arg("array"),
          "Sorts a C-contiguous array along its last axis in place in NumPy's stable order; False if not taken.");
    m.def("argsort_rows", &argsort_rows, nb::arg("array"), nb::arg("out"),
          "Writes the stable index sort of each last-axis row of array into out (intp, same shape); False if not "
          "taken.");
    m.def("searchsorted", &searchsorted, nb::arg("sorted"), nb::arg("queries"), nb::arg("out"), nb::arg("right"),
          "Writes numpy.searchsorted(sorted, queries) into out (intp, queries' size); False if not taken.");
    register_list_calls(m);
    register_bisect(m);
    register_partition(m);
    register_scalar_search(m);
}
