// The list entry points sort, sort_inplace and search.
//
// A sort takes the items out of the list for its whole duration, as the
// interpreter's own list sort does: the list is left empty, and the item
// array, which holds a reference to every element, belongs to the sort. The
// records borrow their objects from that array, so every element stays alive
// however other threads or the comparisons themselves change the list while
// the interpreter lock is released. At the end the items go back in their new
// order, behind whatever the list received meanwhile (another thread may have
// filled it and sorted it too), and such a change is reported as an error.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nanobind/stl/optional.h>

#include "../core/dispatcher.hpp"
#include "bindings.hpp"
#include "list_records.hpp"
#include "list_search.hpp"

namespace tembric::bindings {

namespace {

// ---------------------------------------------------------------------------
// Records, built with the interpreter lock held. An element that can give no
// key raises the interpreter's own error (nb::python_error).

// Bounds of the doubles that convert to a signed 64-bit integer exactly.
inline constexpr double kInt64Low = -0x1p63;
inline constexpr double kInt64End = 0x1p63;  // exclusive

template <class Item>
Item make_record(PyObject* x);

// A float keeps an integer key only when its value is exactly a signed 64-bit
// integer; a NaN takes the smallest key. Any other float (a fraction, an
// infinity, a value beyond the range) gets no key and is compared by the
// interpreter, which orders it exactly against integers of any size.
IntItem float_in_int_list(PyObject* x) {
    const double v = PyFloat_AS_DOUBLE(x);
    if (std::isnan(v)) return {x, kNanIntKey, true};
    if (v >= kInt64Low && v < kInt64End && std::trunc(v) == v) return {x, static_cast<std::int64_t>(v), true};
    return {x, 0, false};
}

// An int beyond 64 bits gets no key; anything neither int nor float sorts as 0.
template <>
IntItem make_record<IntItem>(PyObject* x) {
    if (PyLong_Check(x)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(x, &overflow);
        if (overflow != 0) return {x, 0, false};
        if (v == -1 && PyErr_Occurred()) throw nb::python_error();
        return {x, static_cast<std::int64_t>(v), true};
    }
    if (PyFloat_Check(x)) return float_in_int_list(x);
    return {x, 0, true};
}

// Each part rounded to the nearest binary32 (IEEE: beyond its range, infinity).
// Anything that is no complex number counts as 0 + 0j.
template <>
ComplexItem make_record<ComplexItem>(PyObject* x) {
    if (!PyComplex_Check(x)) return {x, 0.0f, 0.0f};
    return {x, static_cast<float>(PyComplex_RealAsDouble(x)), static_cast<float>(PyComplex_ImagAsDouble(x))};
}

// Anything that is no float takes the value of its conversion to a signed
// 64-bit integer; an element without one (a str, None, an int beyond 64 bits)
// raises rather than take a made-up key.
template <>
FloatItem make_record<FloatItem>(PyObject* x) {
    if (PyFloat_Check(x)) return {x, PyFloat_AS_DOUBLE(x)};
    const long long v = PyLong_AsLongLong(x);
    if (v == -1 && PyErr_Occurred()) throw nb::python_error();
    return {x, static_cast<double>(v)};
}

template <>
ObjectItem make_record<ObjectItem>(PyObject* x) {
    return {x};
}

// The string's own cached UTF-8 encoding, no copy; text that cannot be
// encoded (lone surrogates) raises. Anything else compares as the empty string.
template <>
StrItem make_record<StrItem>(PyObject* x) {
    if (!PyUnicode_Check(x)) return {x, nullptr, 0};
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(x, &size);
    if (utf8 == nullptr) throw nb::python_error();
    return {x, utf8, static_cast<std::size_t>(size)};
}

// ---------------------------------------------------------------------------
// Sorting the items of a list.

// The items of a list, taken out of it: the list stays empty, and a
// modification of it shows as an item array or an allocation of its own.
class TakenItems {
public:
    explicit TakenItems(PyListObject* list) noexcept
        : list_(list), items_(list->ob_item), size_(Py_SIZE(list)), allocated_(list->allocated) {
        list->ob_item = nullptr;
        Py_SET_SIZE(list, 0);
        list->allocated = -1;  // every operation that stores items sets it anew
    }
    TakenItems(const TakenItems&) = delete;
    TakenItems& operator=(const TakenItems&) = delete;

    // On an error path the items go back as they are.
    ~TakenItems() { restore(); }

    std::span<PyObject*> items() const noexcept { return {items_, static_cast<std::size_t>(size_)}; }

    // Puts the items back after whatever the list received meanwhile, so
    // that nothing is lost. Returns whether the list was changed while the
    // items were out.
    bool restore() noexcept {
        if (list_ == nullptr) return false;
        PyListObject* list = list_;
        list_ = nullptr;
        PyObject** interim = list->ob_item;
        const Py_ssize_t interim_size = Py_SIZE(list);
        const Py_ssize_t interim_allocated = list->allocated;
        const bool modified = interim != nullptr || interim_size != 0 || interim_allocated != -1;
        if (interim_size == 0) {
            list->ob_item = items_;
            Py_SET_SIZE(list, size_);
            list->allocated = allocated_;
            PyMem_Free(interim);
            return modified;
        }
        const Py_ssize_t total = interim_size + size_;
        if (interim_allocated >= total) {  // ours fit behind the new ones
            std::memcpy(interim + interim_size, items_, static_cast<std::size_t>(size_) * sizeof(PyObject*));
            PyMem_Free(items_);
            list->ob_item = interim;
            list->allocated = interim_allocated;
        } else {
            auto* joined = static_cast<PyObject**>(
                allocated_ >= total ? items_ : PyMem_Realloc(items_, static_cast<std::size_t>(total) * sizeof(PyObject*)));
            if (joined == nullptr) {
                // No memory to hold both: the list keeps its own items, as
                // before the sort, and what it received meanwhile is released.
                list->ob_item = items_;
                Py_SET_SIZE(list, size_);
                list->allocated = allocated_;
                for (Py_ssize_t i = interim_size; --i >= 0;) Py_DECREF(interim[i]);
                PyMem_Free(interim);
                return true;
            }
            std::memmove(joined + interim_size, joined, static_cast<std::size_t>(size_) * sizeof(PyObject*));
            std::memcpy(joined, interim, static_cast<std::size_t>(interim_size) * sizeof(PyObject*));
            PyMem_Free(interim);
            list->ob_item = joined;
            list->allocated = allocated_ >= total ? allocated_ : total;
        }
        Py_SET_SIZE(list, total);
        return true;
    }

private:
    PyListObject* list_;
    PyObject** items_;
    Py_ssize_t size_;
    Py_ssize_t allocated_;
};

// Sorts items by records of type Item. The records are allocated at their
// final size before anything else; the interpreter lock is released for the
// sort alone. On an exception, and when the sort is interrupted, items keep
// their previous order.
template <class Item>
void sort_by_records(std::span<PyObject*> items, SortCall& call) {
    std::vector<Item> records;
    records.reserve(items.size());
    for (PyObject* x : items) records.push_back(make_record<Item>(x));
    try {
        const LockReleased unlocked(call);
        core::dispatch_sort(std::span<Item>(records));
    } catch (const SortInterrupted&) {
        return;  // the call raises the interrupt
    }
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = records[i].obj;
}

// The first element decides the record kind of every element: float, str,
// complex, int (bool included), anything else, tested in this order.
void sort_items(std::span<PyObject*> items, SortCall& call) {
    PyObject* first = items.front();
    if (PyFloat_Check(first)) return sort_by_records<FloatItem>(items, call);
    if (PyUnicode_Check(first)) return sort_by_records<StrItem>(items, call);
    if (PyComplex_Check(first)) return sort_by_records<ComplexItem>(items, call);
    if (PyLong_Check(first)) return sort_by_records<IntItem>(items, call);
    sort_by_records<ObjectItem>(items, call);
}

// A list of nothing but bools (exactly bool, no subclass can exist) is sorted
// by counting its False elements. Returns false, having changed nothing, when
// an element of another type is met.
bool sort_if_all_bools(PyListObject* list) {
    const Py_ssize_t n = Py_SIZE(list);
    Py_ssize_t falses = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* x = list->ob_item[i];
        if (!PyBool_Check(x)) return false;
        falses += x == Py_False ? 1 : 0;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* old = list->ob_item[i];
        list->ob_item[i] = Py_NewRef(i < falses ? Py_False : Py_True);
        Py_DECREF(old);  // a bool: releasing it runs no code
    }
    return true;
}

// Sorts the items of list in place, ascending. An interrupt raised during the
// sort is raised from here, the items in their previous order. Raises
// ValueError when the list was changed during the sort; the list then holds
// what it received meanwhile followed by its sorted items.
void sort_list(PyListObject* list) {
    if (Py_SIZE(list) == 0 || sort_if_all_bools(list)) return;
    SortCall call;
    TakenItems taken(list);
    sort_items(taken.items(), call);
    const bool modified = taken.restore();
    call.raise_if_interrupted();
    if (modified) throw nb::value_error("list modified during sort");
}

nb::list sort(nb::list data) {
    nb::list result = nb::steal<nb::list>(PyList_GetSlice(data.ptr(), 0, PY_SSIZE_T_MAX));
    if (!result.is_valid()) throw nb::python_error();
    sort_list(reinterpret_cast<PyListObject*>(result.ptr()));
    return result;
}

void sort_inplace(nb::list data) {
    sort_list(reinterpret_cast<PyListObject*>(data.ptr()));
}

// ---------------------------------------------------------------------------
// search

template <class T, class Converted>
std::optional<std::size_t> search_converted(nb::handle data, nb::handle target, const std::optional<Converted>& key) {
    if (!key) throw_unconvertible<T>(target.ptr(), std::nullopt);
    return search_list<T>(data, T(*key));
}

// The key type comes from the first element and the target: float if either
// is one, else str if either is one, else a signed 64-bit integer.
std::optional<std::size_t> search(nb::list data, nb::handle target) {
    if (data.size() == 0) return std::nullopt;
    PyObject* first = PyList_GET_ITEM(data.ptr(), 0);
    PyObject* t = target.ptr();
    if (PyFloat_Check(first) || PyFloat_Check(t)) return search_converted<double>(data, t, as_double(t));
    if (PyUnicode_Check(first) || PyUnicode_Check(t)) return search_converted<std::string>(data, t, as_utf8(t));
    return search_converted<std::int64_t>(data, t, as_int64(t));
}

}  // namespace

void bind_list_functions(nb::module_& m) {
    m.def("sort", &sort, nb::arg("data"), "Sort a list of mixed types");
    m.def("sort_inplace", &sort_inplace, nb::arg("data"), "Sort a list in-place");
    m.def("search", &search, nb::arg("data"), nb::arg("target"), "Search for a target in a list");
}

}  // namespace tembric::bindings
