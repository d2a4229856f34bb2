// Array views of the NumPy entry points: one dimension, C order, the exact
// dtype, writable. The argument is converted by nothing but these constraints.
#pragma once

#include <cstddef>
#include <span>

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

namespace tembric::bindings {

namespace nb = nanobind;

template <class T>
using Vector = nb::ndarray<T, nb::shape<-1>, nb::c_contig>;

// The caller's memory as a span. The declarations name no device, so an array
// that does not live in host memory is refused here, before it is read.
template <class T>
std::span<T> host_span(const Vector<T>& array) {
    if (array.device_type() != nb::device::cpu::value)
        throw nb::type_error("only arrays in host memory can be sorted");
    return std::span<T>(array.data(), array.shape(0));
}

}  // namespace tembric::bindings
