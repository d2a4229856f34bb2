// Linear search: the first element equal to the target.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "probe.hpp"

namespace tembric::searching {

// Probes positions 0, 1, 2, ... until one is Equal (its index) or Gone (not
// found). Positions after the first match are never probed.
template <class ProbeAt>
std::optional<std::size_t> linear_search_by(ProbeAt&& probe_at) {
    for (std::size_t i = 0;; ++i) {
        switch (probe_at(i)) {
            case Probe::Equal: return i;
            case Probe::Gone: return std::nullopt;
            default: break;
        }
    }
}

struct LinearSearch {
    static constexpr std::string_view name = "linearsearch";

    template <class T>
    std::optional<std::size_t> search(std::span<const T> data, const T& target) const noexcept {
        return linear_search_by([&](std::size_t i) {
            if (i >= data.size()) return Probe::Gone;
            return data[i] == target ? Probe::Equal : Probe::Differs;
        });
    }
};

}  // namespace tembric::searching
