// Bitonic sort: the recursive bitonic sorting network, run sequentially. Only
// lengths that are powers of two. In place, no allocation, not stable.
#pragma once

#include <stdexcept>

#include "tembric/errors.hpp"
#include "algorithm.hpp"

namespace tembric::sorting {

// The single-bit test: n is a power of two exactly when (n - 1) ^ n > n - 1.
// True for 1; for 0 the test is false.
constexpr bool is_power_of_two_length(std::size_t n) noexcept { return ((n - 1) ^ n) > n - 1; }

struct BitonicSort {
    static constexpr std::string_view name = "bitonicsort";
    static constexpr std::string_view type_name = "BitonicSort";
    static constexpr bool is_stable = false;
    static constexpr bool integral_only = false;

    // Throws std::invalid_argument for a length other than 0 or a power of
    // two, before any element is read.
    template <SortElement T>
    void sort(std::span<T> a) const {
        if (a.empty()) return;
        if (!is_power_of_two_length(a.size()))
            throw std::invalid_argument(errors::kPowerOfTwoRequired);
        InterruptPoll poll;
        sort_network(a, true, poll);
    }

private:
    // Sorts a (a power-of-two length) ascending when ascending is true, else
    // descending: the halves ascending and descending, whatever the direction
    // asked for, then one merge of the bitonic result.
    template <SortElement T>
    static void sort_network(std::span<T> a, bool ascending, InterruptPoll& poll) {
        if (a.size() < 2) return;
        const std::size_t half = a.size() / 2;
        sort_network(a.first(half), true, poll);
        sort_network(a.last(half), false, poll);
        merge(a, ascending, poll);
    }

    // Merges a bitonic a. A pair half a length apart is exchanged when the
    // direction equals greater(a[i], a[i + half]): ascending exchanges only a
    // strictly greater first element, descending every first element that is
    // not greater, equal ones included. The comparisons are fixed by the
    // length alone, so any relations end in bounds. Interrupts are looked
    // for after each row of exchanges.
    template <SortElement T>
    static void merge(std::span<T> a, bool ascending, InterruptPoll& poll) {
        using R = Relations<T>;
        if (a.size() < 2) return;
        const std::size_t half = a.size() / 2;
        for (std::size_t i = 0; i < half; ++i) {
            if (ascending == R::greater(a[i], a[i + half])) swap_elements(a[i], a[i + half]);
        }
        poll(half);
        merge(a.first(half), ascending, poll);
        merge(a.last(half), ascending, poll);
    }
};

}  // namespace tembric::sorting
