// tembric.numpy.searchsorted for the commonest query: one Python float or int
// in a one-dimensional float64 or int64 array. NumPy converts such a query to
// the array's dtype (an int to float64 too; a float in an int64 array makes
// NumPy convert the array instead, which is left to it) and searches in its
// order, NaN last. The array is taken as the module's other functions take it
// (module.cpp); anything else is declined (None).
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <nanobind/nanobind.h>

#include "rows.hpp"
#include "tembric/sorting/common/elements.hpp"

namespace tembric::ndarray {

namespace nb = nanobind;

namespace {

// The insertion place of q in the sorted a[0..n): left of the elements
// equal to it, or (right) after them; NaN sorts last.
template <class T>
std::size_t place(const T* a, std::size_t n, T q, bool right) {
    const auto less = sorting::nan_last_less<T>;
    const T* const at = right ? std::partition_point(a, a + n, [&](T x) { return !less(q, x); })
                              : std::partition_point(a, a + n, [&](T x) { return less(x, q); });
    return static_cast<std::size_t>(at - a);
}

nb::object search_scalar(nb::handle sorted, nb::handle query, bool right) {
    Rows r;
    if (!take(sorted.ptr(), false, r) || PyArray_NDIM(r.array) != 1) return nb::none();
    const PyArray_Descr* const descr = PyArray_DESCR(r.array);
    const std::size_t n = r.n;
    const void* const data = r.data;
    PyObject* const q = query.ptr();
    const bool is_int = PyLong_CheckExact(q), is_float = PyFloat_CheckExact(q);
    long long integer = 0;
    if (is_int) {
        int overflow = 0;
        integer = PyLong_AsLongLongAndOverflow(q, &overflow);
        if (overflow != 0) return nb::none();
    } else if (!is_float) {
        return nb::none();
    }
    std::size_t at = 0;
    if (descr->type_num == NPY_DOUBLE) {
        const double value = is_float ? PyFloat_AS_DOUBLE(q) : static_cast<double>(integer);
        at = place(static_cast<const double*>(data), n, value, right);
    } else if (is_int && (descr->type_num == (sizeof(long) == 8 ? NPY_LONG : NPY_LONGLONG))) {
        at = place(static_cast<const std::int64_t*>(data), n, static_cast<std::int64_t>(integer), right);
    } else {
        return nb::none();
    }
    return nb::int_(at);
}

}  // namespace

void register_scalar_search(nb::module_& m) {
    m.def("search_scalar", &search_scalar, nb::arg("sorted"), nb::arg("query"), nb::arg("right"),
          "numpy.searchsorted(sorted, query) for a Python float or int in a 1-D float64 or int64 array, as an int; "
          "None if not taken.");
}

}  // namespace tembric::ndarray
