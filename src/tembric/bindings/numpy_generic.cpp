// sort_numpy: the six NumPy dtypes sorted in place by the selectable
// algorithms, through dispatch_sort, with the interpreter lock held.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "../core/dispatcher.hpp"
#include "bindings.hpp"
#include "numpy_arrays.hpp"

namespace tembric::bindings {

// The array argument of the overload for T. Its caster is the array view's,
// with one shortcut: the six overloads are tried in order, and importing an
// array into a view exports it afresh for every overload tried, so an
// overload skips a NumPy array whose dtype (kind and size) is surely another
// one. Anything it cannot tell goes to the view's own checks, which decide.
template <class T>
struct SortArgument {
    Vector<T> array;
};

namespace detail {

// Interned attribute names, made once (under the interpreter lock).
PyObject* interned(const char* text) {
    PyObject* name = PyUnicode_InternFromString(text);
    if (name == nullptr) PyErr_Clear();
    return name;
}

// NumPy's type numbers of the integer and float types, as (kind, size): the
// C types behind 5 to 10 are int, unsigned int, long, unsigned long, long
// long and unsigned long long, 11 and 12 are float and double.
struct TypeNumber {
    long number;
    char kind;
    std::size_t size;
};
inline constexpr TypeNumber kTypeNumbers[] = {
    {5, 'i', sizeof(int)},       {6, 'u', sizeof(unsigned)},           {7, 'i', sizeof(long)},
    {8, 'u', sizeof(unsigned long)}, {9, 'i', sizeof(long long)}, {10, 'u', sizeof(unsigned long long)},
    {11, 'f', sizeof(float)},    {12, 'f', sizeof(double)}};

template <class T>
bool surely_other_dtype(PyObject* src) noexcept {
    if (std::strcmp(Py_TYPE(src)->tp_name, "numpy.ndarray") != 0) return false;
    static PyObject* const dtype_name = interned("dtype");
    static PyObject* const num_name = interned("num");
    if (dtype_name == nullptr || num_name == nullptr) return false;
    PyObject* dtype = PyObject_GetAttr(src, dtype_name);
    if (dtype == nullptr) {
        PyErr_Clear();
        return false;
    }
    PyObject* num = PyObject_GetAttr(dtype, num_name);
    Py_DECREF(dtype);
    if (num == nullptr) {
        PyErr_Clear();
        return false;
    }
    const long number = PyLong_AsLong(num);
    Py_DECREF(num);
    if (number == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    constexpr char kind = std::is_floating_point_v<T> ? 'f' : std::is_signed_v<T> ? 'i' : 'u';
    for (const TypeNumber& t : kTypeNumbers)
        if (t.number == number) return t.kind != kind || t.size != sizeof(T);
    return false;  // another type number: the view's checks decide
}

}  // namespace detail

}  // namespace tembric::bindings

namespace nanobind::detail {

template <class T>
struct type_caster<tembric::bindings::SortArgument<T>> {
    using View = make_caster<tembric::bindings::Vector<T>>;
    NB_TYPE_CASTER(tembric::bindings::SortArgument<T>, View::Name)

    bool from_python(handle src, uint32_t flags, cleanup_list* cleanup) noexcept {
        if (tembric::bindings::detail::surely_other_dtype<T>(src.ptr())) return false;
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
    sort_elements(argument.array, [](std::span<T> elements) { core::dispatch_sort(elements); });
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
