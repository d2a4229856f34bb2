// How the module's functions take an array (see module.cpp): a plain
// numpy.ndarray of a dtype in the element table of numpy/access.hpp, in native
// byte order, C-contiguous and aligned, writable where it is written, seen as
// rows along its last axis.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "tembric/numpy/access.hpp"
#include "tembric/type_list.hpp"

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

// binary16 values travel as their bit patterns.
struct Half {
    std::uint16_t bits;
};
// datetime64 and timedelta64 values: int64 with NaT as the largest.
struct Time {
    std::int64_t ticks;
};

// The type of each element kind, in the order of numpy::Element after none.
using ElementTypes = TypeList<std::uint8_t, std::int8_t, std::uint16_t, std::int16_t, std::int32_t, std::uint32_t,
                              std::int64_t, std::uint64_t, Half, float, double, std::complex<float>,
                              std::complex<double>, Time>;

// Whether each integer and float type of the list stands at its kind's place.
template <class... Ts>
consteval bool kinds_in_order(TypeList<Ts...>) {
    std::size_t kind = 0;  // numpy::Element::none
    return ((++kind, !std::is_arithmetic_v<Ts> || numpy::element_for<Ts>() == numpy::Element(kind)) && ...) &&
           kind == static_cast<std::size_t>(numpy::Element::time);
}
static_assert(kinds_in_order(ElementTypes{}));

// Calls f(std::type_identity<T>{}) with the type T of kind e where T is one
// of Only's types, and returns whether it did (never for none).
template <class Only = ElementTypes, class F>
bool with_element(numpy::Element e, F&& f) {
    const auto call = [&]<class T>(std::type_identity<T> type) {
        if constexpr (list_contains<T, Only>) {
            f(type);
            return true;
        } else {
            return false;
        }
    };
    return [&]<class... Ts>(TypeList<Ts...>) {
        std::size_t kind = 0;  // numpy::Element::none
        return ((static_cast<std::size_t>(e) == ++kind && call(std::type_identity<Ts>{})) || ...);
    }(ElementTypes{});
}

}  // namespace tembric::ndarray
