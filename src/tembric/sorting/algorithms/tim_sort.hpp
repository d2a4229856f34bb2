// TimSort, simplified and bottom-up: fixed runs of 32 elements sorted by
// insertion sort, then merged pairwise in passes of doubling width. No natural
// run detection, no run stack, no galloping. Stable.
#pragma once

#include <algorithm>
#include <cstddef>

#include "algorithm.hpp"
#include "insertion_sort.hpp"
#include "tembric/sorting/common/stable_merge.hpp"

namespace tembric::sorting {

struct TimSort {
    static constexpr std::string_view name = "timsort";
    static constexpr std::string_view type_name = "TimSort";
    static constexpr bool is_stable = true;
    static constexpr bool integral_only = false;

    // Fixed run length: insertion sort stays cheap (at most 496 moves per run)
    // and the merge passes start from well-filled runs.
    static constexpr std::size_t kRunLength = 32;

    template <SortElement T>
    void sort(std::span<T> a) const {
        const std::size_t n = a.size();
        InterruptPoll poll;
        for (std::size_t i = 0; i < n; i += kRunLength) {
            InsertionSort{}.sort(a.subspan(i, std::min(kRunLength, n - i)));
            poll(kRunLength * kRunLength / 4);  // the moves of a run of random order
        }
        merge_passes(a, kRunLength, poll);
    }
};

}  // namespace tembric::sorting
