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

// Throws std::runtime_error "Could not open config file: <path>" when path does
// not name a regular file (after symlinks) that can be opened for reading:
// directories, FIFOs and devices are refused without being read or waited
// on. Throws "JSON parse error: <reader's message>" when the text is not a
// JSON value, with every byte of the message that is not valid UTF-8 written
// as \xNN. Text after the first complete value is not examined.
AlgoConfig load_config(const std::string& path);

}  // namespace tembric::core
