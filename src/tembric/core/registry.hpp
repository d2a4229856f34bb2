// A name-to-factory map. Names are compared byte for byte (case-sensitive).
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory_resource>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tembric::core {

template <class V>
class AlgorithmRegistry {
public:
    using Factory = std::function<V()>;

    AlgorithmRegistry() { factories_.reserve(kExpectedNames); }
    // The map's nodes live in the registry's own arena, which cannot move.
    AlgorithmRegistry(const AlgorithmRegistry&) = delete;
    AlgorithmRegistry& operator=(const AlgorithmRegistry&) = delete;

    // Throws std::runtime_error "Algorithm already registered: <name>" for a name present already.
    void register_algorithm(std::string_view name, Factory factory) {
        auto [it, inserted] = factories_.try_emplace(std::pmr::string(name, &resource_));
        if (!inserted) throw std::runtime_error("Algorithm already registered: " + std::string(name));
        it->second = std::move(factory);
    }

    bool contains(std::string_view name) const { return factories_.find(name) != factories_.end(); }

    // Throws std::runtime_error "Algorithm not found in registry: <name>" for an unknown name.
    V create(std::string_view name) const {
        auto it = factories_.find(name);
        if (it == factories_.end())
            throw std::runtime_error("Algorithm not found in registry: " + std::string(name));
        return it->second();
    }

    std::size_t size() const noexcept { return factories_.size(); }

private:
    // A registry is built anew for every call, so its nodes, names and buckets
    // come from an arena inside the object rather than from the heap: building
    // one costs no allocation. The arena holds a whole table's registrations
    // with room to spare; beyond it the heap takes over.
    static constexpr std::size_t kExpectedNames = 24;
    static constexpr std::size_t kArenaBytes = 4096;

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    alignas(std::max_align_t) std::array<std::byte, kArenaBytes> arena_;
    std::pmr::monotonic_buffer_resource resource_{arena_.data(), arena_.size()};
    std::pmr::unordered_map<std::pmr::string, Factory, Hash, std::equal_to<>> factories_{&resource_};
};

}  // namespace tembric::core
