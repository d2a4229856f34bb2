#include "list_search.hpp"

#include <span>
#include <vector>

#include "../core/dispatcher.hpp"
#include "../searching/binary_search.hpp"
#include "../searching/linear_search.hpp"
#include "list_keys.hpp"

namespace tembric::bindings {

namespace {

// A failed conversion clears its error and fails. An exception that is not an
// Exception (KeyboardInterrupt, SystemExit) says nothing about the value: it
// stays pending and leaves the call.
void clear_conversion_error() {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) throw nb::python_error();
    PyErr_Clear();
}

// The key types as error messages name them.
template <class T>
constexpr const char* kKeyName = nullptr;
template <>
constexpr const char* kKeyName<double> = "a float";
template <>
constexpr const char* kKeyName<std::string> = "a UTF-8 string";
template <>
constexpr const char* kKeyName<std::int64_t> = "a 64-bit integer";

// repr(x) for an error message, cut to a bounded length; a repr that fails
// gives a placeholder.
nb::object bounded_repr(PyObject* x) {
    constexpr Py_ssize_t kMaxLength = 80;
    nb::object repr = nb::steal(PyObject_Repr(x));
    if (!repr.is_valid()) {
        clear_conversion_error();
        return nb::steal(PyUnicode_FromString("<unprintable object>"));
    }
    if (PyUnicode_GetLength(repr.ptr()) <= kMaxLength) return repr;
    nb::object head = nb::steal(PyUnicode_Substring(repr.ptr(), 0, kMaxLength - 3));
    if (!head.is_valid()) throw nb::python_error();
    return nb::steal(PyUnicode_FromFormat("%U...", head.ptr()));
}

}  // namespace

std::optional<double> as_double(PyObject* x) {
    if (PyFloat_CheckExact(x)) return PyFloat_AS_DOUBLE(x);
    const double value = PyFloat_AsDouble(x);
    if (value == -1.0 && PyErr_Occurred()) {
        clear_conversion_error();
        return std::nullopt;
    }
    return value;
}

std::optional<std::string_view> as_utf8(PyObject* x) {
    if (!PyUnicode_Check(x)) return std::nullopt;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(x, &size);
    if (utf8 == nullptr) {
        clear_conversion_error();
        return std::nullopt;
    }
    return std::string_view(utf8, static_cast<std::size_t>(size));
}

std::optional<std::int64_t> as_int64(PyObject* x) {
    std::int64_t value = 0;
    if (exact_int_value(x, value)) return value;
    if (PyLong_Check(x)) return std::nullopt;  // beyond 64 bits
    // Anything else through __index__, which returns an int or raises.
    const nb::object index = nb::steal(PyNumber_Index(x));
    if (!index.is_valid()) {
        clear_conversion_error();
        return std::nullopt;
    }
    if (exact_int_value(index.ptr(), value)) return value;
    return std::nullopt;
}

template <class T>
void throw_unconvertible(PyObject* x, std::optional<std::size_t> index) {
    const nb::object repr = bounded_repr(x);
    const nb::object what = nb::steal(index ? PyUnicode_FromFormat("data[%zu]", *index) : PyUnicode_FromString("target"));
    if (!repr.is_valid() || !what.is_valid()) throw nb::python_error();
    const nb::object message = nb::steal(PyUnicode_FromFormat(
        "search: cannot convert %U %U (%s) to %s", what.ptr(), repr.ptr(), Py_TYPE(x)->tp_name, kKeyName<T>));
    if (message.is_valid()) PyErr_SetObject(PyExc_RuntimeError, message.ptr());
    throw nb::python_error();
}

template void throw_unconvertible<double>(PyObject*, std::optional<std::size_t>);
template void throw_unconvertible<std::string>(PyObject*, std::optional<std::size_t>);
template void throw_unconvertible<std::int64_t>(PyObject*, std::optional<std::size_t>);

namespace {

// Per key type: the conversion of a probed item (a view where the type allows
// one, so the direct modes copy nothing), the view of the target, and `plain`,
// which reads the key of an item of the type's own exact class through the
// interpreter's inline accessors, running no Python code, and gives the same
// key as the conversion; it returns false for any other item.
template <class T>
struct SearchKey;

template <>
struct SearchKey<double> {
    static std::optional<double> of(PyObject* x) { return as_double(x); }
    static double view(double target) { return target; }
    static bool plain(PyObject* x, double& key) noexcept {
        if (!PyFloat_CheckExact(x)) return false;
        key = PyFloat_AS_DOUBLE(x);
        return true;
    }
};

template <>
struct SearchKey<std::string> {
    static std::optional<std::string_view> of(PyObject* x) { return as_utf8(x); }
    static std::string_view view(const std::string& target) { return target; }
    static bool plain(PyObject* x, std::string_view& key) noexcept {
        if (!PyUnicode_CheckExact(x) || !PyUnicode_IS_COMPACT_ASCII(x)) return false;
        key = std::string_view(static_cast<const char*>(PyUnicode_DATA(x)),
                               static_cast<std::size_t>(PyUnicode_GET_LENGTH(x)));
        return true;
    }
};

template <>
struct SearchKey<std::int64_t> {
    static std::optional<std::int64_t> of(PyObject* x) { return as_int64(x); }
    static std::int64_t view(std::int64_t target) { return target; }
    static bool plain(PyObject* x, std::int64_t& key) noexcept { return exact_int_value(x, key); }
};

std::size_t list_size(nb::handle list) { return static_cast<std::size_t>(PyList_GET_SIZE(list.ptr())); }

// Calls f with the key of item i (i below the list's length), read while the
// search holds a reference to the item: its conversion may run Python code that
// changes the list or drops the list's own reference. An item that does not
// convert raises (throw_unconvertible).
template <class T, class F>
decltype(auto) with_item_key(nb::handle list, std::size_t i, F&& f) {
    const nb::object item = nb::borrow(PyList_GET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i)));
    const auto key = SearchKey<T>::of(item.ptr());
    if (!key) throw_unconvertible<T>(item.ptr(), i);
    return f(*key);
}

// The probe of the direct searches: Gone when the list no longer has item i,
// else compare(key of item i, want).
template <class T, class Want, class Compare>
searching::Probe probe_item(nb::handle list, std::size_t i, const Want& want, Compare compare) {
    if (i >= list_size(list)) return searching::Probe::Gone;
    Want key;
    if (SearchKey<T>::plain(PyList_GET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i)), key)) return compare(key, want);
    return with_item_key<T>(list, i, [&](const auto& converted) { return compare(converted, want); });
}

// Fetches ahead the item that a search continuing in [lo, hi) probes next,
// while the current probe waits for its own. A hint only; the caller makes
// sure that the list still has hi items.
inline void prefetch_next(PyObject* const* slots, std::size_t lo, std::size_t hi) noexcept {
    if (hi > lo) __builtin_prefetch(slots[lo + (hi - lo) / 2]);
}

// Halving over the list's positions [0, length) as it is at the start; only
// the probed items are converted. A list that a conversion shortened below a
// later probe ends the search unfound.
template <class T>
std::optional<std::size_t> direct_binary(nb::handle list, const T& target) {
    const auto want = SearchKey<T>::view(target);
    // The bounds as the halving keeps them, for hints only: while item i is
    // read, the slots of both possible next probes are fetched.
    std::size_t lo = 0;
    std::size_t hi = list_size(list);
    return searching::binary_search_half_open(hi, [&](std::size_t i) {
        // A conversion may have shortened the list: no hint beyond its end.
        if (hi <= list_size(list)) {
            PyObject* const* slots = reinterpret_cast<PyListObject*>(list.ptr())->ob_item;
            prefetch_next(slots, lo, i);
            prefetch_next(slots, i + 1, hi);
        }
        const searching::Probe probe = probe_item<T>(list, i, want, [](const auto& key, const auto& w) {
            return searching::compare_with_target(key, w);
        });
        if (probe == searching::Probe::Below) lo = i + 1;
        else hi = i;
        return probe;
    });
}

// Scans up to the list's current end; items after the first match are never converted.
template <class T>
std::optional<std::size_t> direct_linear(nb::handle list, const T& target) {
    const auto want = SearchKey<T>::view(target);
    return searching::linear_search_by([&](std::size_t i) {
        return probe_item<T>(list, i, want, [](const auto& key, const auto& w) {
            return key == w ? searching::Probe::Equal : searching::Probe::Differs;
        });
    });
}

// Every item converted, in list order, before anything is searched.
template <class T>
std::optional<std::size_t> full_dispatch(nb::handle list, const T& target, const core::Selection& selection) {
    std::vector<T> keys;
    keys.reserve(list_size(list));
    for (std::size_t i = 0; i < list_size(list); ++i)
        with_item_key<T>(list, i, [&](const auto& key) { keys.emplace_back(key); });
    return core::Dispatcher(selection).search(std::span<const T>(keys), target);
}

}  // namespace

template <class T>
std::optional<std::size_t> search_list(nb::handle list, const T& target) {
    const core::Selection selection = core::global_selection();
    switch (selection.searching.list_mode) {
        case core::ListSearchMode::DirectBinary: return direct_binary(list, target);
        case core::ListSearchMode::DirectLinear: return direct_linear(list, target);
        case core::ListSearchMode::FullDispatch: break;
    }
    return full_dispatch(list, target, selection);
}

template std::optional<std::size_t> search_list<double>(nb::handle, const double&);
template std::optional<std::size_t> search_list<std::string>(nb::handle, const std::string&);
template std::optional<std::size_t> search_list<std::int64_t>(nb::handle, const std::int64_t&);

}  // namespace tembric::bindings
