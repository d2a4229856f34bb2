// Heapsort: a binary max-heap laid out in the sequence itself, children of i at
// 2i + 1 and 2i + 2. Not stable; in place; O(n log n) comparisons for every
// input, which makes it the fallback algorithm and introsort's depth-limit sort.
#pragma once

#include <bit>
#include <cstddef>

#include "algorithm.hpp"

namespace tembric::sorting {

struct HeapSort {
    static constexpr std::string_view name = "heapsort";
    static constexpr std::string_view type_name = "HeapSort";
    static constexpr bool is_stable = false;
    static constexpr bool integral_only = false;

    template <SortElement T>
    void sort(std::span<T> a) const {
        const std::size_t n = a.size();
        if (n < 2) return;
        T* d = a.data();
        // Interrupts are looked for after each sift, which puts back the
        // element it holds aside; a sift takes up to log2 n steps.
        InterruptPoll poll;
        const std::size_t sift_steps = static_cast<std::size_t>(std::bit_width(n));
        for (std::size_t i = n / 2; i-- > 0;) {
            sift_down(d, i, n);
            poll(sift_steps);
        }
        for (std::size_t end = n - 1; end > 0; --end) {
            swap_elements(d[0], d[end]);
            sift_down(d, 0, end);
            poll(sift_steps);
        }
    }

private:
    // Moves a[i] down the heap a[0..m) until no child is greater. Each test is
    // less(current largest, child), so a parent equal to its greater child
    // stays and of two equal children the left one is taken. The sifted
    // element is held aside and children move up into its place: the same
    // comparisons and the same result as swapping it down level by level.
    template <class T>
    static void sift_down(T* a, std::size_t i, std::size_t m) {
        using R = Relations<T>;
        const T v = a[i];
        for (;;) {
            const std::size_t left = 2 * i + 1;
            if (left >= m) break;
            std::size_t largest = R::less(v, a[left]) ? left : i;
            const std::size_t right = left + 1;
            if (right < m && R::less(largest == i ? v : a[largest], a[right])) largest = right;
            if (largest == i) break;
            a[i] = a[largest];
            i = largest;
        }
        a[i] = v;
    }
};

}  // namespace tembric::sorting
