// sort_numpy: the six NumPy dtypes sorted in place by the selectable
// algorithms, through dispatch_sort, with the interpreter lock held.
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "../core/dispatcher.hpp"
#include "bindings.hpp"
#include "numpy_arrays.hpp"
#include "tembric/numpy/access.hpp"
#include "tembric/sorting/kernels/kernel_types.hpp"

namespace tembric::bindings {

// The array argument of the overload for T. The six overloads are tried in
// order, and importing an array into a view (Vector<T>) exports it afresh for
// every overload tried, which costs more than sorting a short array. So the
// caster reads a plain NumPy array's own fields first: an array of another
// known dtype is refused at once, and a writable one-dimensional array of T
// with unit stride and native byte order is taken as it is. Everything else
// (subclasses, other objects, views with steps, read-only arrays) goes to the
// view's own checks, which decide; the arrays taken directly are ones the
// view accepts as well, so the overload chosen and the errors stay the same.
template <class T>
struct SortArgument {
    std::span<T> direct;  // the elements, when taken from the array's fields
    Vector<T> array;      // otherwise the view
};

namespace detail {

enum class Verdict { take, refuse, ask_the_view };

template <class T>
Verdict read_fields(PyObject* src, std::span<T>& elements) noexcept {
    PyArrayObject* const array = numpy::plain_array(src);
    if (array == nullptr) return Verdict::ask_the_view;
    const PyArray_Descr* const descr = PyArray_DESCR(array);
    const numpy::Element element = numpy::element_of(descr->type_num);
    if (!numpy::is_numeric_kernel_element(element)) return Verdict::ask_the_view;
    if (element != numpy::element_for<T>()) return Verdict::refuse;
    if (PyArray_NDIM(array) != 1 || PyArray_STRIDES(array)[0] != static_cast<npy_intp>(sizeof(T)) ||
        !numpy::writable(array) || !numpy::native_byte_order(descr))
        return Verdict::ask_the_view;
    elements = std::span<T>(static_cast<T*>(PyArray_DATA(array)), static_cast<std::size_t>(PyArray_DIMS(array)[0]));
    return Verdict::take;
}

}  // namespace detail

}  // namespace tembric::bindings

namespace nanobind::detail {

template <class T>
struct type_caster<tembric::bindings::SortArgument<T>> {
    using View = make_caster<tembric::bindings::Vector<T>>;
    NB_TYPE_CASTER(tembric::bindings::SortArgument<T>, View::Name)

    bool from_python(handle src, uint32_t flags, cleanup_list* cleanup) noexcept {
        using tembric::bindings::detail::Verdict;
        switch (tembric::bindings::detail::read_fields<T>(src.ptr(), value.direct)) {
            case Verdict::take: return true;
            case Verdict::refuse: return false;
            case Verdict::ask_the_view: break;
        }
        View view;
        if (!view.from_python(src, flags, cleanup)) return false;
        value.array = std::move(view.value);
        return true;
    }
};

}  // namespace nanobind::detail

namespace tembric::bindings {

namespace {

template <class T>
void sort_numpy(SortArgument<T> argument) {
    const std::span<T> elements = argument.array.is_valid() ? host_span(argument.array) : argument.direct;
    sort_elements(elements, [](std::span<T> e) { core::dispatch_sort(e); });
}

template <class T>
void def_sort_numpy(nb::module_& m) {
    m.def("sort_numpy", &sort_numpy<T>, nb::arg("array").noconvert());
}

}  // namespace

void bind_sort_numpy(nb::module_& m) {
    // Overloads are tried in the order they are defined, which the stub and
    // the message of a call that matches none list: the kernel types' floats,
    // then their signed integers, then their unsigned ones, each in the order
    // of KernelTypes (float, double, int32, int64, uint32, uint64). None
    // converts, so at most one matches.
    enum class Kind { floating, signed_integer, unsigned_integer };
    for (const Kind kind : {Kind::floating, Kind::signed_integer, Kind::unsigned_integer}) {
        for_each_type(sorting::KernelTypes{}, [&]<class T>(std::type_identity<T>) {
            const Kind of_t = std::is_floating_point_v<T> ? Kind::floating
                              : std::is_signed_v<T>       ? Kind::signed_integer
                                                          : Kind::unsigned_integer;
            if (of_t == kind) def_sort_numpy<T>(m);
        });
    }
}

}  // namespace tembric::bindings
