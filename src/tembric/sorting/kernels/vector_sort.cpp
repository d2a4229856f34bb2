// The choice of the kernels' instruction-set level, once per process: the
// best level the CPU runs, capped by TEMBRIC_SIMD. The kernels themselves are
// in vector_kernels.hpp, built once per level over that level's layer
// (vector_avx512.cpp, vector_avx2.cpp).
#include "vector_sort.hpp"

#include <atomic>
#include <cctype>
#include <optional>
#include <string>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "vector_levels.hpp"

namespace tembric::sorting::vector {

namespace {

const detail::Kernels* kernels_at(Level level) noexcept {
    switch (level) {
        case Level::avx512: return detail::avx512_kernels();
        case Level::avx2: return detail::avx2_kernels();
        case Level::none: return nullptr;
    }
    return nullptr;
}

// The best level at most `cap` that this CPU runs.
Level best_at_most(Level cap) noexcept {
    for (Level l : {Level::avx512, Level::avx2})
        if (l <= cap && kernels_at(l) != nullptr) return l;
    return Level::none;
}

// The level whose name the text is, in any case and with spaces around it
// allowed; none when it names no level.
std::optional<Level> level_named(const char* text) noexcept {
    const auto is_space = [](char c) { return c == ' ' || c == '\t'; };
    while (is_space(*text)) ++text;
    std::size_t length = std::strlen(text);
    while (length > 0 && is_space(text[length - 1])) --length;
    for (Level l : kLevels) {
        const char* name = level_name(l);
        if (std::strlen(name) != length) continue;
        std::size_t i = 0;
        while (i < length && std::tolower(static_cast<unsigned char>(text[i])) == name[i]) ++i;
        if (i == length) return l;
    }
    return std::nullopt;
}

// The cap that TEMBRIC_SIMD names; no cap when unset or not a level's name.
Level cap_from_environment() noexcept {
    const char* value = std::getenv(kLevelVariable);
    const std::optional<Level> named = value != nullptr ? level_named(value) : std::nullopt;
    return named.value_or(Level::avx512);
}

struct Active {
    std::atomic<Level> level;
    std::atomic<const detail::Kernels*> kernels;

    Active() noexcept { set(best_at_most(cap_from_environment())); }
    void set(Level l) noexcept {
        kernels.store(kernels_at(l), std::memory_order_relaxed);
        level.store(l, std::memory_order_relaxed);
    }
};

Active& active() noexcept {
    static Active state;
    return state;
}

template <class T>
const detail::KernelsOf<T>& of(const detail::Kernels& k) noexcept {
    if constexpr (std::is_same_v<T, std::int32_t>) return k.i32;
    else if constexpr (std::is_same_v<T, std::uint32_t>) return k.u32;
    else if constexpr (std::is_same_v<T, std::int64_t>) return k.i64;
    else if constexpr (std::is_same_v<T, std::uint64_t>) return k.u64;
    else if constexpr (std::is_same_v<T, float>) return k.f32;
    else return k.f64;
}

// The kernels of T in use, or nullptr without a level.
template <class T>
const detail::KernelsOf<T>* in_use() noexcept {
    const detail::Kernels* k = active().kernels.load(std::memory_order_relaxed);
    return k != nullptr ? &of<T>(*k) : nullptr;
}

}  // namespace

const char* level_name(Level level) noexcept {
    switch (level) {
        case Level::avx512: return "avx512";
        case Level::avx2: return "avx2";
        case Level::none: return "none";
    }
    return "none";
}

std::string unrecognised_level_setting() {
    const char* value = std::getenv(kLevelVariable);
    if (value == nullptr || *value == '\0' || level_named(value)) return {};
    return value;
}

Level best_level() noexcept { return best_at_most(Level::avx512); }

Level level() noexcept { return active().level.load(std::memory_order_relaxed); }

Level use_level(Level cap) noexcept {
    const Level l = best_at_most(cap);
    active().set(l);
    return l;
}

bool available() noexcept { return active().kernels.load(std::memory_order_relaxed) != nullptr; }

// Without a level the entry points do nothing (callers check available()).
#define TEMBRIC_VECTOR_ENTRY(T)                                                  \
    void sort(std::span<T> a) noexcept {                                         \
        if (const auto* k = in_use<T>()) k->sort(a.data(), a.size());            \
    }                                                                            \
    std::size_t split(std::span<T> a) noexcept {                                 \
        const auto* k = in_use<T>();                                             \
        return k != nullptr ? k->split(a.data(), a.size()) : 0;                  \
    }                                                                            \
    OrderScan scan_order(std::span<const T> a) noexcept {                        \
        const auto* k = in_use<T>();                                             \
        return k != nullptr ? k->scan_order(a.data(), a.size()) : OrderScan{};   \
    }

TEMBRIC_VECTOR_ENTRY(std::int32_t)
TEMBRIC_VECTOR_ENTRY(std::uint32_t)
TEMBRIC_VECTOR_ENTRY(std::int64_t)
TEMBRIC_VECTOR_ENTRY(std::uint64_t)
TEMBRIC_VECTOR_ENTRY(float)
TEMBRIC_VECTOR_ENTRY(double)
#undef TEMBRIC_VECTOR_ENTRY

}  // namespace tembric::sorting::vector
