// sort_numpy: the six NumPy dtypes sorted in place by the selectable
// algorithms, through dispatch_sort, with the interpreter lock held.
#include <cstddef>
#include <cstdint>
#include <bit>
#include <cstring>
#include <span>
#include <type_traits>

#include "../core/dispatcher.hpp"
#include "bindings.hpp"
#include "numpy_arrays.hpp"
#include "tembric/numpy/access.hpp"  // also the fields of NumPy's array and dtype objects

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

// NumPy's type numbers of the integer and float types with the kind and size
// of their C types.
struct TypeNumber {
    int number;
    char kind;
    std::size_t size;
};
inline constexpr TypeNumber kTypeNumbers[] = {
    {NPY_INT, 'i', sizeof(int)},        {NPY_UINT, 'u', sizeof(unsigned)},
    {NPY_LONG, 'i', sizeof(long)},      {NPY_ULONG, 'u', sizeof(unsigned long)},
    {NPY_LONGLONG, 'i', sizeof(long long)}, {NPY_ULONGLONG, 'u', sizeof(unsigned long long)},
    {NPY_FLOAT, 'f', sizeof(float)},    {NPY_DOUBLE, 'f', sizeof(double)}};

// Set by NumPy on arrays that warn when written (old broadcast views); such
// arrays are left to the view.
inline constexpr int kWarnOnWrite = 1 << 31;

enum class Verdict { take, refuse, ask_the_view };

template <class T>
Verdict read_fields(PyObject* src, std::span<T>& elements) noexcept {
    PyTypeObject* const ndarray = numpy_array_type();
    if (ndarray == nullptr || Py_TYPE(src) != ndarray) return Verdict::ask_the_view;
    auto* const array = reinterpret_cast<PyArrayObject*>(src);
    const PyArray_Descr* const descr = PyArray_DESCR(array);
    constexpr char kind = std::is_floating_point_v<T> ? 'f' : std::is_signed_v<T> ? 'i' : 'u';
    const TypeNumber* known = nullptr;
    for (const TypeNumber& t : kTypeNumbers)
        if (t.number == descr->type_num) known = &t;
    if (known == nullptr) return Verdict::ask_the_view;
    if (known->kind != kind || known->size != sizeof(T)) return Verdict::refuse;
    constexpr char native = std::endian::native == std::endian::little ? '<' : '>';
    const int flags = PyArray_FLAGS(array);
    if (PyArray_NDIM(array) != 1 || PyArray_STRIDES(array)[0] != static_cast<npy_intp>(sizeof(T)) ||
        (flags & NPY_ARRAY_WRITEABLE) == 0 || (flags & kWarnOnWrite) != 0 ||
        (descr->byteorder != '=' && descr->byteorder != native))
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
    // Overloads are tried in this order; none converts, so at most one matches.
    def_sort_numpy<float>(m);
    def_sort_numpy<double>(m);
    def_sort_numpy<std::int32_t>(m);
    def_sort_numpy<std::int64_t>(m);
    def_sort_numpy<std::uint32_t>(m);
    def_sort_numpy<std::uint64_t>(m);
}

}  // namespace tembric::bindings
