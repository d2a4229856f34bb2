// Shell sort over a fixed table of gaps: in place, no allocation, not stable.
#pragma once

#include <array>

#include "algorithm.hpp"

namespace tembric::sorting {

// Ascending gaps: Ciura's sequence up to 701, then each about 2.25 times the
// one before. A sequence longer than the last gap starts with it.
inline constexpr std::array<std::size_t, 25> shell_gaps{
    1,       4,        10,       23,       57,        132,       301,       701,       1577,
    3548,    7983,     17961,    40412,    90927,     204585,    460316,    1035711,   2330350,
    5243287, 11797395, 26544138, 59724310, 134379697, 302354318, 680297215};

// Index in shell_gaps of the first gap of a sort of n >= 2 elements: the
// largest gap smaller than n (gap 1 at least).
constexpr std::size_t shell_first_gap_index(std::size_t n) noexcept {
    std::size_t index = shell_gaps.size() - 1;
    while (index > 0 && shell_gaps[index] >= n) --index;
    return index;
}

struct ShellSort {
    static constexpr std::string_view name = "shellsort";
    static constexpr std::string_view type_name = "ShellSort";
    static constexpr bool is_stable = false;
    static constexpr bool integral_only = false;

    // One gapped insertion sort per gap, from the first gap down to 1; an
    // element moves back past larger ones (less, the moving element as left
    // operand). Gaps above 1 carry elements past equal ones, hence unstable.
    // Every loop is bounded by n whatever the relations answer. Interrupts
    // are looked for after each insertion, once the element is in its place.
    template <SortElement T>
    void sort(std::span<T> a) const {
        using R = Relations<T>;
        const std::size_t n = a.size();
        if (n <= 1) return;
        InterruptPoll poll;
        for (std::size_t index = shell_first_gap_index(n) + 1; index-- > 0;) {
            const std::size_t gap = shell_gaps[index];
            for (std::size_t i = gap; i < n; ++i) {
                if (!R::less(a[i], a[i - gap])) continue;  // already in place among its gap class
                T v = a[i];
                std::size_t j = i;
                do {
                    a[j] = a[j - gap];
                    j -= gap;
                } while (j >= gap && R::less(v, a[j - gap]));
                a[j] = v;
                poll((i - j) / gap);
            }
        }
    }
};

}  // namespace tembric::sorting
