// sort_numpy: the six NumPy dtypes sorted in place by the selectable
// algorithms, through dispatch_sort, with the interpreter lock held.
#include <cstdint>

#include "../core/dispatcher.hpp"
#include "bindings.hpp"
#include "numpy_arrays.hpp"

namespace tembric::bindings {

namespace {

template <class T>
void sort_numpy(Vector<T> array) {
    sort_elements(array, [](std::span<T> elements) { core::dispatch_sort(elements); });
}

template <class T>
void def_sort_numpy(nb::module_& m) {
    m.def("sort_numpy", &sort_numpy<T>, nb::arg("array").noconvert());
}

}  // namespace

void bind_sort_numpy(nb::module_& m) {
    // Overloads are tried in this order; none converts, so at most one matches.
    def_sort_numpy<float>(m);
    def_sort_numpy<double>(m);
    def_sort_numpy<std::int32_t>(m);
    def_sort_numpy<std::int64_t>(m);
    def_sort_numpy<std::uint32_t>(m);
    def_sort_numpy<std::uint64_t>(m);
}

}  // namespace tembric::bindings
