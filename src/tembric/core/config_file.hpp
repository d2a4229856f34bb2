// Reading an AlgoConfig from a JSON file.
//
// The file holds one JSON value. Only this shape is read, everything else is
// ignored: a top-level object with an optional object "sorting" ("prefer" and
// "fallback" strings, "small_threshold" an integer number) and an optional
// object "searching" ("prefer" and "fallback" strings). A member of the wrong
// JSON type leaves its setting unset. Names are not checked here.
#pragma once

#include <string>

#include "config.hpp"

namespace tembric::core {

// Throws std::runtime_error "Could not open config file: <path>" when the file
// cannot be opened, and "JSON parse error: <reader's message>" when its text is
// not a JSON value. Text after the first complete value is not examined.
AlgoConfig load_config(const std::string& path);

}  // namespace tembric::core
