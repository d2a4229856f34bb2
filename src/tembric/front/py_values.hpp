// Python values whose comparisons the interpreter makes in C, read without
// calling Python: exact ints and bools, exact floats, exact str and bytes, and
// NumPy's integer and float scalars. Between two values of one class here the
// interpreter's <, == and > give exactly what the functions below give, so a
// sort or a search that uses these in place of Python's comparisons cannot be
// told apart from one that asks Python (subclasses may define their own
// comparisons: they are never read here).
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <Python.h>

namespace tembric::ndarray {

// Asks for the memory at p ahead of a read (objects and list slots lie
// anywhere in memory; the callers say how far ahead they ask).
inline void prefetch(const void* p) noexcept {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

enum class ValueClass : std::uint8_t {
    other,    // anything else: Python compares
    integer,  // int, bool, NumPy signed integers and unsigned up to 32 bits, in int64
    real,     // float and numpy.float64 (a float subclass whose comparisons are float's)
    real32,   // numpy.float32: compared with a Python float after rounding it, so a class of its own
    text,     // str
    bytes,    // bytes
    number,   // never read from one value: a column of ints of any size and floats together (list_calls.cpp)
};

namespace values_detail {

// NumPy's scalar types read here: static (non-heap) types of these names whose
// objects hold the value right after the object header. A class defined in
// Python is a heap type whatever it is called, so only an extension could
// pose as one of these.
struct NumpyScalar {
    const char* name;
    ValueClass value_class;
    std::uint8_t bytes;
    bool is_signed;
};
inline constexpr NumpyScalar kNumpyScalars[] = {
    {"numpy.int8", ValueClass::integer, 1, true},     {"numpy.int16", ValueClass::integer, 2, true},
    {"numpy.int32", ValueClass::integer, 4, true},    {"numpy.int64", ValueClass::integer, 8, true},
    {"numpy.longlong", ValueClass::integer, 8, true}, {"numpy.uint8", ValueClass::integer, 1, false},
    {"numpy.uint16", ValueClass::integer, 2, false},  {"numpy.uint32", ValueClass::integer, 4, false},
    {"numpy.float64", ValueClass::real, 8, true},     {"numpy.float32", ValueClass::real32, 4, true},
};

inline const NumpyScalar* numpy_scalar(PyTypeObject* t) noexcept {
    if ((t->tp_flags & Py_TPFLAGS_HEAPTYPE) != 0 || t->tp_name == nullptr ||
        std::strncmp(t->tp_name, "numpy.", 6) != 0)
        return nullptr;
    for (const NumpyScalar& s : kNumpyScalars)
        if (std::strcmp(t->tp_name, s.name) == 0 &&
            t->tp_basicsize >= static_cast<Py_ssize_t>(sizeof(PyObject) + s.bytes))
            return &s;
    return nullptr;
}

inline std::int64_t numpy_integer(PyObject* o, const NumpyScalar& s) noexcept {
    const char* const p = reinterpret_cast<const char*>(o) + sizeof(PyObject);
    switch (s.bytes) {
        case 1: return s.is_signed ? std::int64_t{*reinterpret_cast<const std::int8_t*>(p)}
                                   : std::int64_t{*reinterpret_cast<const std::uint8_t*>(p)};
        case 2: return s.is_signed ? std::int64_t{*reinterpret_cast<const std::int16_t*>(p)}
                                   : std::int64_t{*reinterpret_cast<const std::uint16_t*>(p)};
        case 4: return s.is_signed ? std::int64_t{*reinterpret_cast<const std::int32_t*>(p)}
                                   : std::int64_t{*reinterpret_cast<const std::uint32_t*>(p)};
        default: return *reinterpret_cast<const std::int64_t*>(p);
    }
}

}  // namespace values_detail

// A value read: its class and, for numbers, the number.
struct Value {
    ValueClass value_class = ValueClass::other;
    std::int64_t integer = 0;
    double real = 0.0;
    // For NumPy integers, their type, and whether they are 64-bit: NumPy
    // compares a narrower one with a Python int out of its range by rules that
    // changed between releases, so only one NumPy integer type per column is
    // read, and a narrower one not beside Python ints.
    PyTypeObject* numpy_type = nullptr;
    bool numpy_wide = false;
};

// Reads o. Ints beyond 64 bits are `other`; so is a NaN, whose comparisons
// are no order (the interpreter's answers then depend on its own steps).
// Never calls Python and never sets an error.
inline Value read_value(PyObject* o) noexcept {
    PyTypeObject* const t = Py_TYPE(o);
    Value v;
    if (t == &PyLong_Type || t == &PyBool_Type) {
#if PY_VERSION_HEX >= 0x030C0000 && PYLONG_BITS_IN_DIGIT == 30
        // Up to two digits of 30 bits (the interpreter's own layout, public
        // since 3.12 for its inline functions): most ints of a list, read in
        // place of a call.
        const auto* const l = reinterpret_cast<const PyLongObject*>(o);
        const std::uintptr_t tag = l->long_value.lv_tag;
        const std::uintptr_t digits = tag >> _PyLong_NON_SIZE_BITS;
        if (digits <= 2) {
            const std::int64_t magnitude =
                digits == 0 ? 0
                            : static_cast<std::int64_t>(l->long_value.ob_digit[0]) |
                                  (digits == 2 ? static_cast<std::int64_t>(l->long_value.ob_digit[1]) << PyLong_SHIFT : 0);
            v.integer = (tag & _PyLong_SIGN_MASK) == 2 ? -magnitude : magnitude;  // sign 2: negative
            v.value_class = ValueClass::integer;
            return v;
        }
#endif
        // An exact int sets no error here: beyond 64 bits it reports overflow.
        int overflow = 0;
        const long long x = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (overflow == 0) {
            v.integer = x;
            v.value_class = ValueClass::integer;
        }
        return v;
    }
    if (t == &PyFloat_Type) {
        v.real = PyFloat_AS_DOUBLE(o);
        if (!std::isnan(v.real)) v.value_class = ValueClass::real;
        return v;
    }
    if (t == &PyUnicode_Type) {
        v.value_class = ValueClass::text;
        return v;
    }
    if (t == &PyBytes_Type) {
        v.value_class = ValueClass::bytes;
        return v;
    }
    if (const auto* s = values_detail::numpy_scalar(t)) {
        if (s->value_class == ValueClass::integer) {
            v.integer = values_detail::numpy_integer(o, *s);
            v.numpy_type = t;
            v.numpy_wide = s->bytes == 8;
        } else if (s->value_class == ValueClass::real) {
            v.real = PyFloat_AS_DOUBLE(o);
            if (std::isnan(v.real)) return v;
        } else {
            float f;
            std::memcpy(&f, reinterpret_cast<const char*>(o) + sizeof(PyObject), sizeof f);
            if (std::isnan(f)) return v;
            v.real = f;
        }
        v.value_class = s->value_class;
    }
    return v;
}

// Three-way comparison of two str by code points, as the interpreter orders them.
inline int compare_text(PyObject* a, PyObject* b) noexcept {
    const int ka = PyUnicode_KIND(a), kb = PyUnicode_KIND(b);
    const Py_ssize_t la = PyUnicode_GET_LENGTH(a), lb = PyUnicode_GET_LENGTH(b);
    const void* const da = PyUnicode_DATA(a);
    const void* const db = PyUnicode_DATA(b);
    const Py_ssize_t n = std::min(la, lb);
    if (ka == PyUnicode_1BYTE_KIND && kb == PyUnicode_1BYTE_KIND) {
        const int r = std::memcmp(da, db, static_cast<std::size_t>(n));
        if (r != 0) return r < 0 ? -1 : 1;
    } else {
        for (Py_ssize_t i = 0; i < n; ++i) {
            const Py_UCS4 ca = PyUnicode_READ(ka, da, i), cb = PyUnicode_READ(kb, db, i);
            if (ca != cb) return ca < cb ? -1 : 1;
        }
    }
    return (la > lb) - (la < lb);
}

// Whether two str hold the same code points (a str is always stored in the
// narrowest kind that holds its code points, so equal texts share a kind).
inline bool equal_text(PyObject* a, PyObject* b) noexcept {
    if (a == b) return true;
    const Py_ssize_t length = PyUnicode_GET_LENGTH(a);
    const int kind = PyUnicode_KIND(a);
    return length == PyUnicode_GET_LENGTH(b) && kind == static_cast<int>(PyUnicode_KIND(b)) &&
           std::memcmp(PyUnicode_DATA(a), PyUnicode_DATA(b), static_cast<std::size_t>(length) * static_cast<std::size_t>(kind)) == 0;
}

// Python ints of any size (bools included) and floats without NaN, taken
// together: their comparisons, exact between an int and a float, are the
// interpreter's C code (no Python code runs, nothing is observed).
inline bool exact_number(PyObject* o) noexcept {
    PyTypeObject* const t = Py_TYPE(o);
    return t == &PyLong_Type || t == &PyBool_Type || (t == &PyFloat_Type && !std::isnan(PyFloat_AS_DOUBLE(o)));
}

// The nearest double to an exact number (±inf beyond the doubles' range):
// rounding keeps the order (a < b gives approximate(a) <= approximate(b)),
// so it is an order key whose ties the exact comparison settles.
inline double approximate_number(PyObject* o) noexcept {
    if (Py_TYPE(o) == &PyFloat_Type) return PyFloat_AS_DOUBLE(o);
    const double x = PyLong_AsDouble(o);
    if (x == -1.0 && PyErr_Occurred() != nullptr) {  // beyond the doubles: overflow
        PyErr_Clear();
        return _PyLong_Sign(o) < 0 ? -HUGE_VAL : HUGE_VAL;
    }
    return x;
}

// Three-way exact comparison of two exact numbers; -2 with the Python error
// set if the interpreter's comparison failed (only for want of memory).
inline int compare_exact_numbers(PyObject* a, PyObject* b) noexcept {
    if (Py_TYPE(a) == &PyFloat_Type && Py_TYPE(b) == &PyFloat_Type) {
        const double x = PyFloat_AS_DOUBLE(a), y = PyFloat_AS_DOUBLE(b);
        return (x > y) - (x < y);
    }
    const int less = PyObject_RichCompareBool(a, b, Py_LT);
    if (less != 0) return less > 0 ? -1 : -2;
    const int greater = PyObject_RichCompareBool(b, a, Py_LT);
    return greater < 0 ? -2 : greater;
}

inline int compare_bytes(PyObject* a, PyObject* b) noexcept {
    const Py_ssize_t la = PyBytes_GET_SIZE(a), lb = PyBytes_GET_SIZE(b);
    const int r = std::memcmp(PyBytes_AS_STRING(a), PyBytes_AS_STRING(b), static_cast<std::size_t>(std::min(la, lb)));
    if (r != 0) return r < 0 ? -1 : 1;
    return (la > lb) - (la < lb);
}

template <class T>
int compare_numbers(T a, T b) noexcept {
    return (a > b) - (a < b);
}

// An unsigned key whose order is the order of the values of one class, equal
// for equal values: for numbers exact; for str and bytes the first code points
// or bytes (`text_bits` bits per code point, 8 for bytes), so that equal keys
// leave the rest to a full comparison.
inline std::uint64_t integer_key(std::int64_t x) noexcept {
    return static_cast<std::uint64_t>(x) ^ (std::uint64_t{1} << 63);
}

inline std::uint64_t real_key(double x) noexcept {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x == 0.0 ? 0.0 : x);  // -0.0 == 0.0
    return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

// The widest code point kind among strings, in bits per code point of the key.
inline unsigned text_bits(int kind) noexcept {
    return kind == PyUnicode_1BYTE_KIND ? 8 : kind == PyUnicode_2BYTE_KIND ? 16 : 21;
}

inline std::uint64_t text_key(PyObject* s, unsigned bits) noexcept {
    const int kind = PyUnicode_KIND(s);
    const void* const data = PyUnicode_DATA(s);
    const Py_ssize_t length = PyUnicode_GET_LENGTH(s);
    const unsigned count = 64 / bits;
    std::uint64_t key = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t c = static_cast<Py_ssize_t>(i) < length ? PyUnicode_READ(kind, data, i) : 0;
        key = (key << bits) | c;
    }
    return key << (64 - count * bits);
}

inline std::uint64_t bytes_key(PyObject* b) noexcept {
    unsigned char prefix[8] = {};
    std::memcpy(prefix, PyBytes_AS_STRING(b), static_cast<std::size_t>(std::min<Py_ssize_t>(8, PyBytes_GET_SIZE(b))));
    std::uint64_t key = 0;
    for (const unsigned char c : prefix) key = (key << 8) | c;
    return key;
}

}  // namespace tembric::ndarray
