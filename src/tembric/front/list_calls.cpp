// tembric.sorted and tembric.list_sort: the interpreter's list.sort, result
// for result. Where every comparison among the elements (or their keys) is one
// the interpreter makes in C between values of one class (py_values.hpp), or
// between Python ints of any size and floats (exact, in the interpreter's own
// C code), and tuples of such values column by column, that order is unique
// up to equal elements, and a stable sort by it is list.sort's result: the
// elements are read once into numbers and texts and sorted by the library's
// index sorts (row_sorts.hpp). Anything else is handed back to the Python layer, which
// runs list.sort itself.
//
// The interpreter lock is held throughout, so no other thread sees the list
// between its states. With a key, the key is called as list.sort calls it:
// once per element, in order, with the list empty meanwhile; a list changed
// by the key raises ValueError("list modified during sort") after the sort,
// and the changes are dropped, as list.sort does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <numeric>
#include <utility>
#include <span>
#include <vector>

#include <nanobind/nanobind.h>

#include "py_values.hpp"
#include "row_sorts.hpp"
#include "tembric/sorting/common/buffers.hpp"

namespace tembric::ndarray {

namespace nb = nanobind;

namespace {

// Tuples longer than this are left to the interpreter: records are read
// column by column, and long tuples are rarely sort keys.
constexpr std::size_t kMaxColumns = 8;

// The objects are read this many places ahead of their use: a list's objects
// lie anywhere in memory (a sorted list's in no order at all), and a read
// waiting for each in turn spent half of a sort of 10^6 ints.
constexpr std::size_t kPrefetchDistance = 16;

// n elements of T, uninitialised: large ones in fresh pages offered huge
// pages (sorting::MappedBuffer).
template <class T>
using Buffer = sorting::MappedBuffer<T>;

// Elements of at most this many distinct values are ordered by counting:
// each is numbered through a hash table, and the positions are scattered by
// the numbers' order. Sorting packed words costs the same whatever the
// repeats, and wide keys (floats, texts) leave runs of one value to be checked
// by reading keys far apart; counting reads each element once and orders only
// the distinct values. The table stays in the second-level cache: data of many
// distinct values, found out after this many, cost no time measurable against
// a sort of random 1e6 ints, floats or strings.
constexpr std::size_t kCountedMaxDistinct = std::size_t{1} << 14;
// The counting table holds twice as many slots as values: probes stay short.
constexpr unsigned kCountedTableBits = 15;

// out[i]: the position of the i-th of the n elements (n >= 1) in stable order
// by less(a, b) (a strict total order on distinct values), when they hold at
// most kCountedMaxDistinct distinct values; false (out unwritten) otherwise,
// found after reading as few elements as that takes. hash_of(i) is equal for
// equal elements; same(a, b) tells equal elements apart from others of the
// same hash. Equal elements keep their input order.
template <class HashOf, class Same, class Less>
bool order_by_counting(std::size_t n, HashOf hash_of, Same same, Less less, std::int64_t* out) {
    constexpr std::size_t table_size = std::size_t{1} << kCountedTableBits;
    constexpr std::uint32_t empty = ~std::uint32_t{0};
    std::vector<std::uint64_t> table_hashes(table_size);
    std::vector<std::uint32_t> table_numbers(table_size, empty);
    std::vector<std::size_t> first;  // by number: the position of its first element
    std::vector<std::size_t> counts;
    const Buffer<std::uint16_t> numbers(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = hash_of(i);
        // Fibonacci hashing: the product's top bits mix every bit of the hash.
        std::size_t h = static_cast<std::size_t>((k * 0x9E3779B97F4A7C15u) >> (64 - kCountedTableBits));
        while (table_numbers[h] != empty && !(table_hashes[h] == k && same(first[table_numbers[h]], i)))
            h = (h + 1) & (table_size - 1);
        if (table_numbers[h] == empty) {
            if (first.size() == kCountedMaxDistinct) return false;
            table_hashes[h] = k;
            table_numbers[h] = static_cast<std::uint32_t>(first.size());
            first.push_back(i);
            counts.push_back(0);
        }
        const std::uint32_t number = table_numbers[h];
        numbers[i] = static_cast<std::uint16_t>(number);
        ++counts[number];
    }
    std::vector<std::uint32_t> by_value(first.size());
    std::iota(by_value.begin(), by_value.end(), std::uint32_t{0});
    std::sort(by_value.begin(), by_value.end(),
              [&first, &less](std::uint32_t x, std::uint32_t y) { return less(first[x], first[y]); });
    std::vector<std::size_t> next(first.size());
    std::size_t place = 0;
    for (const std::uint32_t d : by_value) {
        next[d] = place;
        place += counts[d];
    }
    for (std::size_t i = 0; i < n; ++i) out[next[numbers[i]]++] = static_cast<std::int64_t>(i);
    return true;
}

union Cell {
    std::int64_t integer;
    double real;
    PyObject* object;
};

// One position of the elements (the element itself, or one item of each tuple).
struct Column {
    ValueClass value_class = ValueClass::other;
    bool seen = false;
    PyTypeObject* numpy_type = nullptr;
    bool numpy_wide = true;
    bool python_int = false;
    bool numpy_real = false;
    int text_kind = PyUnicode_1BYTE_KIND;
    // Set when the column has just become a `number` column at this row: the
    // rows before it hold numbers, not yet their objects (Table::read puts them in).
    std::size_t refill = 0;
    // Set when an exact comparison failed (the Python error is set).
    mutable bool failed = false;
    Buffer<Cell> cells;

    // Takes o at row i; false when the column's comparisons would be Python's.
    // Python ints beyond 64 bits, or ints beside floats, make the column a
    // `number` column: its cells then hold the objects, compared exactly.
    bool admit(PyObject* o, std::size_t i) {
        if (value_class == ValueClass::number) {
            cells[i].object = o;
            return exact_number(o);
        }
        const Value v = read_value(o);
        if (v.value_class == ValueClass::other || (seen && v.value_class != value_class)) {
            const bool numbers_so_far = !seen || (value_class == ValueClass::integer && numpy_type == nullptr) ||
                                        (value_class == ValueClass::real && !numpy_real);
            if (!numbers_so_far || !exact_number(o)) return false;
            seen = true;
            value_class = ValueClass::number;
            refill = i;
            cells[i].object = o;
            return true;
        }
        if (!seen) {
            seen = true;
            value_class = v.value_class;
        }
        Cell& cell = cells[i];
        switch (v.value_class) {
            case ValueClass::integer:
                if (v.numpy_type != nullptr) {
                    if (numpy_type != nullptr && numpy_type != v.numpy_type) return false;
                    numpy_type = v.numpy_type;
                    numpy_wide = v.numpy_wide;
                } else {
                    python_int = true;
                }
                if (python_int && !numpy_wide) return false;
                cell.integer = v.integer;
                break;
            case ValueClass::real:
                numpy_real = numpy_real || Py_TYPE(o) != &PyFloat_Type;
                cell.real = v.real;
                break;
            case ValueClass::real32: cell.real = v.real; break;
            case ValueClass::text: text_kind = std::max(text_kind, static_cast<int>(PyUnicode_KIND(o))); [[fallthrough]];
            default: cell.object = o;
        }
        return true;
    }

    int compare(std::size_t a, std::size_t b) const noexcept {
        switch (value_class) {
            case ValueClass::integer: return compare_numbers(cells[a].integer, cells[b].integer);
            case ValueClass::real:
            case ValueClass::real32: return compare_numbers(cells[a].real, cells[b].real);
            case ValueClass::text: return compare_text(cells[a].object, cells[b].object);
            case ValueClass::number: {
                if (failed) return 0;
                const int c = compare_exact_numbers(cells[a].object, cells[b].object);
                if (c != -2) return c;
                failed = true;
                return 0;
            }
            default: return compare_bytes(cells[a].object, cells[b].object);
        }
    }

    // An order key of row i: exact for numbers, a prefix for texts and bytes.
    std::uint64_t key(std::size_t i) const noexcept {
        switch (value_class) {
            case ValueClass::integer: return integer_key(cells[i].integer);
            case ValueClass::real:
            case ValueClass::real32: return real_key(cells[i].real);
            case ValueClass::text: return text_key(cells[i].object, text_bits(text_kind));
            case ValueClass::number: return real_key(approximate_number(cells[i].object));
            default: return bytes_key(cells[i].object);
        }
    }
};

// The elements read as rows of columns.
class Table {
public:
    // False when some comparison among the n objects would be Python's.
    bool read(PyObject* const* objects, std::size_t n) {
        n_ = n;
        if (n == 0) return true;
        if (Py_TYPE(objects[0]) != &PyTuple_Type) {
            columns_.resize(1);
            columns_[0].cells = Buffer<Cell>(n);
            Column& column = columns_[0];
            for (std::size_t i = 0; i < n; ++i) {
                if (i + kPrefetchDistance < n) prefetch(objects[i + kPrefetchDistance]);
                if (!column.admit(objects[i], i)) return false;
                if (column.refill != 0) {
                    for (std::size_t j = 0; j < column.refill; ++j) column.cells[j].object = objects[j];
                    column.refill = 0;
                }
            }
            return true;
        }
        lengths_.resize(n);
        std::size_t width = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i + kPrefetchDistance < n) prefetch(objects[i + kPrefetchDistance]);
            if (Py_TYPE(objects[i]) != &PyTuple_Type) return false;
            const auto length = static_cast<std::size_t>(PyTuple_GET_SIZE(objects[i]));
            if (length > kMaxColumns) return false;
            lengths_[i] = static_cast<std::uint8_t>(length);
            width = std::max(width, length);
        }
        columns_.resize(width);
        for (Column& c : columns_) c.cells = Buffer<Cell>(n);
        for (std::size_t i = 0; i < n; ++i) {
            if (i + kPrefetchDistance < n)
                for (std::size_t c = 0; c < lengths_[i + kPrefetchDistance]; ++c)
                    prefetch(PyTuple_GET_ITEM(objects[i + kPrefetchDistance], c));
            for (std::size_t c = 0; c < lengths_[i]; ++c) {
                Column& column = columns_[c];
                if (!column.admit(PyTuple_GET_ITEM(objects[i], c), i)) return false;
                if (column.refill != 0) {
                    for (std::size_t j = 0; j < column.refill; ++j)
                        if (has(j, c)) column.cells[j].object = PyTuple_GET_ITEM(objects[j], c);
                    column.refill = 0;
                }
            }
        }
        return true;
    }

    // Throws the Python error of an exact comparison that failed in the sort.
    void raise_if_failed() const {
        for (const Column& c : columns_)
            if (c.failed) throw nb::python_error();
    }

    // order[i]: the row that goes to place i in the stable order, ascending or
    // (reverse) with every comparison reversed.
    void sort(std::int64_t* order, bool reverse, unsigned threads) const {
        const std::size_t n = n_;
        if (n == 0) return;
        const std::uint64_t flip = reverse ? ~std::uint64_t{0} : 0;
        std::iota(order, order + n, std::int64_t{0});
        if (columns_.empty()) return;  // nothing but empty tuples
        const Column& first = columns_[0];
        if (lengths_.empty() && first.value_class == ValueClass::text && n >= kRowRadixMinSize &&
            order_texts_by_counting(first, reverse, order))
            return;
        // Keys of the first column, with empty tuples (shorter than any other) first.
        const Buffer<std::uint64_t> keys(n);
        for (std::size_t i = 0; i < n; ++i) keys[i] = (has(i, 0) ? first.key(i) : 0) ^ flip;
        const auto key_at = [&keys](std::size_t i) { return keys[i]; };
        // Among numbers equal keys are equal values; otherwise they leave
        // the rest of the comparison to the full rows.
        const bool numbers_only = lengths_.empty() && (first.value_class == ValueClass::integer ||
                                                       first.value_class == ValueClass::real ||
                                                       first.value_class == ValueClass::real32);
        const auto compare = [&](std::uint64_t a, std::uint64_t b) {
            if (keys[a] != keys[b]) return keys[a] < keys[b] ? -1 : 1;
            if (numbers_only) return 0;
            const int c = compare_rows(a, b);
            return reverse ? -c : c;
        };
        const auto less = [&compare](std::uint64_t a, std::uint64_t b) { return compare(a, b) < 0; };
        // Data in order stays; data in strictly descending order is reversed.
        bool ascending = true, descending = true;
        for (std::size_t i = 0; i + 1 < n && (ascending || descending); ++i) {
            const int c = compare(i, i + 1);
            ascending = ascending && c <= 0;
            descending = descending && c > 0;
        }
        if (ascending) return;
        if (descending) {
            std::reverse(order, order + n);
            return;
        }
        // Runs whose positions (ascending on entry) are in order already, as
        // runs of one repeated value are, are left as they are. Their
        // positions lie far apart: the rows ahead are asked for while the
        // current ones are compared.
        const auto sort_run = [&](std::span<std::uint64_t> positions) {
            const std::size_t m = positions.size();
            bool in_order = true;
            for (std::size_t i = 0; i + 1 < m && in_order; ++i) {
                if (i + kPrefetchDistance < m) {
                    const std::size_t ahead = positions[i + kPrefetchDistance];
                    prefetch(&keys[ahead]);
                    for (const Column& c : columns_) prefetch(&c.cells[ahead]);
                }
                in_order = !less(positions[i + 1], positions[i]);
            }
            if (!in_order) std::stable_sort(positions.begin(), positions.end(), less);
        };
        if (n < kRowRadixMinSize) {
            std::stable_sort(order, order + n, less);
            return;
        }
        if (numbers_only && order_by_counting(
                                n, key_at, [](std::size_t, std::size_t) { return true; },
                                [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; }, order))
            return;
        pack_and_sort(n, key_at, order, threads, !numbers_only, sort_run);
    }

private:
    // Plain texts of few distinct values, counted: equal texts are told by
    // the interpreter's own string hash (cached in each str once computed,
    // so repeated objects are hashed once) and then by their code points.
    bool order_texts_by_counting(const Column& texts, bool reverse, std::int64_t* order) const {
        const std::size_t n = n_;
        const auto text = [&texts](std::size_t i) { return texts.cells[i].object; };
        return order_by_counting(
            n,
            [&](std::size_t i) {
                if (i + kPrefetchDistance < n) prefetch(text(i + kPrefetchDistance));
                return static_cast<std::uint64_t>(PyObject_Hash(text(i)));  // exact str: never fails
            },
            [&](std::size_t a, std::size_t b) { return equal_text(text(a), text(b)); },
            [&](std::size_t a, std::size_t b) {
                const int c = compare_text(text(a), text(b));
                return reverse ? c > 0 : c < 0;
            },
            order);
    }

    bool has(std::size_t row, std::size_t column) const noexcept {
        return lengths_.empty() || lengths_[row] > column;
    }

    // Tuple order: the first column that differs decides; a tuple that ends
    // first is the smaller.
    int compare_rows(std::size_t a, std::size_t b) const noexcept {
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            const bool in_a = has(a, c), in_b = has(b, c);
            if (!in_a || !in_b) return static_cast<int>(in_a) - static_cast<int>(in_b);
            if (const int r = columns_[c].compare(a, b); r != 0) return r;
        }
        return 0;
    }

    std::size_t n_ = 0;
    std::vector<Column> columns_;
    std::vector<std::uint8_t> lengths_;  // tuple lengths; empty for plain elements
};

unsigned threads_for_list(std::size_t n) noexcept { return sorting::engine::threads_for(n); }

// Sorts objects[0..n) in place by the sort keys keys[0..n) (the objects
// themselves without a key function); false, having changed nothing, when
// the keys' comparisons would be Python's.
bool sort_natively(PyObject** objects, PyObject* const* keys, std::size_t n, bool reverse) {
    if (n < 2) return true;
    Table table;
    if (!table.read(keys, n)) return false;
    const Buffer<std::int64_t> order(n);
    table.sort(order.data(), reverse, threads_for_list(n));
    table.raise_if_failed();
    // Gathered from a copy: independent reads, which the memory system serves
    // side by side (following the permutation's cycles in place waits for each).
    const Buffer<PyObject*> before(n);
    std::copy_n(objects, n, before.data());
    for (std::size_t i = 0; i < n; ++i) objects[i] = before[static_cast<std::size_t>(order[i])];
    return true;
}

// The list's items taken out for the time the key function runs, as list.sort
// does: the list is empty meanwhile, and what it holds when they are put back
// is dropped, its having been changed noted.
class TakenItems {
public:
    explicit TakenItems(PyListObject* list) noexcept
        : list_(list), items_(list->ob_item), size_(Py_SIZE(list)), allocated_(list->allocated) {
        Py_SET_SIZE(list, 0);
        list->ob_item = nullptr;
        list->allocated = -1;  // any change to the list sets it
    }
    TakenItems(const TakenItems&) = delete;
    TakenItems& operator=(const TakenItems&) = delete;
    ~TakenItems() { put_back(); }

    PyObject** items() const noexcept { return items_; }
    std::size_t size() const noexcept { return static_cast<std::size_t>(size_); }

    // Puts the items back; true when the list was changed meanwhile.
    bool put_back() noexcept {
        if (list_ == nullptr) return false;
        PyListObject* const list = list_;
        list_ = nullptr;
        const bool changed = list->allocated != -1;
        PyObject** const dropped = list->ob_item;
        Py_ssize_t count = Py_SIZE(list);
        Py_SET_SIZE(list, size_);
        list->ob_item = items_;
        list->allocated = allocated_;
        if (dropped != nullptr) {
            while (--count >= 0) Py_XDECREF(dropped[count]);
            PyMem_Free(dropped);
        }
        return changed;
    }

private:
    PyListObject* list_;
    PyObject** items_;
    Py_ssize_t size_;
    Py_ssize_t allocated_;
};

// Sorts the list as list.sort(key=key, reverse=reverse) would. Returns None
// when done; otherwise, with the list as it was, (keys, changed): the keys
// already computed (None without a key function), for the Python layer to
// hand to list.sort, and whether the key function changed the list.
//
// item: the index of an operator.itemgetter key of one int index, or None.
// Where every element is a tuple that has that item, the key's results are
// the tuples' items themselves, taken without the calls (which would run no
// Python code and change nothing).
nb::object sort_list(nb::handle list_object, nb::handle key, bool reverse, nb::handle item) {
    if (!PyList_Check(list_object.ptr())) throw nb::type_error("sort_list() needs a list");
    auto* const list = reinterpret_cast<PyListObject*>(list_object.ptr());
    if (!item.is_none() && !key.is_none()) {
        const Py_ssize_t index = PyLong_AsSsize_t(item.ptr());
        bool items = !(index == -1 && PyErr_Occurred());  // an index beyond any tuple: the key raises
        PyErr_Clear();
        const auto n = static_cast<std::size_t>(Py_SIZE(list));
        PyObject** const objects = list->ob_item;
        for (std::size_t i = 0; i < n && items; ++i) {
            if (i + kPrefetchDistance < n) prefetch(objects[i + kPrefetchDistance]);
            items = Py_TYPE(objects[i]) == &PyTuple_Type && index < PyTuple_GET_SIZE(objects[i]) &&
                    index >= -PyTuple_GET_SIZE(objects[i]);
        }
        if (items) {
            std::vector<PyObject*> keys(n);
            for (std::size_t i = 0; i < n; ++i) {
                const Py_ssize_t size = PyTuple_GET_SIZE(objects[i]);
                keys[i] = PyTuple_GET_ITEM(objects[i], index < 0 ? index + size : index);  // borrowed: no code runs
            }
            if (sort_natively(objects, keys.data(), n, reverse)) return nb::none();
        }
    }
    if (key.is_none()) {
        const auto n = static_cast<std::size_t>(Py_SIZE(list));
        if (sort_natively(list->ob_item, list->ob_item, n, reverse)) return nb::none();
        return nb::make_tuple(nb::none(), false);
    }
    std::vector<PyObject*> keys;
    keys.reserve(static_cast<std::size_t>(Py_SIZE(list)));
    const auto drop_keys = [&keys] {
        for (PyObject* k : keys) Py_DECREF(k);
        keys.clear();
    };
    TakenItems taken(list);
    const std::size_t n = taken.size();
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* const k = PyObject_CallOneArg(key.ptr(), taken.items()[i]);
        if (k == nullptr) {
            drop_keys();
            taken.put_back();
            throw nb::python_error();
        }
        keys.push_back(k);
    }
    const bool changed = taken.put_back();
    // The items are the list's again; nothing below runs Python code until
    // the keys are dropped.
    bool sorted = false;
    try {
        sorted = sort_natively(list->ob_item, keys.data(), n, reverse);
    } catch (...) {
        drop_keys();
        throw;
    }
    if (sorted) {
        drop_keys();
        if (changed) throw nb::value_error("list modified during sort");
        return nb::none();
    }
    PyObject* const key_list = PyList_New(static_cast<Py_ssize_t>(n));
    if (key_list == nullptr) {
        drop_keys();
        throw nb::python_error();
    }
    for (std::size_t i = 0; i < n; ++i) PyList_SET_ITEM(key_list, static_cast<Py_ssize_t>(i), keys[i]);
    keys.clear();
    return nb::make_tuple(nb::steal(key_list), changed);
}

}  // namespace

void register_list_calls(nb::module_& m) {
    m.def("sort_list", &sort_list, nb::arg("list"), nb::arg("key").none(), nb::arg("reverse"),
          nb::arg("item").none() = nb::none(),
          "Sorts list as list.sort(key=key, reverse=reverse) would, where its comparisons are made natively; "
          "otherwise leaves it as it was and returns (keys or None, whether the key changed the list).");
}

}  // namespace tembric::ndarray
