// Keys of list elements, and the compact keyed records that sort lists of
// numbers and strings without Python.
//
// The key of an element depends on the kind of list (its first element); the
// functions below are the one place where each kind's key is made, used both
// by the records of list_records.hpp and by the keyed records here. Exact
// int, float and str objects are read through the interpreter's inline
// accessors; subclasses and other objects take the general conversions.
//
// A keyed record holds the element's key and its position in the list, not
// the object: the sort permutes positions, and the objects are moved once at
// the end. Its relations answer exactly as those of the record it replaces
// (IntItem with a key, FloatItem, StrItem), so every algorithm takes the same
// steps on either and leaves the elements in the same places.
#pragma once

#include <nanobind/nanobind.h>  // Python.h, in the order the binding library wants

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "tembric/sorting/common/elements.hpp"

namespace tembric::bindings {

// Passes over a list's objects (or over slots that records name in random
// order) ask for the memory this many elements ahead of its use: the objects
// lie anywhere in memory, and a pass waiting for each in turn spends most of
// its time so.
inline constexpr std::size_t kReadAhead = 16;

// Asks for the memory at p ahead of a read.
[[gnu::always_inline]] inline void read_ahead(const void* p) noexcept { __builtin_prefetch(p); }

// The key a NaN float gets in an int-first list: below every other key.
inline constexpr std::int64_t kNanIntKey = std::numeric_limits<std::int64_t>::min();

// Bounds of the doubles that convert to a signed 64-bit integer exactly.
inline constexpr double kInt64Low = -0x1p63;
inline constexpr double kInt64End = 0x1p63;  // exclusive

// The key of an element of an int-first list. has_key is false when only the
// interpreter can order the element: an int beyond 64 bits, or a float that is
// not exactly a 64-bit integer (a fraction, an infinity, a value beyond the
// range). A NaN takes the smallest key; anything neither int nor float is 0.
// Sets a Python error only where the conversion raises (it cannot for int and
// float objects).
struct IntKey {
    std::int64_t key;
    bool has_key;
};

// Every element but an exact int of one digit, the common case, which
// int_list_key reads inline.
[[gnu::noinline]] inline IntKey int_list_key_general(PyObject* x) noexcept {
    if (PyLong_Check(x)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(x, &overflow);
        if (overflow != 0) return {0, false};
        return {static_cast<std::int64_t>(v), true};
    }
    if (PyFloat_Check(x)) {
        const double v = PyFloat_AS_DOUBLE(x);
        if (std::isnan(v)) return {kNanIntKey, true};
        if (v >= kInt64Low && v < kInt64End && std::trunc(v) == v) return {static_cast<std::int64_t>(v), true};
        return {0, false};
    }
    return {0, true};
}

// The value of an exact int held in the interpreter's compact form (one
// digit), read inline without a call. Interpreters before 3.12 have no such
// accessor: there every int takes the general conversion.
[[gnu::always_inline]] inline bool compact_int_value(PyObject* x, std::int64_t& value) noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    if (!Py_IS_TYPE(x, &PyLong_Type)) return false;
    const auto* v = reinterpret_cast<const PyLongObject*>(x);
    if (!PyUnstable_Long_IsCompact(v)) return false;
    value = static_cast<std::int64_t>(PyUnstable_Long_CompactValue(v));
    return true;
#else
    (void)x;
    (void)value;
    return false;
#endif
}

[[gnu::always_inline]] inline IntKey int_list_key(PyObject* x) noexcept {
    std::int64_t value = 0;
    if (compact_int_value(x, value)) return {value, true};
    return int_list_key_general(x);
}

// The value of an int or int subclass that fits a signed 64-bit integer:
// compact ones inline, others by the interpreter's digit-by-digit conversion,
// which runs no Python code for them (an int subclass's value is its own, as
// the index conversion would give it). False for every other object and for
// ints beyond 64 bits, with no error set.
[[gnu::always_inline]] inline bool exact_int_value(PyObject* x, std::int64_t& value) noexcept {
    if (compact_int_value(x, value)) return true;
    if (!PyLong_Check(x)) return false;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(x, &overflow);
    if (overflow != 0) return false;
    value = static_cast<std::int64_t>(v);
    return true;
}

// The value of an element of a float-first list: a float's own value, else its
// conversion to a signed 64-bit integer, rounded to the nearest double. Returns
// false with the interpreter's error set for an element without one (a str,
// None, an int beyond 64 bits); the conversion may run the element's __index__.
inline bool float_list_key(PyObject* x, double& value) noexcept {
    if (PyFloat_Check(x)) {
        value = PyFloat_AS_DOUBLE(x);
        return true;
    }
    const long long v = PyLong_AsLongLong(x);
    if (v == -1 && PyErr_Occurred()) return false;
    value = static_cast<double>(v);
    return true;
}

// The UTF-8 text of an element of a str-first list, as the string caches it
// (no copy; valid while the string lives). Anything that is no str is the
// empty text, with a null pointer. Returns false with the interpreter's error
// set for text that cannot be encoded (lone surrogates).
inline bool str_list_key(PyObject* x, const char*& utf8, std::size_t& len) noexcept {
    if (PyUnicode_CheckExact(x) && PyUnicode_IS_COMPACT_ASCII(x)) {
        utf8 = static_cast<const char*>(PyUnicode_DATA(x));
        len = static_cast<std::size_t>(PyUnicode_GET_LENGTH(x));
        return true;
    }
    if (!PyUnicode_Check(x)) {
        utf8 = nullptr;
        len = 0;
        return true;
    }
    Py_ssize_t size = 0;
    utf8 = PyUnicode_AsUTF8AndSize(x, &size);
    if (utf8 == nullptr) return false;
    len = static_cast<std::size_t>(size);
    return true;
}

// The first eight bytes of a UTF-8 text as a big-endian number, zero-padded:
// texts whose prefixes differ are ordered as their prefixes.
inline std::uint64_t utf8_prefix(const char* utf8, std::size_t len) noexcept {
    std::uint64_t word = 0;
    if (len >= 8) {
        std::memcpy(&word, utf8, 8);
    } else if (len != 0) {
        std::memcpy(&word, utf8, len);
    }
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

// ---------------------------------------------------------------------------
// Keyed records: the key and the element's position in the list.

// An element of an int-first list whose every element has a key.
struct IntKeyRecord {
    std::int64_t key;
    std::size_t index;
};

// An element of a float-first list.
struct FloatKeyRecord {
    double value;
    std::size_t index;
};

// An element of a str-first list: the first eight bytes of its text as a
// big-endian number, the text itself for the rest, its length and position.
struct StrKeyRecord {
    std::uint64_t prefix;
    const char* utf8;
    std::uint32_t len;
    std::uint32_t index;
};

// Lists and texts up to this size fit a StrKeyRecord; larger ones keep StrItem.
inline constexpr std::size_t kStrKeyLimit = std::numeric_limits<std::uint32_t>::max();

// Three-way comparison of the texts of two records, the code point order of
// valid UTF-8: the prefixes first; on a tie the first eight bytes are equal
// (a text shorter than eight bytes is a prefix of the other, its padding
// matching the other's zero bytes), so the rest and then the lengths decide.
// Texts at one address (one string object, as repeats often are) need no
// bytes compared.
// The eight bytes of a text that end at end (at least 8), as a big-endian
// number.
inline std::uint64_t utf8_word_before(const char* utf8, std::size_t end) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, utf8 + end - 8, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
}

// Texts of up to 16 bytes in common are told apart by the eight bytes that
// end there, without a call: those before byte 8 lie in the equal prefixes.
inline int compare_text(const StrKeyRecord& a, const StrKeyRecord& b) noexcept {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    const std::uint32_t common = a.len < b.len ? a.len : b.len;
    if (common > 8 && a.utf8 != b.utf8) {
        if (common <= 16) {
            const std::uint64_t x = utf8_word_before(a.utf8, common), y = utf8_word_before(b.utf8, common);
            if (x != y) return x < y ? -1 : 1;
        } else {
            const int c = std::memcmp(a.utf8 + 8, b.utf8 + 8, common - 8);
            if (c != 0) return c;
        }
    }
    return a.len < b.len ? -1 : (a.len > b.len ? 1 : 0);
}

inline bool equal_text(const StrKeyRecord& a, const StrKeyRecord& b) noexcept {
    if (a.prefix != b.prefix || a.len != b.len) return false;
    if (a.len <= 8 || a.utf8 == b.utf8) return true;
    if (a.len <= 16) return utf8_word_before(a.utf8, a.len) == utf8_word_before(b.utf8, a.len);
    return std::memcmp(a.utf8 + 8, b.utf8 + 8, a.len - 8) == 0;
}

}  // namespace tembric::bindings

namespace tembric::sorting {

// The relations of a list record T, each the record's one comparison
// Relations<T>::relation(a, b, op) with op the interpreter's operator (Py_LT,
// Py_LE, Py_GT, Py_EQ) and the operands in the order given: for records
// compared by Python, each relation is that Python comparison, made once;
// in_order(prev, cur) is prev <= cur.
template <class T>
struct OperatorRelations {
    static constexpr bool is_integral = false;
    using R = Relations<T>;
    // Inlined, so that each relation compiles to its own comparison.
    [[gnu::always_inline]] static bool less(const T& a, const T& b) { return R::relation(a, b, Py_LT); }
    [[gnu::always_inline]] static bool less_equal(const T& a, const T& b) { return R::relation(a, b, Py_LE); }
    [[gnu::always_inline]] static bool greater(const T& a, const T& b) { return R::relation(a, b, Py_GT); }
    [[gnu::always_inline]] static bool equal(const T& a, const T& b) { return R::relation(a, b, Py_EQ); }
    [[gnu::always_inline]] static bool in_order(const T& prev, const T& cur) {
        return R::relation(prev, cur, Py_LE);
    }
};

// x op y for keys that compare as numbers: the relations of the NumPy element
// types (IEEE for doubles: every relation with a NaN is false).
template <class K>
[[gnu::always_inline]] inline bool numeric_relation(K x, K y, int op) noexcept {
    using R = BuiltinRelations<K>;
    switch (op) {
        case Py_LT: return R::less(x, y);
        case Py_LE: return R::less_equal(x, y);
        case Py_GT: return R::greater(x, y);
        default: return R::equal(x, y);  // Py_EQ
    }
}

// a op b for the result c of a three-way comparison of a and b.
[[gnu::always_inline]] inline bool three_way_relation(int c, int op) noexcept {
    switch (op) {
        case Py_LT: return c < 0;
        case Py_LE: return c <= 0;
        case Py_GT: return c > 0;
        default: return c == 0;  // Py_EQ
    }
}

// Records ordered by one numeric member.
template <class T, auto Member>
struct MemberRelations : OperatorRelations<T> {
    [[gnu::always_inline]] static bool relation(const T& a, const T& b, int op) noexcept {
        return numeric_relation(a.*Member, b.*Member, op);
    }
};

// The relations of IntItem between two records that both have a key.
template <>
struct Relations<bindings::IntKeyRecord> : MemberRelations<bindings::IntKeyRecord, &bindings::IntKeyRecord::key> {};

// The relations of FloatItem.
template <>
struct Relations<bindings::FloatKeyRecord>
    : MemberRelations<bindings::FloatKeyRecord, &bindings::FloatKeyRecord::value> {};

// The relations of StrItem: byte-wise order of the texts. (StrItem answers a
// record compared with itself without reading the text; the text gives the
// same answers.)
template <>
struct Relations<bindings::StrKeyRecord> : OperatorRelations<bindings::StrKeyRecord> {
    using T = bindings::StrKeyRecord;
    [[gnu::always_inline]] static bool relation(const T& a, const T& b, int op) noexcept {
        return op == Py_EQ ? bindings::equal_text(a, b) : three_way_relation(bindings::compare_text(a, b), op);
    }
};

}  // namespace tembric::sorting
