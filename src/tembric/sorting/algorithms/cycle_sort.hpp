// Cycle sort: places every element directly at its final position by following
// the cycles of the permutation; the fewest writes of any sort (none for an
// element already in place). In place, no allocation, not stable.
#pragma once

#include "algorithm.hpp"

namespace tembric::sorting {

struct CycleSort {
    static constexpr std::string_view name = "cyclesort";
    static constexpr std::string_view type_name = "CycleSort";
    static constexpr bool is_stable = false;
    static constexpr bool integral_only = false;

    // From each cycle start s, the element held aside is written at its place
    // and the element found there is taken up in turn, until an element's
    // place is s. a[s] keeps a stale copy of the first held element while the
    // cycle rotates, and the closing write overwrites it.
    //
    // Under relations that contradict one another (NaN with the IEEE
    // relations, ordered-but-equal complex zeros, inconsistent Python objects)
    // three things could go wrong. The guards against them change nothing
    // under a consistent order, which makes exactly the comparisons and
    // writes of the plain algorithm:
    //  - the pass over equal elements could run off the end: it stops at n,
    //    and the cycle is closed at once by writing the held element at s;
    //  - the rotation might never come back to s: a consistent order writes
    //    each of the n - s positions s .. n-1 at most once, so after n - s
    //    writes the cycle is closed the same way;
    //  - a rotation step always exchanges once the pass over has stopped on
    //    an element it found unequal, so the held element is always written
    //    back and none is lost or duplicated.
    template <SortElement T>
    void sort(std::span<T> a) const {
        using R = Relations<T>;
        const std::size_t n = a.size();
        if (n < 2) return;
        InterruptPoll poll;
        for (std::size_t s = 0; s + 1 < n; ++s) {
            poll(n - s);  // between cycles: no element is held aside
            T item = a[s];
            std::size_t pos = place_of(a, s, item);
            if (pos == s) continue;  // already in place: not written
            pos = pass_over_equal(a, pos, item);
            if (pos == n) continue;  // contradictory answers; nothing written yet
            swap_elements(item, a[pos]);
            std::size_t writes = 1;
            while (pos != s) {
                if (writes == n - s) {  // cannot happen under a consistent order
                    a[s] = item;
                    break;
                }
                pos = pass_over_equal(a, place_of(a, s, item), item);
                if (pos == n) {  // cannot happen under a consistent order
                    a[s] = item;
                    break;
                }
                // The pair's equality is asked once more before the exchange,
                // as the rotation step is defined (one more Python call for
                // objects). Its answer is not used: the pass over has just
                // found the pair unequal, and letting a contradicting answer
                // skip the exchange would close the cycle with the held
                // element lost and the stale copy at s duplicated.
                static_cast<void>(R::equal(item, a[pos]));
                swap_elements(item, a[pos]);
                ++writes;
                // A long cycle scans n - s elements per step. To stop in it,
                // the cycle is closed as above, which leaves a permutation.
                try {
                    poll(n - s);
                } catch (...) {
                    if (pos != s) a[s] = item;
                    throw;
                }
            }
        }
    }

private:
    // s plus the number of elements of a[s+1 .. n-1] less than item (less,
    // a[k] as left operand): item's place, counting from the cycle start.
    template <SortElement T>
    static std::size_t place_of(std::span<T> a, std::size_t s, const T& item) {
        using R = Relations<T>;
        std::size_t pos = s;
        for (std::size_t k = s + 1; k < a.size(); ++k) {
            if (R::less(a[k], item)) ++pos;
        }
        return pos;
    }

    // The first position from pos on whose element is not equal to item
    // (equal, item as left operand): equal elements already in place are
    // passed over. n when every remaining element claims to be equal.
    template <SortElement T>
    static std::size_t pass_over_equal(std::span<T> a, std::size_t pos, const T& item) {
        using R = Relations<T>;
        while (pos < a.size() && R::equal(item, a[pos])) ++pos;
        return pos;
    }
};

}  // namespace tembric::sorting
