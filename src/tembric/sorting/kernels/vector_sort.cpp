// The choice of the kernels' instruction-set level, once per process: the
// best level the CPU runs, capped by TEMBRIC_SIMD. The kernels themselves are
// in vector_kernels.hpp, built once per level over that level's layer (the
// rows of vector_level_table.hpp).
#include "vector_sort.hpp"

#include <atomic>
#include <cctype>
#include <optional>
#include <string>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "vector_levels.hpp"

namespace tembric::sorting::vector {

namespace {

// A level: its name, and its kernels where the CPU runs them (none for
// Level::none). Indexed by the level.
struct LevelRow {
    const char* name;
    const detail::Kernels* (*kernels)() noexcept;
};

#define TEMBRIC_LEVEL_ROW(name, target) LevelRow{#name, &detail::name##_kernels},
constexpr LevelRow kLevelRows[] = {LevelRow{"none", nullptr}, TEMBRIC_VECTOR_LEVELS(TEMBRIC_LEVEL_ROW)};
#undef TEMBRIC_LEVEL_ROW
static_assert(std::size(kLevelRows) == std::size(kLevels));

const LevelRow& row(Level level) noexcept { return kLevelRows[static_cast<std::size_t>(level)]; }

// The best level at most `cap` that this CPU runs.
Level best_at_most(Level cap) noexcept {
    for (std::size_t i = std::size(kLevels); i-- > 1;)
        if (kLevels[i] <= cap && detail::kernels_at(kLevels[i]) != nullptr) return kLevels[i];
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
    return named.value_or(kTopLevel);
}

struct Active {
    std::atomic<Level> level;
    std::atomic<const detail::Kernels*> kernels;

    Active() noexcept { set(best_at_most(cap_from_environment())); }
    void set(Level l) noexcept {
        kernels.store(detail::kernels_at(l), std::memory_order_relaxed);
        level.store(l, std::memory_order_relaxed);
    }
};

Active& active() noexcept {
    static Active state;
    return state;
}

}  // namespace

const char* level_name(Level level) noexcept { return row(level).name; }

std::string unrecognised_level_setting() {
    const char* value = std::getenv(kLevelVariable);
    if (value == nullptr || *value == '\0' || level_named(value)) return {};
    return value;
}

Level best_level() noexcept { return best_at_most(kTopLevel); }

Level level() noexcept { return active().level.load(std::memory_order_relaxed); }

Level use_level(Level cap) noexcept {
    const Level l = best_at_most(cap);
    active().set(l);
    return l;
}

bool available() noexcept { return detail::kernels_in_use() != nullptr; }

const detail::Kernels* detail::kernels_in_use() noexcept {
    return active().kernels.load(std::memory_order_relaxed);
}

const detail::Kernels* detail::kernels_at(Level level) noexcept {
    const LevelRow& r = row(level);
    return r.kernels != nullptr ? r.kernels() : nullptr;
}

}  // namespace tembric::sorting::vector
