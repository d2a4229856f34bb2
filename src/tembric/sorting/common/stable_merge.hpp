// The stable in-place merge of two adjacent sorted runs and the bottom-up merge
// passes that timsort and block sort share.
//
// A merge takes an element of the right run before one of the left run only
// when less(right element, left element) holds, so equal elements keep their
// order. With a buffer that holds the shorter run it is one linear pass: the
// shorter run is copied out and merged from the front (left run shorter or
// equal) or from the back (right run shorter). Without such a buffer it splits
// the longer run in half, finds the matching cut in the other run by binary
// search, rotates the middle pieces into place and merges both halves the same
// way: slower, but it needs no memory at all. Every loop is bounded by run
// lengths, never by what the relations answer, so contradictory relations
// cannot take it outside the runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

#include "tembric/sorting/algorithms/algorithm.hpp"

namespace tembric::sorting {

// Working storage for the merges of one sort call: as many elements as asked
// for, or fewer, down to none, when memory is short. Never throws.
template <class T>
class MergeBuffer {
public:
    explicit MergeBuffer(std::size_t wanted) {
        for (std::size_t n = wanted; n > 0; n /= 2) {
            data_.reset(new (std::nothrow) T[n]);
            if (data_) {
                size_ = n;
                break;
            }
        }
    }
    T* data() const noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
};

namespace detail {

// Merges first[0..len1) and first[len1..len1 + len2) through buffer, which holds
// at least len1 elements (the left run is the shorter one).
template <class T>
void merge_forward(T* first, std::size_t len1, std::size_t len2, T* buffer) {
    using R = Relations<T>;
    T* left = buffer;
    T* const left_end = std::copy(first, first + len1, buffer);
    T* right = first + len1;
    T* const right_end = right + len2;
    T* out = first;
    while (left != left_end && right != right_end) *out++ = R::less(*right, *left) ? *right++ : *left++;
    std::copy(left, left_end, out);
}

// Merges first[0..len1) and first[len1..len1 + len2) from the back through
// buffer, which holds at least len2 elements (the right run is the shorter one).
template <class T>
void merge_backward(T* first, std::size_t len1, std::size_t len2, T* buffer) {
    using R = Relations<T>;
    T* left_end = first + len1;
    T* right_end = std::copy(left_end, left_end + len2, buffer);
    T* out = left_end + len2;
    while (left_end != first && right_end != buffer)
        *--out = R::less(right_end[-1], left_end[-1]) ? *--left_end : *--right_end;
    std::copy_backward(buffer, right_end, out);
}

// Length of the prefix of run[0..n) on which goes_left(x) holds (the run is
// partitioned so): a binary search, one goes_left call per halving.
template <class T, class GoesLeft>
[[gnu::always_inline]] inline std::size_t count_going_left(const T* run, std::size_t n, GoesLeft goes_left) {
    std::size_t lo = 0;
    while (n > 0) {
        const std::size_t half = n / 2;
        if (goes_left(run[lo + half])) {
            lo += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return lo;
}

// Number of elements of the sorted run[0..n) that are less than value.
template <class T>
std::size_t count_less(const T* run, std::size_t n, const T& value) {
    return count_going_left(run, n, [&value](const T& x) { return Relations<T>::less(x, value); });
}

// Number of elements of the sorted run[0..n) that value is not less than.
template <class T>
std::size_t count_not_greater(const T* run, std::size_t n, const T& value) {
    return count_going_left(run, n, [&value](const T& x) { return !Relations<T>::less(value, x); });
}

}  // namespace detail

// Stably merges the adjacent sorted runs first[0..len1) and first[len1..len1 + len2)
// in place, using buffer[0..capacity) when the shorter run fits in it.
template <class T>
void merge_runs(T* first, std::size_t len1, std::size_t len2, T* buffer, std::size_t capacity) {
    using R = Relations<T>;
    for (;;) {
        if (len1 == 0 || len2 == 0) return;
        if (len1 <= len2 && len1 <= capacity) return detail::merge_forward(first, len1, len2, buffer);
        if (len2 <= capacity) return detail::merge_backward(first, len1, len2, buffer);
        T* const middle = first + len1;
        if (len1 + len2 == 2) {
            if (R::less(*middle, *first)) swap_elements(*first, *middle);
            return;
        }
        // Cut the longer run in half and the other where the cut element
        // belongs, rotate the two inner pieces past each other, and merge the
        // resulting left pair here and the right pair in the next round.
        std::size_t cut1;
        std::size_t cut2;
        if (len1 > len2) {
            cut1 = len1 / 2;
            cut2 = detail::count_less(middle, len2, first[cut1]);
        } else {
            cut2 = len2 / 2;
            cut1 = detail::count_not_greater(first, len1, middle[cut2]);
        }
        T* const new_middle = std::rotate(first + cut1, middle, middle + cut2);
        merge_runs(first, cut1, cut2, buffer, capacity);
        first = new_middle;
        len1 -= cut1;
        len2 -= cut2;
    }
}

// The largest shorter run among the merges of merge_passes(n, width): the
// buffer size that lets every merge take the linear path.
inline std::size_t largest_merge_side(std::size_t n, std::size_t width) {
    std::size_t largest = 0;
    for (std::size_t w = width; w < n; w *= 2) largest = std::max(largest, n - w >= w ? w : n - w);
    return largest;
}

// Bottom-up merge passes over a, whose consecutive groups of width elements
// (the last one possibly shorter) are sorted: each pass merges group pairs
// [left, left + w) and [left + w, min(left + 2w, n)) and doubles w, until one
// group spans a. A last group without a partner stays as it is. One buffer
// serves the whole call; the merges never fail for lack of memory. Interrupts
// are looked for after each merge.
template <class T>
void merge_passes(std::span<T> a, std::size_t width, InterruptPoll& poll) {
    const std::size_t n = a.size();
    if (width == 0 || width >= n) return;
    const MergeBuffer<T> buffer(largest_merge_side(n, width));
    for (std::size_t w = width; w < n; w *= 2) {
        for (std::size_t left = 0; n - left > w; left += std::min(2 * w, n - left)) {
            merge_runs(a.data() + left, w, std::min(w, n - left - w), buffer.data(), buffer.size());
            poll(std::min(2 * w, n - left));
        }
    }
}

}  // namespace tembric::sorting
