/*
 * Turns configured names into table indices up front; an unknown name is not rejected here but
 * becomes kUnregistered, and resolve_fixed throws only once a call finds neither index usable.
 */
#include "selection.hpp"

#include <stdexcept>

namespace tembric::core {

namespace {

template <class T>
TableIndex preference(const std::optional<std::string>& prefer) {
    const std::string_view name = prefer ? std::string_view(*prefer) : kAuto;
    if (name == kAuto || name.empty()) return kAutomatic;
    return T::find(name);
}

template <class T>
TableIndex fallback(const std::optional<std::string>& configured, std::string_view default_name) {
    return T::find(configured ? std::string_view(*configured) : default_name);
}

// Reads the raw name, not the resolved index, because preference() folds "" into kAutomatic while
// here "" must give FullDispatch.
ListSearchMode list_mode(const std::optional<std::string>& prefer) {
    if (!prefer || *prefer == kAuto || *prefer == SearchingTable::names[kBinarySearch])
        return ListSearchMode::DirectBinary;
    if (*prefer == SearchingTable::names[kLinearSearch]) return ListSearchMode::DirectLinear;
    return ListSearchMode::FullDispatch;
}

}  // namespace

Selection make_selection(const AlgoConfig& config) {
    Selection s;
    s.sorting.prefer = preference<SortingTable>(config.sorting.prefer);
    s.sorting.fallback = fallback<SortingTable>(config.sorting.fallback, kDefaultSortFallback);
    // A configured 0 is kept: no size is below it, so the automatic rule then never picks
    // insertion sort.
    s.sorting.small_threshold = config.sorting.small_threshold.value_or(kDefaultSmallThreshold);
    s.searching.prefer = preference<SearchingTable>(config.searching.prefer);
    s.searching.fallback = fallback<SearchingTable>(config.searching.fallback, kDefaultSearchFallback);
    s.searching.list_mode = list_mode(config.searching.prefer);
    return s;
}

// Callers handle kAutomatic first: as prefer it would be returned like an entry, and 0xFE lies
// past the table's end.
TableIndex resolve_fixed(TableIndex prefer, TableIndex fallback, const char* missing) {
    if (prefer != kUnregistered) return prefer;
    if (fallback != kUnregistered) return fallback;
    throw std::runtime_error(missing);
}

}  // namespace tembric::core
