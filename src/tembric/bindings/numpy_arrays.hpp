// Array views of the NumPy entry points: one dimension, C order, the exact
// dtype, writable. The argument is converted by nothing but these constraints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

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

// Calls sort(span) on the array's elements. NumPy arrays may start at any
// byte (a view of a byte buffer at an odd offset), while the sorts access
// their elements as aligned objects. Misaligned elements are therefore copied
// byte for byte into an aligned buffer, sorted there and copied back; should
// the sort raise, nothing is copied back and the array is unchanged.
template <class T, class Sort>
void sort_elements(std::span<T> elements, Sort&& sort) {
    void* const data = elements.data();
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(T) == 0) {
        sort(elements);
        return;
    }
    const std::size_t n = elements.size();
    const auto aligned = std::make_unique_for_overwrite<T[]>(n);
    std::memcpy(aligned.get(), data, n * sizeof(T));
    sort(std::span<T>(aligned.get(), n));
    std::memcpy(data, aligned.get(), n * sizeof(T));
}

template <class T, class Sort>
void sort_elements(const Vector<T>& array, Sort&& sort) {
    sort_elements(host_span(array), std::forward<Sort>(sort));
}

}  // namespace tembric::bindings
