// tembric.bisect_left, bisect_right, insort_left and insort_right: the bisect
// module's functions, result for result. On a list (not a subclass, whose
// items may come from its own __getitem__) without a key, the binary search
// reads the list's items itself and compares an item with the target in C
// where both are values of one class that the interpreter compares in C
// (py_values.hpp), and through Python's < otherwise, in the bisect module's
// order of steps. Every other call (a key, another sequence, lo or hi that
// are not plain ints, lo < 0, hi beyond the list) goes to the bisect module
// itself, which gives its own result and its own errors.
#include <cstddef>
#include <cstdint>

#include <nanobind/nanobind.h>

#include "py_values.hpp"

namespace tembric::ndarray {

namespace nb = nanobind;

namespace {

// Whether item < target (target_first: target < item), in C where both are
// of one class read here; -1 with the Python error set when Python's < raises.
int less(PyObject* item, PyObject* target, const Value& target_value, bool target_first) {
    if (target_value.value_class != ValueClass::other && Py_TYPE(item) == Py_TYPE(target)) {
        const Value v = read_value(item);
        if (v.value_class == target_value.value_class) {
            int c = 0;
            switch (v.value_class) {
                case ValueClass::integer: c = compare_numbers(v.integer, target_value.integer); break;
                case ValueClass::real:
                case ValueClass::real32: c = compare_numbers(v.real, target_value.real); break;
                case ValueClass::text: c = compare_text(item, target); break;
                default: c = compare_bytes(item, target); break;
            }
            return target_first ? c > 0 : c < 0;
        }
    }
    Py_INCREF(item);  // a comparison may remove it from the list
    const int r = target_first ? PyObject_RichCompareBool(target, item, Py_LT)
                               : PyObject_RichCompareBool(item, target, Py_LT);
    Py_DECREF(item);
    return r;
}

// The bisect module's search over list[lo:hi]; hi < 0 stands for the list's length.
Py_ssize_t search(PyObject* list, PyObject* target, Py_ssize_t lo, Py_ssize_t hi, bool right) {
    // Values of one type compare in C; a NaN (read as `other`) goes to Python's <.
    const Value target_value = read_value(target);
    while (lo < hi) {
        const Py_ssize_t mid = static_cast<Py_ssize_t>((static_cast<std::size_t>(lo) + static_cast<std::size_t>(hi)) / 2);
        if (mid >= PyList_GET_SIZE(list)) {  // a comparison shortened the list
            PyErr_SetString(PyExc_IndexError, "list index out of range");
            throw nb::python_error();
        }
        const int r = less(PyList_GET_ITEM(list, mid), target, target_value, right);
        if (r < 0) throw nb::python_error();
        if (right) {
            if (r) hi = mid;
            else lo = mid + 1;
        } else {
            if (r) lo = mid + 1;
            else hi = mid;
        }
    }
    return lo;
}

// The bisect module's function of that name, for the calls not taken here.
PyObject* bisect_module_function(const char* name) {
    nb::object function = nb::module_::import_("bisect").attr(name);
    return function.release().ptr();  // kept for the process
}

// The int 0, the default of lo.
PyObject* zero() {
    static PyObject* const value = PyLong_FromLong(0);
    return value;
}

// lo and hi as the search takes them; false where the bisect module decides.
bool bounds(nb::handle list, nb::handle lo_object, nb::handle hi_object, Py_ssize_t& lo, Py_ssize_t& hi) {
    if (!PyList_CheckExact(list.ptr()) || !PyLong_CheckExact(lo_object.ptr())) return false;
    lo = PyLong_AsSsize_t(lo_object.ptr());
    if (lo == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    const Py_ssize_t size = PyList_GET_SIZE(list.ptr());
    if (hi_object.is_none()) {
        hi = size;
    } else {
        if (!PyLong_CheckExact(hi_object.ptr())) return false;
        hi = PyLong_AsSsize_t(hi_object.ptr());
        if (hi == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        if (hi == -1) hi = size;  // the bisect module reads hi=-1 as the length too
    }
    return lo >= 0 && hi <= size;
}

// Positional arguments of the calls taken here: (a, x[, lo[, hi]]).
constexpr std::size_t kLeastArguments = 2;
constexpr std::size_t kMostArguments = 4;

template <bool Right, bool Insert>
nb::object call(nb::args args, nb::kwargs kwargs) {
    static PyObject* const module_function = bisect_module_function(
        Insert ? (Right ? "insort_right" : "insort_left") : (Right ? "bisect_right" : "bisect_left"));
    const std::size_t count = args.size();
    Py_ssize_t lo = 0, hi = 0;
    // Keywords (key= among them) and every argument the search does not
    // take go to the module, which answers or raises as it does.
    if (kwargs.size() != 0 || count < kLeastArguments || count > kMostArguments ||
        !bounds(args[0], count > 2 ? args[2] : nb::handle(zero()), count > 3 ? args[3] : nb::none(), lo, hi))
        return nb::handle(module_function)(*args, **kwargs);
    const nb::handle list = args[0], x = args[1];
    const Py_ssize_t at = search(list.ptr(), x.ptr(), lo, hi, Right);
    if constexpr (Insert) {
        if (PyList_Insert(list.ptr(), at, x.ptr()) != 0) throw nb::python_error();
        return nb::none();
    } else {
        return nb::steal(PyLong_FromSsize_t(at));
    }
}

template <bool Right, bool Insert>
void define(nb::module_& m, const char* name, const char* doc) {
    m.def(name, &call<Right, Insert>, nb::arg("args"), nb::arg("kwargs"), doc);
}

}  // namespace

void register_bisect(nb::module_& m) {
    define<false, false>(m, "bisect_left",
                         "bisect_left(a, x, lo=0, hi=None, *, key=None)\n\nbisect.bisect_left, searching lists of "
                         "numbers and strings natively.");
    define<true, false>(m, "bisect_right",
                        "bisect_right(a, x, lo=0, hi=None, *, key=None)\n\nbisect.bisect_right, searching lists of "
                        "numbers and strings natively.");
    define<false, true>(m, "insort_left",
                        "insort_left(a, x, lo=0, hi=None, *, key=None)\n\nbisect.insort_left, searching lists of "
                        "numbers and strings natively.");
    define<true, true>(m, "insort_right",
                       "insort_right(a, x, lo=0, hi=None, *, key=None)\n\nbisect.insort_right, searching lists of "
                       "numbers and strings natively.");
}

}  // namespace tembric::ndarray
