// tembric.bisect_left, bisect_right, insort_left and insort_right: the bisect
// module's functions, result for result. On a list (not a subclass, whose
// items may come from its own __getitem__) without a key, the binary search
// reads the list's items itself and compares an item with the target in C
// where both are values of one type that the interpreter compares in C
// (py_values.hpp), and through Python's < otherwise, in the bisect module's
// order of steps. Every other call (keywords, key= among them, another
// sequence, lo or hi that are not plain ints, lo < 0, hi beyond the list) is
// handed to the bisect module itself, arguments as given, which answers or
// raises as it does.
//
// The functions are plain C functions of the fast calling convention, as the
// bisect module's are: a search of 10^6 items takes about a microsecond, and
// a general argument parser would add a fifth to it.
#include <cstddef>
#include <cstdint>

#include <nanobind/nanobind.h>

#include "py_values.hpp"

namespace tembric::ndarray {

namespace nb = nanobind;

namespace {

// The search looks two levels ahead while the range is longer than this: it
// asks for the list slots of the four places it may probe after the next one
// and for the objects of the two it may probe next, so that the memory reads
// of a search over a large list overlap instead of waiting one for another.
constexpr Py_ssize_t kLookAheadMinRange = 64;

inline Py_ssize_t middle(Py_ssize_t lo, Py_ssize_t hi) noexcept {
    return static_cast<Py_ssize_t>((static_cast<std::size_t>(lo) + static_cast<std::size_t>(hi)) / 2);
}

// Whether item < target (target_first: target < item), in C where both are
// of one type read here; -1 with the Python error set when Python's < raises.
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

// The bisect module's search over list[lo:hi]; -1 with the Python error set.
Py_ssize_t search(PyObject* list, PyObject* target, Py_ssize_t lo, Py_ssize_t hi, bool right) {
    // Values of one type compare in C; a NaN (read as `other`) goes to Python's <.
    const Value target_value = read_value(target);
    while (lo < hi) {
        const Py_ssize_t mid = middle(lo, hi);
        const Py_ssize_t size = PyList_GET_SIZE(list);
        if (mid >= size) {  // a comparison shortened the list
            PyErr_SetString(PyExc_IndexError, "list index out of range");
            return -1;
        }
        PyObject** const items = reinterpret_cast<PyListObject*>(list)->ob_item;
        if (hi - lo > kLookAheadMinRange && hi <= size) {
            const Py_ssize_t left = middle(lo, mid), right_mid = middle(mid + 1, hi);
            prefetch(items[left]);
            prefetch(items[right_mid]);
            prefetch(&items[middle(lo, left)]);
            prefetch(&items[middle(left + 1, mid)]);
            prefetch(&items[middle(mid + 1, right_mid)]);
            prefetch(&items[middle(right_mid + 1, hi)]);
        }
        const int r = less(items[mid], target, target_value, right);
        if (r < 0) return -1;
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

// An int argument as a Py_ssize_t; false (no error set) for anything else.
bool plain_index(PyObject* o, Py_ssize_t& value) {
    if (!PyLong_CheckExact(o)) return false;
    value = PyLong_AsSsize_t(o);
    if (value == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return true;
}

// Positional arguments of the calls searched here: (a, x[, lo[, hi]]).
constexpr Py_ssize_t kLeastArguments = 2;
constexpr Py_ssize_t kMostArguments = 4;

template <bool Right, bool Insert>
PyObject* call(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    static const char* const kName =
        Insert ? (Right ? "insort_right" : "insort_left") : (Right ? "bisect_right" : "bisect_left");
    static PyObject* module_function = nullptr;  // kept for the process
    const Py_ssize_t count = PyVectorcall_NARGS(nargsf);
    Py_ssize_t lo = 0, hi = -1;
    bool taken = kwnames == nullptr && count >= kLeastArguments && count <= kMostArguments &&
                 PyList_CheckExact(args[0]) && (count < 3 || plain_index(args[2], lo));
    if (taken && count == 4 && args[3] != Py_None) taken = plain_index(args[3], hi);
    if (taken) {
        const Py_ssize_t size = PyList_GET_SIZE(args[0]);
        if (hi == -1) hi = size;  // the bisect module reads hi=-1 as the length too
        taken = lo >= 0 && hi <= size;
    }
    if (!taken) {
        if (module_function == nullptr) {
            PyObject* const module = PyImport_ImportModule("bisect");
            if (module == nullptr) return nullptr;
            module_function = PyObject_GetAttrString(module, kName);
            Py_DECREF(module);
            if (module_function == nullptr) return nullptr;
        }
        return PyObject_Vectorcall(module_function, args, nargsf, kwnames);
    }
    const Py_ssize_t at = search(args[0], args[1], lo, hi, Right);
    if (at < 0) return nullptr;
    if constexpr (Insert) {
        if (PyList_Insert(args[0], at, args[1]) != 0) return nullptr;
        Py_RETURN_NONE;
    } else {
        return PyLong_FromSsize_t(at);
    }
}

#define TEMBRIC_BISECT_DOC(name, what)                                                              \
    name "($module, /, a, x, lo=0, hi=None, *, key=None)\n--\n\n"                                   \
         "bisect." name ": " what " Lists of numbers and strings are searched natively; everything " \
         "else by the bisect module."

PyMethodDef kFunctions[] = {
    {"bisect_left", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call<false, false>)),
     METH_FASTCALL | METH_KEYWORDS,
     TEMBRIC_BISECT_DOC("bisect_left", "the index where to insert x in the sorted a, left of equal items.")},
    {"bisect_right", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call<true, false>)),
     METH_FASTCALL | METH_KEYWORDS,
     TEMBRIC_BISECT_DOC("bisect_right", "the index where to insert x in the sorted a, right of equal items.")},
    {"insort_left", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call<false, true>)),
     METH_FASTCALL | METH_KEYWORDS, TEMBRIC_BISECT_DOC("insort_left", "inserts x into the sorted a, left of equal items.")},
    {"insort_right", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call<true, true>)),
     METH_FASTCALL | METH_KEYWORDS,
     TEMBRIC_BISECT_DOC("insort_right", "inserts x into the sorted a, right of equal items.")},
    {nullptr, nullptr, 0, nullptr},
};

#undef TEMBRIC_BISECT_DOC

}  // namespace

void register_bisect(nb::module_& m) {
    if (PyModule_AddFunctions(m.ptr(), kFunctions) != 0) throw nb::python_error();
}

}  // namespace tembric::ndarray
