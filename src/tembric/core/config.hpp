// The configuration that steers algorithm selection, and its one global
// instance. Every setting is optional; an unset setting means the built-in
// default, which is applied when the configuration is resolved into a
// Selection (see selection.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tembric::core {

struct SortingConfig {
    std::optional<std::string> prefer;             // an algorithm name, "auto" or ""
    std::optional<std::string> fallback;           // used when prefer is not registered
    std::optional<std::size_t> small_threshold;    // shorter inputs count as small
    bool operator==(const SortingConfig&) const = default;
};

struct SearchingConfig {
    std::optional<std::string> prefer;
    std::optional<std::string> fallback;
    bool operator==(const SearchingConfig&) const = default;
};

struct AlgoConfig {
    SortingConfig sorting;
    SearchingConfig searching;
    bool operator==(const AlgoConfig&) const = default;
};

// The global configuration is guarded by a mutex so that a sort which runs
// without the interpreter lock reads a whole configuration, never one that
// another thread is half-way through replacing. Calls read its resolved form,
// global_selection() (selection.hpp), which is replaced with it.

// A copy of the configuration in force.
AlgoConfig global_config();

// Replaces the configuration as a whole: settings absent from config return to unset.
void set_global_config(AlgoConfig config);

}  // namespace tembric::core
