// Selection: from the configuration to an entry of an algorithm table.
//
// The tables (sorting/algorithms/algorithms.hpp, searching/algorithms.hpp) are the only
// list of algorithms. A configuration is resolved against them once, when it
// is set: every name becomes a table index, and a call reads a small record of
// indices (Selection) instead of names. The chosen entry runs through a switch
// over the table, so nothing is looked up by name, hashed or built per call.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "../searching/algorithms.hpp"
#include "tembric/sorting/algorithms/algorithms.hpp"
#include "tembric/sorting/engine/numeric_sort.hpp"
#include "config.hpp"
#include "profile.hpp"

namespace tembric::core {

// Entry indices into a table, and the two values a configured name may stand for besides.
using TableIndex = std::uint8_t;
inline constexpr TableIndex kAutomatic = 0xFE;     // "auto" or "": chosen from the profile
inline constexpr TableIndex kUnregistered = 0xFF;  // a name no entry carries

// The compile-time facts of one table: its names in table order, the index of
// a name or of a type, and running entry i.
template <class List>
struct Table;

template <class... Algos>
struct Table<TypeList<Algos...>> {
    static constexpr std::size_t size = sizeof...(Algos);
    static_assert(size < kAutomatic, "table indices must stay below the two markers");

    static constexpr std::array<std::string_view, size> names{Algos::name...};

    // Names are compared exactly (case-sensitive).
    static constexpr TableIndex find(std::string_view name) noexcept {
        for (std::size_t i = 0; i < size; ++i)
            if (names[i] == name) return static_cast<TableIndex>(i);
        return kUnregistered;
    }

    template <class A>
    static constexpr TableIndex index_of() noexcept {
        constexpr TableIndex i = find(A::name);
        static_assert(i != kUnregistered, "not an entry of this table");
        return i;
    }

    // f(Algo{}) for entry i (i < size), through one indirect call of a table
    // built at compile time.
    template <class F>
    static decltype(auto) visit(std::size_t i, F&& f) {
        using G = std::remove_reference_t<F>;
        using R = std::common_type_t<decltype(f(std::declval<const Algos&>()))...>;
        static constexpr R (*entries[])(G&) = {[](G& g) -> R { return g(Algos{}); }...};
        return entries[i](f);
    }
};

using SortingTable = Table<sorting::SortingAlgorithms>;
using SearchingTable = Table<searching::SearchingAlgorithms>;

// Defaults applied where an unset setting is resolved.
inline constexpr std::string_view kAuto = "auto";
inline constexpr std::string_view kDefaultSortFallback = "heapsort";
inline constexpr std::string_view kDefaultSearchFallback = "linearsearch";
inline constexpr std::size_t kDefaultSmallThreshold = 32;
// Above this many elements the automatic rule sorts integral data by LSD radix
// sort: past it the radix passes beat introsort's n log n comparisons.
inline constexpr std::size_t kAutomaticRadixAbove = 10000;
// Sortedness at or beyond these bounds counts as nearly sorted or nearly reversed.
inline constexpr double kNearlySortedAbove = 0.9;
inline constexpr double kNearlyReversedBelow = 0.1;

// How search_list treats a Python list: the direct modes search the list
// itself, converting only the items they look at; full dispatch converts the
// whole list and searches it through the Dispatcher.
enum class ListSearchMode : std::uint8_t { DirectBinary, DirectLinear, FullDispatch };

struct SortingSelection {
    TableIndex prefer = kAutomatic;    // an entry, kAutomatic or kUnregistered
    TableIndex fallback = kUnregistered;  // an entry or kUnregistered
    std::size_t small_threshold = kDefaultSmallThreshold;
};

struct SearchingSelection {
    TableIndex prefer = kAutomatic;
    TableIndex fallback = kUnregistered;
    ListSearchMode list_mode = ListSearchMode::DirectBinary;
};

// A whole configuration resolved against the tables. Trivially copyable, so
// that a call takes a consistent copy cheaply.
struct Selection {
    SortingSelection sorting;
    SearchingSelection searching;
};
static_assert(std::is_trivially_copyable_v<Selection>);

// Resolves every name of config: "auto" and "" prefer the automatic choice;
// other names (fallbacks included: a fallback of "auto" is just a name) map to
// their entry or to kUnregistered; unset settings take the defaults above.
// The searching preference also fixes the list mode: unset, "auto" and
// "binarysearch" search a list directly by halving, "linearsearch" scans it
// directly, every other value (the empty string included) is full dispatch.
Selection make_selection(const AlgoConfig& config);

// The selection of the global configuration in force (config.cpp keeps both
// under one lock, so this copy always belongs to one whole configuration).
Selection global_selection();

// ---------------------------------------------------------------------------
// The automatic rules.

inline constexpr TableIndex kInsertionSort = SortingTable::index_of<sorting::InsertionSort>();
inline constexpr TableIndex kTimSort = SortingTable::index_of<sorting::TimSort>();
inline constexpr TableIndex kIntroSort = SortingTable::index_of<sorting::IntroSort>();
inline constexpr TableIndex kRadixSortLSD = SortingTable::index_of<sorting::RadixSortLSD>();
inline constexpr TableIndex kLinearSearch = SearchingTable::index_of<searching::LinearSearch>();
inline constexpr TableIndex kBinarySearch = SearchingTable::index_of<searching::BinarySearch>();

// Insertion sort below the small threshold, timsort for nearly sorted or
// nearly reversed data, LSD radix sort for large integral data, else introsort.
constexpr TableIndex automatic_sorting_index(const DataProfile& p, std::size_t small_threshold,
                                             bool integral) noexcept {
    if (p.size < small_threshold) return kInsertionSort;
    if (p.sortedness >= kNearlySortedAbove || p.sortedness <= kNearlyReversedBelow) return kTimSort;
    if (integral && p.size > kAutomaticRadixAbove) return kRadixSortLSD;
    return kIntroSort;
}

// Binary search only when every adjacent pair is in order.
constexpr TableIndex automatic_searching_index(const DataProfile& p) noexcept {
    return p.sortedness == 1.0 ? kBinarySearch : kLinearSearch;
}

inline std::string_view auto_sorting_name(const DataProfile& p, std::size_t small_threshold, bool integral) {
    return SortingTable::names[automatic_sorting_index(p, small_threshold, integral)];
}
inline std::string_view auto_searching_name(const DataProfile& p) {
    return SearchingTable::names[automatic_searching_index(p)];
}

// Runs sorting entry i over data in place.
template <sorting::SortElement T>
void run_sorting(std::size_t i, std::span<T> data) {
    SortingTable::visit(i, [data](const auto& algo) { algo.sort(data); });
}

// Runs searching entry i.
template <class T>
std::optional<std::size_t> run_searching(std::size_t i, std::span<const T> data, const T& target) {
    return SearchingTable::visit(i, [&](const auto& algo) { return algo.search(data, target); });
}

// Runs sorting entry i over data whose profile is p: introsort, which would
// scan numbers for the uniqueness of their order, is handed what p found.
template <sorting::SortElement T>
void run_profiled(TableIndex i, std::span<T> data, const DataProfile& p) {
    if constexpr (std::is_arithmetic_v<T>) {
        if (i == kIntroSort) return sorting::IntroSort::sort_scanned(data, p.unique_order);
    }
    run_sorting(i, data);
}

// The automatic branch of a sort: runs the entry that the automatic rule names
// for profile p. This is the one place where faster exact paths for the
// automatic choice belong: whatever runs here must leave data exactly as the
// named entry would (see sorting/algorithms/algorithm.hpp). Where p tells that
// the order is unique, every correct sort leaves the same array, so the
// numeric engine sorts it, on several threads when it is large.
template <sorting::SortElement T>
void sort_automatically(std::span<T> data, const DataProfile& p, std::size_t small_threshold) {
    if constexpr (std::is_arithmetic_v<T>) {
        namespace engine = sorting::engine;
        if (p.unique_order && engine::sort_unique_order(data, p.order, engine::threads_for(p.size))) return;
    }
    run_profiled(automatic_sorting_index(p, small_threshold, sorting::is_integral_element<T>), data, p);
}

// The configured branch: runs entry `chosen`. Introsort on data of unique
// order is left to the engine on one thread (its result by the fastest means
// there), else to its own unique-order steps.
template <sorting::SortElement T>
void sort_configured(std::span<T> data, const DataProfile& p, TableIndex chosen) {
    if constexpr (std::is_arithmetic_v<T>) {
        if (chosen == kIntroSort && p.unique_order && sorting::engine::sort_unique(data, 1)) return;
    }
    run_profiled(chosen, data, p);
}

// The fixed branch: the preferred entry, else the fallback; throws
// std::runtime_error with `missing` when neither is registered.
TableIndex resolve_fixed(TableIndex prefer, TableIndex fallback, const char* missing);

}  // namespace tembric::core
