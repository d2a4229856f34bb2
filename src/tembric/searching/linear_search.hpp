// Linear search: the first element equal to the target.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace tembric::searching {

struct LinearSearch {
    static constexpr std::string_view name = "linearsearch";

    template <class T>
    std::optional<std::size_t> search(std::span<const T> data, const T& target) const noexcept {
        for (std::size_t i = 0; i < data.size(); ++i)
            if (data[i] == target) return i;
        return std::nullopt;
    }
};

}  // namespace tembric::searching
