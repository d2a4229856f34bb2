// Every error text of the library, written once. The algorithms, the registry,
// the selection and the configuration reader throw with these; tests compare
// against them.
#pragma once

namespace tembric::errors {

// std::runtime_error, followed by the algorithm name.
inline constexpr const char* kAlreadyRegistered = "Algorithm already registered: ";
inline constexpr const char* kNotInRegistry = "Algorithm not found in registry: ";

// std::runtime_error: neither the resolved name nor the fallback is registered.
inline constexpr const char* kSortingFallbackMissing =
    "Requested sorting algorithm not registered and fallback missing";
inline constexpr const char* kSearchingFallbackMissing =
    "Requested searching algorithm not registered and fallback missing";

// std::runtime_error from the configuration file reader, followed by the path
// or by the JSON reader's own message.
inline constexpr const char* kConfigNotOpened = "Could not open config file: ";
inline constexpr const char* kJsonParse = "JSON parse error: ";

// std::invalid_argument, after the algorithm's class name ("CountingSort").
inline constexpr const char* kIntegralRequired = " requires an integral type";

// std::invalid_argument from bitonic sort.
inline constexpr const char* kPowerOfTwoRequired = "Bitonic sort requires array size to be a power of 2";

}  // namespace tembric::errors
