// A name-to-factory map. Names are compared byte for byte (case-sensitive).
// The tables' registries (dispatcher.hpp) are built once and serve only to
// look an algorithm up by name; sorts and searches select by table index.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "../errors.hpp"

namespace tembric::core {

template <class V>
class AlgorithmRegistry {
public:
    using Factory = std::function<V()>;

    // Throws std::runtime_error "Algorithm already registered: <name>" for a name present already.
    void register_algorithm(std::string_view name, Factory factory) {
        auto [it, inserted] = factories_.try_emplace(std::string(name));
        if (!inserted) throw std::runtime_error(errors::kAlreadyRegistered + std::string(name));
        it->second = std::move(factory);
    }

    bool contains(std::string_view name) const { return factories_.find(name) != factories_.end(); }

    // Throws std::runtime_error "Algorithm not found in registry: <name>" for an unknown name.
    V create(std::string_view name) const {
        auto it = factories_.find(name);
        if (it == factories_.end()) throw std::runtime_error(errors::kNotInRegistry + std::string(name));
        return it->second();
    }

    std::size_t size() const noexcept { return factories_.size(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_map<std::string, Factory, Hash, std::equal_to<>> factories_;
};

}  // namespace tembric::core
