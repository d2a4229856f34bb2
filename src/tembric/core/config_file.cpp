#include "config_file.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "../errors.hpp"

namespace tembric::core {

namespace {

using nlohmann::json;

void read_string(const json& section, const char* key, std::optional<std::string>& out) {
    if (section.contains(key) && section[key].is_string()) out = section[key].get<std::string>();
}

}  // namespace

AlgoConfig load_config(const std::string& path) {
    // A directory opens as a stream on this platform but cannot be read as one.
    // A path with an embedded NUL names no file: the operating system would
    // see only the part before the NUL, which names another file.
    std::error_code ec;
    std::ifstream in;
    if (path.find('\0') == std::string::npos && !std::filesystem::is_directory(path, ec)) in.open(path);
    if (!in.is_open()) throw std::runtime_error(errors::kConfigNotOpened + path);

    json doc;
    try {
        in >> doc;  // reads one value; whatever follows it is left unread
    } catch (const json::parse_error& e) {
        throw std::runtime_error(std::string(errors::kJsonParse) + e.what());
    }

    AlgoConfig config;
    if (!doc.is_object()) return config;

    if (doc.contains("sorting") && doc["sorting"].is_object()) {
        const json& sorting = doc["sorting"];
        read_string(sorting, "prefer", config.sorting.prefer);
        read_string(sorting, "fallback", config.sorting.fallback);
        // Integers only (signed or unsigned); 32.0 or 3e1 are ignored. A negative
        // value wraps modulo 2^64, so every input then counts as small.
        if (sorting.contains("small_threshold") && sorting["small_threshold"].is_number_integer())
            config.sorting.small_threshold = sorting["small_threshold"].get<std::size_t>();
    }
    if (doc.contains("searching") && doc["searching"].is_object()) {
        const json& searching = doc["searching"];
        read_string(searching, "prefer", config.searching.prefer);
        read_string(searching, "fallback", config.searching.fallback);
    }
    return config;
}

}  // namespace tembric::core
