/*
 * Expands each algorithm TypeList into a name-to-factory registry, held in a function-local static
 * so that concurrent first calls build it once.
 */
#include "dispatcher.hpp"

namespace tembric::core {

namespace {

template <class V, class... Algos>
AlgorithmRegistry<V> registry_of(TypeList<Algos...>) {
    // A name used twice throws here and leaves the caller's static unset, so its next call builds
    // again.
    AlgorithmRegistry<V> registry;
    (registry.register_algorithm(Algos::name, [] { return V(Algos{}); }), ...);
    return registry;
}

}  // namespace

const AlgorithmRegistry<SortingAlgorithm>& sorting_registry() {
    static const auto registry = registry_of<SortingAlgorithm>(sorting::SortingAlgorithms{});
    return registry;
}

const AlgorithmRegistry<SearchingAlgorithm>& searching_registry() {
    static const auto registry = registry_of<SearchingAlgorithm>(searching::SearchingAlgorithms{});
    return registry;
}

}  // namespace tembric::core
