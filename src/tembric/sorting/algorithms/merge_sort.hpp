// Mergesort: top-down, stable, with one buffer of n elements per call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "algorithm.hpp"

namespace tembric::sorting {

struct MergeSort {
    static constexpr std::string_view name = "mergesort";
    static constexpr std::string_view type_name = "MergeSort";
    static constexpr bool is_stable = true;
    static constexpr bool integral_only = false;

    // The buffer is made before any element moves, so running out of memory
    // (std::bad_alloc) leaves the sequence as it was. n <= 1 allocates nothing.
    template <SortElement T>
    void sort(std::span<T> a) const {
        const std::size_t n = a.size();
        if (n <= 1) return;
        std::vector<T> buffer(n);  // value-initialised, released on return or exception
        InterruptPoll poll;
        sort_range(a.data(), buffer.data(), 0, n - 1, poll);
    }

private:
    // Sorts the inclusive range lo..hi; the left half takes the middle element.
    // Nesting depth is ceil(log2 n). Interrupts are looked for after each
    // merge, whose elements are all back in the range by then.
    template <class T>
    static void sort_range(T* a, T* buffer, std::size_t lo, std::size_t hi, InterruptPoll& poll) {
        if (lo >= hi) return;
        const std::size_t mid = lo + (hi - lo) / 2;
        sort_range(a, buffer, lo, mid, poll);
        sort_range(a, buffer, mid + 1, hi, poll);
        merge(a, buffer, lo, mid, hi);
        poll(hi - lo + 1);
    }

    // Merges the sorted runs lo..mid and mid+1..hi through buffer positions
    // lo..hi, testing less_equal(left element, right element): ties take the
    // left run's element, hence stable.
    template <class T>
    static void merge(T* a, T* buffer, std::size_t lo, std::size_t mid, std::size_t hi) {
        using R = Relations<T>;
        std::size_t i = lo;
        std::size_t j = mid + 1;
        std::size_t k = lo;
        while (i <= mid && j <= hi) buffer[k++] = R::less_equal(a[i], a[j]) ? a[i++] : a[j++];
        // What is left of the left run belongs at the end of the range; what is
        // left of the right run is there already. Only the merged head goes back.
        std::copy_backward(a + i, a + mid + 1, a + hi + 1);
        std::copy(buffer + lo, buffer + k, a + lo);
    }
};

}  // namespace tembric::sorting
