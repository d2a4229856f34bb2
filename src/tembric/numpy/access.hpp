// Access to NumPy arrays, for every entry point that takes one (sort_numpy of
// _tembric_impl and the front door's native module tembric._front): whether
// an object really is NumPy's array, the table of NumPy's element types, the
// checks of byte order and writability, and when a call gives up the
// interpreter lock. The arrays' fields are read through NumPy's C headers; no
// NumPy function is called, so no import of its C API is needed.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <Python.h>

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/ndarraytypes.h>

#include <nanobind/nanobind.h>

namespace tembric::numpy {

// Whether type is NumPy's own array type, whose objects may be read through
// the array structure below. A module registered as "numpy" may be anything
// (a stub, a file that shadows NumPy on the path), and so may its "ndarray".
// Every class defined in Python is a heap type, whatever name it claims;
// NumPy's array type is a static type of the extension, named
// "numpy.ndarray", whose objects hold at least the array structure this
// module was compiled against (an older NumPy with a smaller structure is
// left to the view). Only an extension module could forge all of that, and
// extension code can crash the process anyway.
inline bool is_numpy_array_type(PyObject* type) noexcept {
    if (type == nullptr || !PyType_Check(type)) return false;
    auto* const t = reinterpret_cast<PyTypeObject*>(type);
    return (t->tp_flags & Py_TPFLAGS_HEAPTYPE) == 0 && t->tp_name != nullptr &&
           std::strcmp(t->tp_name, "numpy.ndarray") == 0 &&
           t->tp_basicsize >= static_cast<Py_ssize_t>(sizeof(PyArrayObject_fields));
}

// numpy.ndarray once NumPy is imported and its ndarray passes the check above
// (an object can only be an array then); null before. Only a type that passed
// is kept, for the life of the process: a forged module seen first is looked
// at again on the next call, so a real NumPy imported later is still used.
inline PyTypeObject* numpy_array_type() noexcept {
    static PyTypeObject* verified = nullptr;
    if (verified != nullptr) return verified;
    PyObject* name = PyUnicode_FromString("numpy");
    PyObject* numpy = name != nullptr ? PyImport_GetModule(name) : nullptr;
    Py_XDECREF(name);
    PyObject* ndarray = numpy != nullptr ? PyObject_GetAttrString(numpy, "ndarray") : nullptr;
    Py_XDECREF(numpy);
    if (is_numpy_array_type(ndarray)) verified = reinterpret_cast<PyTypeObject*>(ndarray);  // reference kept
    else Py_XDECREF(ndarray);
    if (PyErr_Occurred()) PyErr_Clear();
    return verified;
}

// The object as a plain NumPy array (numpy.ndarray itself, no subclass), or
// null: only such an object may be read through its fields.
inline PyArrayObject* plain_array(PyObject* object) noexcept {
    PyTypeObject* const ndarray = numpy_array_type();
    if (ndarray == nullptr || Py_TYPE(object) != ndarray) return nullptr;
    return reinterpret_cast<PyArrayObject*>(object);
}

// The element kinds that the library's own code sorts and searches.
enum class Element { none, u8, i8, u16, i16, i32, u32, i64, u64, f16, f32, f64, c64, c128, time };

// The kind of the integer or float type T.
template <class T>
constexpr Element element_for() noexcept {
    if constexpr (std::is_floating_point_v<T>) return sizeof(T) == 4 ? Element::f32 : Element::f64;
    else if constexpr (sizeof(T) == 1) return std::is_signed_v<T> ? Element::i8 : Element::u8;
    else if constexpr (sizeof(T) == 2) return std::is_signed_v<T> ? Element::i16 : Element::u16;
    else if constexpr (sizeof(T) == 4) return std::is_signed_v<T> ? Element::i32 : Element::u32;
    else return std::is_signed_v<T> ? Element::i64 : Element::u64;
}

// The table of NumPy's element types: the kind of each type number, none for
// the types the library leaves to NumPy. Booleans are their bytes (NumPy
// orders them as unsigned bytes too).
inline Element element_of(int type_num) noexcept {
    switch (type_num) {
        case NPY_BOOL:
        case NPY_UBYTE: return Element::u8;
        case NPY_BYTE: return Element::i8;
        case NPY_SHORT: return Element::i16;
        case NPY_USHORT: return Element::u16;
        case NPY_INT: return element_for<int>();
        case NPY_UINT: return element_for<unsigned>();
        case NPY_LONG: return element_for<long>();
        case NPY_ULONG: return element_for<unsigned long>();
        case NPY_LONGLONG: return element_for<long long>();
        case NPY_ULONGLONG: return element_for<unsigned long long>();
        case NPY_HALF: return Element::f16;
        case NPY_FLOAT: return Element::f32;
        case NPY_DOUBLE: return Element::f64;
        case NPY_CFLOAT: return Element::c64;
        case NPY_CDOUBLE: return Element::c128;
        case NPY_DATETIME:
        case NPY_TIMEDELTA: return Element::time;
        default: return Element::none;
    }
}

// The six kinds that the selectable algorithms and the vector kernels sort.
constexpr bool is_numeric_kernel_element(Element e) noexcept {
    return e == Element::i32 || e == Element::u32 || e == Element::i64 || e == Element::u64 || e == Element::f32 ||
           e == Element::f64;
}

// Whether the elements are stored in this machine's byte order ('|': bytes,
// which have none).
inline bool native_byte_order(const PyArray_Descr* descr) noexcept {
    constexpr char native = std::endian::native == std::endian::little ? '<' : '>';
    return descr->byteorder == '=' || descr->byteorder == '|' || descr->byteorder == native;
}

// Set by NumPy on arrays that warn when written (old broadcast views); such
// arrays are not written through their fields.
inline constexpr int kWarnOnWriteFlag = 1 << 31;

// Whether the array may be written through its fields.
inline bool writable(const PyArrayObject* array) noexcept {
    const int flags = PyArray_FLAGS(array);
    return (flags & NPY_ARRAY_WRITEABLE) != 0 && (flags & kWarnOnWriteFlag) == 0;
}

// Below this many elements a call that may give up the interpreter lock keeps
// it: releasing and taking it back costs about as much as sorting a hundred
// elements.
inline constexpr std::size_t kReleaseLockMinSize = 2048;

// Runs body, without the interpreter lock when the work is large enough. The
// body touches no Python object.
template <class Body>
void run_released(std::size_t size, Body&& body) {
    if (size < kReleaseLockMinSize) {
        body();
        return;
    }
    nanobind::gil_scoped_release released;
    body();
}

}  // namespace tembric::numpy
