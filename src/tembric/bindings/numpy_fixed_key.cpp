// sort_numpy_f16, sort_numpy_bool, sort_numpy_c64, sort_numpy_c128: the NumPy
// kinds sorted by fixed key-based routines instead of the selectable
// algorithms. They run with the interpreter lock held.
//
// No parameter converts: an argument that is not already a writable, 1-D,
// C-contiguous array of exactly the dtype raises TypeError, so the sort always
// acts on the caller's own memory and never on a temporary copy that would be
// thrown away. The complex functions keep their one parameter nameless (hence
// positional-only).
#include <complex>
#include <cstdint>

#include "tembric/sorting/fixed_key/fixed_key_sorts.hpp"
#include "bindings.hpp"
#include "numpy_arrays.hpp"

namespace tembric::bindings {

namespace {

template <class T>
void sort_complex_array(Vector<std::complex<T>> array) {
    sort_elements(array, [](std::span<std::complex<T>> elements) { sorting::sort_complex(elements); });
}

}  // namespace

void bind_half_and_bool_sorts(nb::module_& m) {
    m.def(
        "sort_numpy_f16",
        [](Vector<std::uint16_t> array) { sorting::sort_half(host_span(array)); },
        nb::arg("array").noconvert());
    m.def(
        "sort_numpy_bool",
        [](Vector<std::uint8_t> array) { sorting::sort_bool(host_span(array)); },
        nb::arg("array").noconvert());
}

void bind_complex_sorts(nb::module_& m) {
    m.def("sort_numpy_c64", &sort_complex_array<float>, nb::arg().noconvert());
    m.def("sort_numpy_c128", &sort_complex_array<double>, nb::arg().noconvert());
}

}  // namespace tembric::bindings
