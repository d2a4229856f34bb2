// Element records of the list sorts: one record per list element, carrying the
// element's object handle and a key that compares without Python, and their
// relations for the sorting family.
//
// `obj` is borrowed: the list entry points keep a reference to every element
// for the whole sort (see list_entry.cpp), so a record never owns one. Only
// ObjectItem and IntItem records without a key ask the interpreter; every
// other comparison runs on plain numbers or bytes, without the interpreter lock.
#pragma once

#include <nanobind/nanobind.h>  // Python.h, in the order the binding library wants

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "../sorting/elements.hpp"
#include "list_keys.hpp"

namespace tembric::bindings {

// The key of an int-first list element that Python alone can order.
struct IntItem {
    PyObject* obj;
    std::int64_t key;
    bool has_key;  // false: compared through Python
};

struct ComplexItem {
    PyObject* obj;
    float re;
    float im;
};

struct FloatItem {
    PyObject* obj;
    double value;
};

struct ObjectItem {
    PyObject* obj;
};

struct StrItem {
    PyObject* obj;
    const char* utf8;  // the string's own cached UTF-8 buffer; null when obj is no str
    std::size_t len;   // bytes at utf8
};

// Holds the interpreter lock for one comparison, whether or not the calling
// thread held it already (the list sorts release it around the sort).
class ComparisonLock {
public:
    ComparisonLock() noexcept : state_(PyGILState_Ensure()) {}
    ~ComparisonLock() { PyGILState_Release(state_); }
    ComparisonLock(const ComparisonLock&) = delete;
    ComparisonLock& operator=(const ComparisonLock&) = delete;

private:
    PyGILState_STATE state_;
};

// One Python rich comparison; the caller holds the interpreter lock. A
// comparison that raises counts as false and its error is cleared, so no
// exception outlives the sort.
inline bool rich_compare_locked(PyObject* a, PyObject* b, int op) noexcept {
    const int result = PyObject_RichCompareBool(a, b, op);
    if (result < 0) PyErr_Clear();
    return result == 1;
}

// One Python rich comparison under the lock taken for it alone.
inline bool python_compare(PyObject* a, PyObject* b, int op) noexcept {
    const ComparisonLock lock;
    return rich_compare_locked(a, b, op);
}

// Three-way comparison of UTF-8 texts by unsigned bytes, a proper prefix
// first: the code point order of valid UTF-8, which is Python's str order.
inline int compare_utf8(const StrItem& a, const StrItem& b) noexcept {
    const std::size_t common = a.len < b.len ? a.len : b.len;
    if (common != 0) {  // a null pointer (non-str element) never reaches memcmp
        const int c = std::memcmp(a.utf8, b.utf8, common);
        if (c != 0) return c;
    }
    return a.len < b.len ? -1 : (a.len > b.len ? 1 : 0);
}

}  // namespace tembric::bindings

namespace tembric::sorting {

// Keys compare as signed integers when both records have one; otherwise the
// interpreter decides, which orders big integers and non-integral floats
// exactly against everything numeric. A NaN float holds the smallest key; the
// interpreter would call it neither smaller nor greater than a keyless
// element, so against one it is still ranked below, as its key says.
template <>
struct Relations<bindings::IntItem> {
    using T = bindings::IntItem;
    static constexpr bool is_integral = false;

    static bool less(const T& a, const T& b) noexcept {
        return a.has_key && b.has_key ? a.key < b.key : keyless(a, b, Py_LT);
    }
    static bool less_equal(const T& a, const T& b) noexcept {
        return a.has_key && b.has_key ? a.key <= b.key : keyless(a, b, Py_LE);
    }
    static bool greater(const T& a, const T& b) noexcept {
        return a.has_key && b.has_key ? a.key > b.key : keyless(a, b, Py_GT);
    }
    static bool equal(const T& a, const T& b) noexcept {
        return a.has_key && b.has_key ? a.key == b.key : keyless(a, b, Py_EQ);
    }
    static bool in_order(const T& prev, const T& cur) noexcept { return less_equal(prev, cur); }

private:
    // At most one side is a NaN here: NaN records always have a key.
    static bool keyless(const T& a, const T& b, int op) noexcept {
        const bindings::ComparisonLock lock;
        const bool nan_a = is_nan_float(a);
        const bool nan_b = is_nan_float(b);
        if (nan_a || nan_b) {
            switch (op) {
                case Py_LT: case Py_LE: return nan_a;
                case Py_GT: return nan_b;
                default: return false;  // Py_EQ
            }
        }
        return bindings::rich_compare_locked(a.obj, b.obj, op);
    }
    // Called with the interpreter lock held.
    static bool is_nan_float(const T& x) noexcept {
        return x.has_key && x.key == bindings::kNanIntKey && PyFloat_Check(x.obj) &&
               std::isnan(PyFloat_AS_DOUBLE(x.obj));
    }
};

// Ordered by the Morton key of the two parts; equal when both parts are equal
// as floats (so -0.0 equals +0.0 although its key is smaller).
template <>
struct Relations<bindings::ComplexItem> {
    using T = bindings::ComplexItem;
    static constexpr bool is_integral = false;
    static std::uint64_t key(const T& x) noexcept { return morton_key(x.re, x.im); }
    static bool less(const T& a, const T& b) noexcept { return key(a) < key(b); }
    static bool less_equal(const T& a, const T& b) noexcept { return !(key(b) < key(a)); }
    static bool greater(const T& a, const T& b) noexcept { return key(b) < key(a); }
    static bool equal(const T& a, const T& b) noexcept { return a.re == b.re && a.im == b.im; }
    static bool in_order(const T& prev, const T& cur) noexcept { return !less(cur, prev); }
};

// IEEE comparisons of the values: every relation with a NaN is false.
template <>
struct Relations<bindings::FloatItem> {
    using T = bindings::FloatItem;
    static constexpr bool is_integral = false;
    static bool less(const T& a, const T& b) noexcept { return a.value < b.value; }
    static bool less_equal(const T& a, const T& b) noexcept { return a.value <= b.value; }
    static bool greater(const T& a, const T& b) noexcept { return a.value > b.value; }
    static bool equal(const T& a, const T& b) noexcept { return a.value == b.value; }
    static bool in_order(const T& prev, const T& cur) noexcept { return cur.value >= prev.value; }
};

// Every relation is the interpreter's own comparison.
template <>
struct Relations<bindings::ObjectItem> {
    using T = bindings::ObjectItem;
    static constexpr bool is_integral = false;
    static bool less(const T& a, const T& b) noexcept { return bindings::python_compare(a.obj, b.obj, Py_LT); }
    static bool less_equal(const T& a, const T& b) noexcept {
        return bindings::python_compare(a.obj, b.obj, Py_LE);
    }
    static bool greater(const T& a, const T& b) noexcept { return bindings::python_compare(a.obj, b.obj, Py_GT); }
    static bool equal(const T& a, const T& b) noexcept { return bindings::python_compare(a.obj, b.obj, Py_EQ); }
    static bool in_order(const T& prev, const T& cur) noexcept { return less_equal(prev, cur); }
};

// Byte-wise order of the UTF-8 texts; a record always equals itself.
template <>
struct Relations<bindings::StrItem> {
    using T = bindings::StrItem;
    static constexpr bool is_integral = false;
    static bool less(const T& a, const T& b) noexcept {
        return a.obj != b.obj && bindings::compare_utf8(a, b) < 0;
    }
    static bool less_equal(const T& a, const T& b) noexcept {
        return a.obj == b.obj || bindings::compare_utf8(a, b) <= 0;
    }
    static bool greater(const T& a, const T& b) noexcept {
        return a.obj != b.obj && bindings::compare_utf8(a, b) > 0;
    }
    static bool equal(const T& a, const T& b) noexcept {
        return a.obj == b.obj ||
               (a.len == b.len && (a.len == 0 || std::memcmp(a.utf8, b.utf8, a.len) == 0));
    }
    static bool in_order(const T& prev, const T& cur) noexcept { return less_equal(prev, cur); }
};

}  // namespace tembric::sorting
