#include "dispatcher.hpp"

namespace tembric::core {

namespace {

// Registers every algorithm of a table under its name, in table order.
template <class V, class... Algos>
void register_all(AlgorithmRegistry<V>& registry, TypeList<Algos...>) {
    (registry.register_algorithm(Algos::name, [] { return V(Algos{}); }), ...);
}

// The selection skeleton shared by sort and search: the preference ("auto" and
// "" take the automatic choice), else the fallback when the name is not
// registered. The fallback is taken literally: a fallback of "auto" is just an
// unregistered name.
template <class V, class Automatic>
std::string resolve_name(const AlgorithmRegistry<V>& registry,
                         const std::optional<std::string>& prefer,
                         const std::optional<std::string>& fallback,
                         std::string_view default_fallback, Automatic automatic,
                         const char* missing_message) {
    std::string name = prefer.value_or(std::string(kAuto));
    if (name == kAuto || name.empty()) name = automatic();
    if (registry.contains(name)) return name;
    name = fallback.value_or(std::string(default_fallback));
    if (registry.contains(name)) return name;
    throw std::runtime_error(missing_message);
}

}  // namespace

std::string_view auto_sorting_name(const DataProfile& p, std::size_t small_threshold, bool integral) {
    if (p.size < small_threshold) return "insertionsort";
    if (p.sortedness >= kNearlySortedAbove || p.sortedness <= kNearlyReversedBelow) return "timsort";
    if (integral && p.size > kRadixMinSize) return "radixsortlsd";
    return "introsort";
}

std::string_view auto_searching_name(const DataProfile& p) {
    return p.sortedness == 1.0 ? "binarysearch" : "linearsearch";
}

Dispatcher::Dispatcher(AlgoConfig config) : config_(std::move(config)) {
    register_all(sorting_, sorting::SortingAlgorithms{});
    register_all(searching_, searching::SearchingAlgorithms{});
}

std::string Dispatcher::resolve_sorting(const DataProfile& p, bool integral) const {
    const SortingConfig& c = config_.sorting;
    return resolve_name(
        sorting_, c.prefer, c.fallback, kDefaultSortFallback,
        [&] { return std::string(auto_sorting_name(p, c.small_threshold.value_or(kDefaultSmallThreshold), integral)); },
        "Requested sorting algorithm not registered and fallback missing");
}

std::string Dispatcher::resolve_searching(const DataProfile& p) const {
    const SearchingConfig& c = config_.searching;
    return resolve_name(
        searching_, c.prefer, c.fallback, kDefaultSearchFallback,
        [&] { return std::string(auto_searching_name(p)); },
        "Requested searching algorithm not registered and fallback missing");
}

}  // namespace tembric::core
