// The per-call Dispatcher: resolves which algorithm serves a call from the
// configuration and a profile of the data, creates it from a registry and runs
// it. A Dispatcher lives for one call; the global configuration is the only
// state that persists.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "../searching/algorithms.hpp"
#include "../sorting/algorithms.hpp"
#include "config.hpp"
#include "profile.hpp"
#include "registry.hpp"

namespace tembric::core {

using sorting::SortingAlgorithm;
using searching::SearchingAlgorithm;

// Defaults applied where an unset setting is read.
inline constexpr std::string_view kAuto = "auto";
inline constexpr std::string_view kDefaultSortFallback = "heapsort";
inline constexpr std::string_view kDefaultSearchFallback = "linearsearch";
inline constexpr std::size_t kDefaultSmallThreshold = 32;
// Above this many elements the automatic rule sorts integral data by LSD radix
// sort: past it the radix passes beat introsort's n log n comparisons.
inline constexpr std::size_t kRadixMinSize = 10000;
// Sortedness at or beyond these bounds counts as nearly sorted or nearly reversed.
inline constexpr double kNearlySortedAbove = 0.9;
inline constexpr double kNearlyReversedBelow = 0.1;

// The automatic sorting choice for a profile.
std::string_view auto_sorting_name(const DataProfile& p, std::size_t small_threshold, bool integral);

// The automatic searching choice: binary search only when every pair is in order.
std::string_view auto_searching_name(const DataProfile& p);

class Dispatcher {
public:
    // Keeps the configuration, then registers every algorithm of both tables.
    explicit Dispatcher(AlgoConfig config);

    // The name a sort of data with profile p and integrality `integral` resolves
    // to: the preference (or the automatic choice for "auto" and ""), replaced
    // by the fallback when not registered. Throws std::runtime_error when the
    // fallback is not registered either.
    std::string resolve_sorting(const DataProfile& p, bool integral) const;
    std::string resolve_searching(const DataProfile& p) const;

    // Sorts data in place, ascending. Profiles the data on every call.
    template <sorting::SortElement T>
    void sort(std::span<T> data) const {
        const DataProfile p = profile(std::span<const T>(data));
        const SortingAlgorithm algorithm =
            sorting_.create(resolve_sorting(p, sorting::is_integral_element<T>));
        std::visit([data](const auto& algo) { algo.sort(data); }, algorithm);
    }

    // The position of an element equal to target, or nullopt.
    template <class T>
    std::optional<std::size_t> search(std::span<const T> data, const T& target) const {
        const DataProfile p = profile(data);
        const SearchingAlgorithm algorithm = searching_.create(resolve_searching(p));
        return std::visit([&](const auto& algo) { return algo.search(data, target); }, algorithm);
    }

    const AlgorithmRegistry<SortingAlgorithm>& sorting_registry() const noexcept { return sorting_; }
    const AlgorithmRegistry<SearchingAlgorithm>& searching_registry() const noexcept { return searching_; }
    const AlgoConfig& config() const noexcept { return config_; }

private:
    AlgorithmRegistry<SortingAlgorithm> sorting_;
    AlgorithmRegistry<SearchingAlgorithm> searching_;
    AlgoConfig config_;
};

// Sorts data with a fresh Dispatcher built from a copy of the global configuration.
template <sorting::SortElement T>
void dispatch_sort(std::span<T> data) {
    Dispatcher(global_config()).sort(data);
}

// Searches data with a fresh Dispatcher built from a copy of the global configuration.
template <class T>
std::optional<std::size_t> dispatch_search(std::span<const T> data, const T& target) {
    return Dispatcher(global_config()).search(data, target);
}

}  // namespace tembric::core
