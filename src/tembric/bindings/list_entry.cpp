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
#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>
#include <utility>
#include <span>
#include <string>
#include <type_traits>

#include <nanobind/stl/optional.h>

#include "../core/dispatcher.hpp"
#include "bindings.hpp"
#include "list_key_sort.hpp"
#include "list_keys.hpp"
#include "list_ranks.hpp"
#include "list_records.hpp"
#include "list_search.hpp"
#include "tembric/sorting/common/buffers.hpp"

namespace tembric::bindings {

namespace {

// ---------------------------------------------------------------------------
// Records, built with the interpreter lock held. An element that can give no
// key raises the interpreter's own error (nb::python_error).

template <class Item>
Item make_record(PyObject* x);

template <>
IntItem make_record<IntItem>(PyObject* x) {
    const IntKey k = int_list_key(x);
    return {x, k.key, k.has_key};
}

// Each part rounded to the nearest binary32 (IEEE: beyond its range, infinity).
// Anything that is no complex number counts as 0 + 0j.
template <>
ComplexItem make_record<ComplexItem>(PyObject* x) {
    if (!PyComplex_Check(x)) return {x, 0.0f, 0.0f};
    return {x, static_cast<float>(PyComplex_RealAsDouble(x)), static_cast<float>(PyComplex_ImagAsDouble(x))};
}

template <>
ObjectItem make_record<ObjectItem>(PyObject* x) {
    return {x};
}

template <>
StrItem make_record<StrItem>(PyObject* x) {
    const char* utf8 = nullptr;
    std::size_t len = 0;
    if (!str_list_key(x, utf8, len)) throw nb::python_error();
    return {x, utf8, len};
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

// The size of the one block of record storage kept from one sort to the next
// (sorting::KeptBlock). Storage of this size comes from the system as fresh
// pages, each faulted in on first touch, on every call: on 1e4 int records
// (160 KB) that took twice as long as the sort itself (126 us against 4 us for
// 1e3 records). Lists whose records need more take their own storage: there
// the faults weigh less against the sort.
inline constexpr std::size_t kKeptRecordBytes = std::size_t{4} << 20;

using KeptRecordBlock = sorting::KeptBlock<kKeptRecordBytes>;

// Storage for one record per item, allocated once at its final size; short
// lists keep their records on the stack, longer ones up to kKeptRecordBytes
// in the kept block when it is free.
template <class R>
class RecordArray {
    static_assert(std::is_trivially_default_constructible_v<R> && std::is_trivially_destructible_v<R>);

public:
    explicit RecordArray(std::size_t n) : size_(n) {
        if (n <= kInline) return;
        if (n <= kKeptRecordBytes / sizeof(R)) kept_ = KeptRecordBlock::take();
        if (kept_ == nullptr) heap_.reset(new R[n]);
    }
    RecordArray(const RecordArray&) = delete;
    RecordArray& operator=(const RecordArray&) = delete;
    ~RecordArray() {
        if (kept_ != nullptr) KeptRecordBlock::give_back(kept_);
    }
    std::span<R> span() noexcept {
        R* data = kept_ != nullptr ? static_cast<R*>(kept_) : heap_ ? heap_.get() : inline_.data();
        return {data, size_};
    }

private:
    static constexpr std::size_t kInline = 256;
    std::array<R, kInline> inline_;
    std::unique_ptr<R[]> heap_;
    void* kept_ = nullptr;
    std::size_t size_;
};

// Int lists with at least this share of elements that only Python orders
// (1 in kKeylessShare) keep the lock for their sort: with one such element in
// eight, about one comparison in four asks Python, often enough that the
// turns given between Python comparisons (every 64th looks at the clock)
// come within a few microseconds of each other. Lists with fewer keep
// releasing it, so that a single big int cannot hold the lock for a whole
// native sort. A bound from that reasoning, not a measured optimum.
inline constexpr std::size_t kKeylessShare = 8;

// Whether a sort of these records asks Python for so many comparisons that it
// keeps the lock (LockKept) rather than take it back for each.
template <class Item>
bool comparisons_mostly_ask_python(std::span<const Item>) noexcept {
    return std::is_same_v<Item, ObjectItem>;
}

template <>
bool comparisons_mostly_ask_python(std::span<const IntItem> records) noexcept {
    std::size_t keyless = 0;
    for (const IntItem& r : records) keyless += r.has_key ? 0 : 1;
    return keyless * kKeylessShare >= records.size();
}

// Sorts items by records of type Item. The records are allocated at their
// final size before anything else; the interpreter lock is released for the
// sort alone. On an exception, and when the sort is interrupted, items keep
// their previous order.
template <class Item>
void sort_by_records(std::span<PyObject*> items, SortCall& call) {
    RecordArray<Item> storage(items.size());
    const std::span<Item> records = storage.span();
    for (std::size_t i = 0; i < items.size(); ++i) records[i] = make_record<Item>(items[i]);
    try {
        if (comparisons_mostly_ask_python(std::span<const Item>(records))) {
            const LockKept kept(call);
            core::dispatch_sort(records);
        } else {
            const LockReleased unlocked(call);
            core::dispatch_sort(records);
        }
    } catch (const SortInterrupted&) {
        return;  // the call raises the interrupt
    }
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = records[i].obj;
}

// Keyed records of items, in list order. False when an item needs the general
// record (an element of an int-first list that only Python can order, a text
// too long for the record); throws when an item can give no key.
bool make_keyed_records(std::span<PyObject*> items, std::span<IntKeyRecord> out) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i + kReadAhead < items.size()) read_ahead(items[i + kReadAhead]);
        const IntKey k = int_list_key(items[i]);
        if (!k.has_key) return false;
        out[i] = {k.key, i};
    }
    return true;
}

bool make_keyed_records(std::span<PyObject*> items, std::span<FloatKeyRecord> out) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i + kReadAhead < items.size()) read_ahead(items[i + kReadAhead]);
        if (!float_list_key(items[i], out[i].value)) throw nb::python_error();
        out[i].index = i;
    }
    return true;
}

bool make_keyed_records(std::span<PyObject*> items, std::span<StrKeyRecord> out) {
    if (items.size() > kStrKeyLimit) return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i + kReadAhead < items.size()) read_ahead(items[i + kReadAhead]);
        const char* utf8 = nullptr;
        std::size_t len = 0;
        if (!str_list_key(items[i], utf8, len)) throw nb::python_error();
        if (len > kStrKeyLimit) return false;
        out[i] = {utf8_prefix(utf8, len), utf8, static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(i)};
    }
    return true;
}

// Text records of a list of exact bytes objects, which compare as their
// bytes do, as texts compare by their UTF-8 bytes. False when an item is
// anything else or too long for the record.
bool make_bytes_records(std::span<PyObject*> items, std::span<StrKeyRecord> out) noexcept {
    if (items.size() > kStrKeyLimit) return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        PyObject* x = items[i];
        if (!PyBytes_CheckExact(x)) return false;
        const auto len = static_cast<std::size_t>(PyBytes_GET_SIZE(x));
        if (len > kStrKeyLimit) return false;
        const char* bytes = PyBytes_AS_STRING(x);
        out[i] = {utf8_prefix(bytes, len), bytes, static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(i)};
    }
    return true;
}

// Sorts items by keyed records of type R made by make, with the interpreter
// lock released for the sort alone. False, with items unchanged, when the
// items need the general records; on an exception items keep their previous
// order.
template <class R, class Make>
bool sort_by_keyed_records(std::span<PyObject*> items, SortCall& call, Make make) {
    RecordArray<R> storage(items.size());
    const std::span<R> records = storage.span();
    if (!make(items, records)) return false;
    bool moved = false;
    {
        const LockReleased unlocked(call);  // no comparison of these records asks Python
        moved = sort_keyed_records(records, items);
    }
    if (moved) move_items_into_order(items, records);
    return true;
}

template <class R>
bool sort_by_keyed_records(std::span<PyObject*> items, SortCall& call) {
    return sort_by_keyed_records<R>(items, call, [](std::span<PyObject*> x, std::span<R> out) {
        return make_keyed_records(x, out);
    });
}

// Sorts items whose order the interpreter computes in C by int keys of the
// same order (list_ranks.hpp), read by read: the records answer every
// relation as the items would. False, with items unchanged, when read finds
// an item it cannot key.
template <class Read>
bool sort_by_ranked_records(std::span<PyObject*> items, SortCall& call, Read read) {
    RankSource source;
    if (!read(items, source)) return false;
    RecordArray<IntKeyRecord> storage(items.size());
    const std::span<IntKeyRecord> records = storage.span();
    bool moved = false;
    {
        const LockReleased unlocked(call);  // the keys are read; no comparison asks Python
        rank_keys(source, records);
        moved = sort_keyed_records(records, items);
    }
    if (moved) move_items_into_order(items, records);
    return true;
}

// The first element decides the record kind of every element: float, str,
// complex, int (bool included), anything else, tested in this order.
void sort_items(std::span<PyObject*> items, SortCall& call) {
    PyObject* first = items.front();
    if (PyFloat_Check(first)) {
        sort_by_keyed_records<FloatKeyRecord>(items, call);
        return;
    }
    if (PyUnicode_Check(first)) {
        if (!sort_by_keyed_records<StrKeyRecord>(items, call)) sort_by_records<StrItem>(items, call);
        return;
    }
    if (PyComplex_Check(first)) return sort_by_records<ComplexItem>(items, call);
    if (PyLong_Check(first)) {
        if (!sort_by_keyed_records<IntKeyRecord>(items, call) &&
            !sort_by_ranked_records(items, call, read_wide_int_keys) &&
            !sort_by_ranked_records(items, call, read_int_float_keys))
            sort_by_records<IntItem>(items, call);
        return;
    }
    if (PyBytes_CheckExact(first) && sort_by_keyed_records<StrKeyRecord>(items, call, make_bytes_records)) return;
    if (PyTuple_CheckExact(first) && sort_by_ranked_records(items, call, read_tuple_keys)) return;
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

// ---------------------------------------------------------------------------
// sort: a new list, filled in the same pass that makes the keyed records.

// The keyed record of x at position i when reading it runs no Python code and
// raises nothing; false otherwise (the element then takes the general way,
// where it may convert, raise or need the general record).
bool plain_keyed_record(PyObject* x, std::size_t i, IntKeyRecord& out) noexcept {
    const IntKey k = int_list_key(x);
    out = {k.key, i};
    return k.has_key;
}

bool plain_keyed_record(PyObject* x, std::size_t i, FloatKeyRecord& out) noexcept {
    if (!PyFloat_Check(x) && !PyLong_Check(x)) return false;  // others convert through __index__
    if (!float_list_key(x, out.value)) {
        PyErr_Clear();
        return false;
    }
    out.index = i;
    return true;
}

bool plain_keyed_record(PyObject* x, std::size_t i, StrKeyRecord& out) noexcept {
    const char* utf8 = nullptr;
    std::size_t len = 0;
    if (!str_list_key(x, utf8, len)) {
        PyErr_Clear();
        return false;
    }
    if (len > kStrKeyLimit) return false;
    out = {utf8_prefix(utf8, len), utf8, static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(i)};
    return true;
}

// A sorted copy of data by keyed records of type R, made in one pass over the
// elements that takes a reference to each, reads its key and counts the
// adjacent pairs in order for the profile (each element is touched once
// before the sort). nullopt, having changed nothing, when an element needs
// the general way. No Python code runs before the sort, so data cannot change
// under the pass.
template <class R>
std::optional<nb::list> sorted_copy_by_keyed_records(PyListObject* data) {
    const std::size_t n = static_cast<std::size_t>(Py_SIZE(data));
    if (n > kStrKeyLimit) return std::nullopt;
    nb::list result = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!result.is_valid()) throw nb::python_error();
    RecordArray<R> storage(n);
    const std::span<R> records = storage.span();
    PyObject** items = reinterpret_cast<PyListObject*>(result.ptr())->ob_item;
    KnownOrder known;
    known.counted = true;
    // Where the pairs out of order are too many for long runs, their places
    // are let go.
    const auto most_breaks = static_cast<std::size_t>(static_cast<double>(n) / kRunMergeMinAverageRun);
    std::vector<std::uint32_t> breaks;
    breaks.reserve(most_breaks);
    bool breaks_kept = true;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kReadAhead < n) read_ahead(data->ob_item[i + kReadAhead]);
        PyObject* x = data->ob_item[i];
        if (!plain_keyed_record(x, i, records[i])) return std::nullopt;  // the slots filled go with result
        items[i] = Py_NewRef(x);
        if (i == 0) continue;
        // A pair not in order is a break wherever the keys order consistently
        // (the only keys whose breaks are used).
        const bool in_order = sorting::Relations<R>::in_order(records[i - 1], records[i]);
        known.ordered_pairs += in_order ? 1 : 0;
        if (!in_order && breaks_kept) {
            if (breaks.size() == most_breaks) breaks_kept = false;
            else breaks.push_back(static_cast<std::uint32_t>(i));
        }
    }
    known.breaks_kept = breaks_kept;
    known.breaks = breaks;
    SortCall call;
    TakenItems taken(reinterpret_cast<PyListObject*>(result.ptr()));
    bool moved = false;
    {
        const LockReleased unlocked(call);  // no comparison of these records asks Python
        moved = sort_keyed_records(records, taken.items(), known);
    }
    if (moved) move_items_into_order(taken.items(), records);
    if (taken.restore()) throw nb::value_error("list modified during sort");
    return result;
}

std::optional<nb::list> sorted_copy_by_keyed_records(nb::list data) {
    auto* list = reinterpret_cast<PyListObject*>(data.ptr());
    if (Py_SIZE(list) == 0) return std::nullopt;
    PyObject* first = list->ob_item[0];
    if (PyFloat_Check(first)) return sorted_copy_by_keyed_records<FloatKeyRecord>(list);
    if (PyUnicode_Check(first)) return sorted_copy_by_keyed_records<StrKeyRecord>(list);
    if (PyComplex_Check(first) || !PyLong_Check(first) || PyBool_Check(first)) return std::nullopt;
    return sorted_copy_by_keyed_records<IntKeyRecord>(list);
}

nb::list sort(nb::list data) {
    if (auto sorted = sorted_copy_by_keyed_records(data)) return std::move(*sorted);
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
