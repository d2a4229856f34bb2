// The Dispatcher: runs a sort or a search with the algorithm that a Selection
// (a configuration resolved against the algorithm tables, selection.hpp) and a
// profile of the data choose. It holds nothing but that small record, so a call
// builds one from the global selection for free.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "../errors.hpp"
#include "config.hpp"
#include "profile.hpp"
#include "registry.hpp"
#include "selection.hpp"

namespace tembric::core {

using sorting::SortingAlgorithm;
using searching::SearchingAlgorithm;

class Dispatcher {
public:
    explicit Dispatcher(const Selection& selection) noexcept : selection_(selection) {}
    explicit Dispatcher(const AlgoConfig& config) : selection_(make_selection(config)) {}

    // The entry a sort of data with profile p and integrality `integral` runs:
    // the preference (or the automatic choice for "auto" and ""), replaced by
    // the fallback when not registered. Throws std::runtime_error when the
    // fallback is not registered either.
    TableIndex sorting_index(const DataProfile& p, bool integral) const {
        const SortingSelection& s = selection_.sorting;
        if (s.prefer == kAutomatic) return automatic_sorting_index(p, s.small_threshold, integral);
        return resolve_fixed(s.prefer, s.fallback, errors::kSortingFallbackMissing);
    }
    TableIndex searching_index(const DataProfile& p) const {
        const SearchingSelection& s = selection_.searching;
        if (s.prefer == kAutomatic) return automatic_searching_index(p);
        return resolve_fixed(s.prefer, s.fallback, errors::kSearchingFallbackMissing);
    }
    std::string_view resolve_sorting(const DataProfile& p, bool integral) const {
        return SortingTable::names[sorting_index(p, integral)];
    }
    std::string_view resolve_searching(const DataProfile& p) const {
        return SearchingTable::names[searching_index(p)];
    }

    // Sorts data in place, ascending. Profiles the data on every call, whatever
    // the preference: for Python objects the profile's comparisons are observable.
    template <sorting::SortElement T>
    void sort(std::span<T> data) const {
        const DataProfile p = profile(std::span<const T>(data));
        const SortingSelection& s = selection_.sorting;
        if (s.prefer == kAutomatic) {
            sort_automatically(data, p, s.small_threshold);
        } else {
            sort_configured(data, p, resolve_fixed(s.prefer, s.fallback, errors::kSortingFallbackMissing));
        }
    }

    // The position of an element equal to target, or nullopt. Profiles the data on every call.
    template <class T>
    std::optional<std::size_t> search(std::span<const T> data, const T& target) const {
        return run_searching(searching_index(profile(data)), data, target);
    }

    const Selection& selection() const noexcept { return selection_; }

private:
    Selection selection_;
};

// Registries of both tables, every entry under its name in table order; built
// on first use and kept. Selection does not use them.
const AlgorithmRegistry<SortingAlgorithm>& sorting_registry();
const AlgorithmRegistry<SearchingAlgorithm>& searching_registry();

// Sorts data with the selection of the global configuration.
template <sorting::SortElement T>
void dispatch_sort(std::span<T> data) {
    Dispatcher(global_selection()).sort(data);
}

// Searches data with the selection of the global configuration.
template <class T>
std::optional<std::size_t> dispatch_search(std::span<const T> data, const T& target) {
    return Dispatcher(global_selection()).search(data, target);
}

}  // namespace tembric::core
