// How the module's functions take an array (see module.cpp): a plain
// numpy.ndarray of a dtype in the element table of numpy/access.hpp, in native
// byte order, C-contiguous and aligned, writable where it is written, seen as
// rows along its last axis.
#pragma once

#include <cstddef>

#include "tembric/numpy/access.hpp"

namespace tembric::ndarray {

// A taken array: its elements as rows of n along the last axis.
struct Rows {
    PyArrayObject* array = nullptr;
    char* data = nullptr;
    std::size_t rows = 0;
    std::size_t n = 0;
    std::size_t size = 0;
    numpy::Element element = numpy::Element::none;
};

// Takes object into r: false, r as it was, for an array not taken or with
// fewer than min_ndim dimensions.
inline bool take(PyObject* object, bool writable, Rows& r, int min_ndim = 1) noexcept {
    PyArrayObject* const array = numpy::plain_array(object);
    if (array == nullptr) return false;
    const PyArray_Descr* const descr = PyArray_DESCR(array);
    const numpy::Element element = numpy::element_of(descr->type_num);
    if (element == numpy::Element::none || !numpy::native_byte_order(descr)) return false;
    const int flags = PyArray_FLAGS(array);
    if ((flags & NPY_ARRAY_C_CONTIGUOUS) == 0 || (flags & NPY_ARRAY_ALIGNED) == 0) return false;
    if (writable && !numpy::writable(array)) return false;
    const int ndim = PyArray_NDIM(array);
    if (ndim < min_ndim) return false;
    const npy_intp* dims = PyArray_DIMS(array);
    std::size_t rows = 1;
    for (int d = 0; d + 1 < ndim; ++d) rows *= static_cast<std::size_t>(dims[d]);
    const std::size_t n = ndim > 0 ? static_cast<std::size_t>(dims[ndim - 1]) : 1;  // a 0-d array holds one
    r = {array, static_cast<char*>(PyArray_DATA(array)), rows, n, 0, element};
    r.size = r.rows * r.n;
    return true;
}

}  // namespace tembric::ndarray
