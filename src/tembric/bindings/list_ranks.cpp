// Int keys by rank for elements the interpreter orders in C (list_ranks.hpp).
#include "list_ranks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "list_key_sort.hpp"

namespace tembric::bindings {

namespace {

// The kind of item a tuple position holds. Ints and floats of one position
// could be compared, but their keys are not made to meet: such tuples take
// the interpreter's comparison.
enum class ItemKind : std::uint8_t { None, Int, Float, Text, Bytes };

// Eight bytes whose unsigned order is the order of the number.
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

std::uint64_t int_order_bits(std::int64_t v) noexcept { return static_cast<std::uint64_t>(v) ^ kSignBit; }

// Both zeros compare equal, so both take the bits of +0.0. No NaN comes here.
std::uint64_t float_order_bits(double v) noexcept {
    if (v == 0.0) v = 0.0;
    const auto bits = std::bit_cast<std::uint64_t>(v);
    return (bits & kSignBit) != 0 ? ~bits : bits | kSignBit;
}

StrKeyRecord number_key(std::uint64_t order_bits, std::size_t i) noexcept {
    return {order_bits, nullptr, 8, static_cast<std::uint32_t>(i)};
}

StrKeyRecord text_key(const char* bytes, std::size_t len, std::size_t i) noexcept {
    return {utf8_prefix(bytes, len), bytes, static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(i)};
}

// The key of one tuple item and its kind; ItemKind::None for an item whose
// comparison the interpreter may hand to Python code, may raise, or whose
// key is not made here (an int beyond 64 bits, a NaN, a text that cannot be
// encoded, a nested tuple).
ItemKind item_key(PyObject* x, std::size_t i, StrKeyRecord& out) noexcept {
    if (Py_IS_TYPE(x, &PyLong_Type) || PyBool_Check(x)) {
        std::int64_t v = 0;
        if (!exact_int_value(x, v)) return ItemKind::None;
        out = number_key(int_order_bits(v), i);
        return ItemKind::Int;
    }
    if (PyFloat_CheckExact(x)) {
        const double v = PyFloat_AS_DOUBLE(x);
        if (std::isnan(v)) return ItemKind::None;
        out = number_key(float_order_bits(v), i);
        return ItemKind::Float;
    }
    if (PyUnicode_CheckExact(x)) {
        const char* utf8 = nullptr;
        std::size_t len = 0;
        if (!str_list_key(x, utf8, len)) {
            PyErr_Clear();
            return ItemKind::None;
        }
        if (len > kStrKeyLimit) return ItemKind::None;
        out = text_key(utf8, len, i);
        return ItemKind::Text;
    }
    if (PyBytes_CheckExact(x)) {
        const auto len = static_cast<std::size_t>(PyBytes_GET_SIZE(x));
        if (len > kStrKeyLimit) return ItemKind::None;
        out = text_key(PyBytes_AS_STRING(x), len, i);
        return ItemKind::Bytes;
    }
    return ItemKind::None;
}

// Sorts the keys of a column by their texts (prefixes, then the rest).
void sort_column(std::span<StrKeyRecord> keys) {
    detail::sort_by_prefix(keys.data(), keys.size());
    detail::order_ties(keys);
}

// Writes the rank of every key of the sorted column into rank[index], from
// first on (equal keys one rank); returns one past the greatest rank.
std::uint64_t dense_ranks(std::span<const StrKeyRecord> sorted, std::uint64_t first, std::vector<std::uint64_t>& rank) {
    std::uint64_t r = first;
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        if (k != 0 && !equal_text(sorted[k - 1], sorted[k])) ++r;
        rank[sorted[k].index] = r;
    }
    return sorted.empty() ? first : r + 1;
}

// The int value of an exact int within 128 bits of sign and magnitude below
// 2^64. False, with no error set, for larger ones.
bool wide_int_value(PyObject* x, __int128& value) noexcept {
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(x, &overflow);
    if (overflow == 0) {
        value = v;
        return true;
    }
    PyObject* magnitude = overflow > 0 ? Py_NewRef(x) : PyNumber_Negative(x);
    if (magnitude == nullptr) {
        PyErr_Clear();
        return false;
    }
    const unsigned long long m = PyLong_AsUnsignedLongLong(magnitude);
    Py_DECREF(magnitude);
    if (m == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    value = overflow > 0 ? static_cast<__int128>(m) : -static_cast<__int128>(m);
    return true;
}

// Floats of an int-first list whose floor is a signed 64-bit integer; others
// take the interpreter's comparisons.
constexpr double kFloorLow = -0x1p63;
constexpr double kFloorEnd = 0x1p63;  // exclusive

}  // namespace

bool read_int_float_keys(std::span<PyObject* const> items, RankSource& out) {
    const std::size_t n = items.size();
    if (n > kMaxRankedTuples) return false;
    out.size = n;
    out.offsets_are_keys = false;
    out.columns.assign(2, RankColumn{});
    std::vector<StrKeyRecord>& whole = out.columns[0].keys;
    std::vector<StrKeyRecord>& fraction = out.columns[1].keys;
    whole.resize(n);
    fraction.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* x = items[i];
        // Within one floor, the whole numbers (all equal) come first, then
        // the others by their own value: d - floor would round to 1.0 for a
        // tiny negative d and tie it with its neighbours.
        std::int64_t v = 0;
        double f = -std::numeric_limits<double>::infinity();
        if (Py_IS_TYPE(x, &PyLong_Type) || PyBool_Check(x)) {
            if (!exact_int_value(x, v)) return false;
        } else if (PyFloat_CheckExact(x)) {
            const double d = PyFloat_AS_DOUBLE(x);
            const double floor = std::floor(d);
            if (!(floor >= kFloorLow && floor < kFloorEnd)) return false;  // NaN and infinities too
            v = static_cast<std::int64_t>(floor);
            if (d != floor) f = d;
        } else {
            return false;
        }
        whole[i] = number_key(int_order_bits(v), i);
        fraction[i] = number_key(float_order_bits(f), i);
    }
    return true;
}

bool read_tuple_keys(std::span<PyObject* const> items, RankSource& out) {
    const std::size_t n = items.size();
    if (n > kMaxRankedTuples) return false;
    std::size_t width = 0;
    for (PyObject* x : items) {
        if (!PyTuple_CheckExact(x)) return false;
        width = std::max(width, static_cast<std::size_t>(PyTuple_GET_SIZE(x)));
    }
    if (width > kMaxRankedTupleLength) return false;
    out.size = n;
    out.offsets_are_keys = false;
    out.columns.assign(width, RankColumn{});
    for (RankColumn& column : out.columns) column.keys.reserve(n);
    std::vector<ItemKind> kinds(width, ItemKind::None);
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* t = items[i];
        const auto len = static_cast<std::size_t>(PyTuple_GET_SIZE(t));
        for (std::size_t j = 0; j < len; ++j) {
            StrKeyRecord key;
            const ItemKind kind = item_key(PyTuple_GET_ITEM(t, j), i, key);
            if (kind == ItemKind::None || (kinds[j] != ItemKind::None && kinds[j] != kind)) return false;
            kinds[j] = kind;
            out.columns[j].keys.push_back(key);
        }
    }
    return true;
}

bool read_wide_int_keys(std::span<PyObject* const> items, RankSource& out) {
    const std::size_t n = items.size();
    if (n > kStrKeyLimit) return false;
    std::vector<__int128> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* x = items[i];
        if (!Py_IS_TYPE(x, &PyLong_Type) && !PyBool_Check(x)) return false;
        if (!wide_int_value(x, values[i])) return false;
    }
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const auto span = static_cast<unsigned __int128>(*hi - *lo);
    if (span >> 64 != 0) return false;
    out.size = n;
    out.offsets_are_keys = span >> 63 == 0;
    out.columns.assign(1, RankColumn{});
    std::vector<StrKeyRecord>& keys = out.columns[0].keys;
    keys.resize(n);
    const __int128 low = *lo;
    for (std::size_t i = 0; i < n; ++i) keys[i] = number_key(static_cast<std::uint64_t>(values[i] - low), i);
    return true;
}

void rank_keys(RankSource& source, std::span<IntKeyRecord> out) {
    const std::size_t n = source.size;
    if (source.offsets_are_keys) {
        // Offsets below 2^63 are keys as they are.
        for (const StrKeyRecord& k : source.columns[0].keys)
            out[k.index] = {static_cast<std::int64_t>(k.prefix), k.index};
        return;
    }
    // Tuples compare position by position; a tuple that ends where another
    // goes on is the smaller. So each position's rank (0 for a tuple without
    // it, 1 on for the items, in their order) is a digit of the key, the first
    // position the most significant. Where the digits would carry the key
    // beyond 63 bits, the key so far is replaced by its rank among the keys
    // so far, below n.
    constexpr std::uint64_t kKeyBound = std::uint64_t{1} << 63;
    std::vector<std::uint64_t> key(n, 0), digit(n, 0);
    std::uint64_t bound = 1;  // every key so far is below it
    std::vector<StrKeyRecord> rekey;
    for (RankColumn& column : source.columns) {
        std::fill(digit.begin(), digit.end(), 0);
        sort_column(column.keys);
        const std::uint64_t base = dense_ranks(column.keys, 1, digit);
        std::vector<StrKeyRecord>().swap(column.keys);
        if (bound > (kKeyBound - 1) / base) {
            rekey.resize(n);
            for (std::size_t i = 0; i < n; ++i) rekey[i] = number_key(key[i], i);
            sort_column(rekey);
            bound = dense_ranks(rekey, 0, key);
        }
        for (std::size_t i = 0; i < n; ++i) key[i] = key[i] * base + digit[i];
        bound *= base;
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = {static_cast<std::int64_t>(key[i]), i};
}

}  // namespace tembric::bindings
