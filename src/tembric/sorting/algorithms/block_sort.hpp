// Block sort: blocks of floor(sqrt(n)) elements, each sorted on its own by an
// unstable sort, then merged bottom-up like timsort starting from the block
// size. Inputs too small for blocks of 16 go to insertion sort. Not stable
// from 256 elements on.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "algorithm.hpp"
#include "insertion_sort.hpp"
#include "intro_sort.hpp"
#include "tembric/sorting/common/stable_merge.hpp"

namespace tembric::sorting {

struct BlockSort {
    static constexpr std::string_view name = "blocksort";
    static constexpr std::string_view type_name = "BlockSort";
    static constexpr bool is_stable = false;
    static constexpr bool integral_only = false;

    // Below this block size (n < 256) blocks would be too short to repay the
    // merge passes; insertion sort takes the whole input.
    static constexpr std::size_t kMinBlock = 16;

    template <SortElement T>
    void sort(std::span<T> a) const {
        const std::size_t n = a.size();
        if (n == 0) return;
        const auto block = static_cast<std::size_t>(std::sqrt(static_cast<double>(n)));
        if (block < kMinBlock) {
            InsertionSort{}.sort(a);
            return;
        }
        InterruptPoll poll;
        for (std::size_t i = 0; i < n; i += block) {
            sort_block(a.subspan(i, std::min(block, n - i)));
            poll(block);
        }
        merge_passes(a, block, poll);
    }

private:
    // Blocks are sorted by IntroSort, whose scans are bounded by construction.
    // The standard library's unstable sort would give the same blocks for the
    // integer types, but its scans rely on a strict weak order and may run
    // past the block when the relations contradict one another, which floats
    // (NaN), the records (Python comparisons) and numbers that another thread
    // writes during the sort can all do.
    template <class T>
    static void sort_block(std::span<T> block) {
        IntroSort{}.sort(block);
    }
};

}  // namespace tembric::sorting
