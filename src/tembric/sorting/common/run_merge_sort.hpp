// A stable merge sort that follows the order already in the data: natural
// runs (ascending, or strictly descending and then reversed), short ones
// extended by binary insertion, merged on a stack that keeps merges balanced,
// each merge trimmed first to the part that is out of order and galloping
// through stretches taken from one side.
//
// Its result is the one of every stable sort where less is a strict weak
// order (ints, texts, floats without NaN): equal elements keep their order and
// the rest follow their keys. So it stands for the table's stable sorts on
// such keys at the cost of the order the data already has: a sorted input is
// one scan; two adjacent runs already in order cost one comparison.
//
// Every loop is bounded by run lengths, never by what less answers alone, so
// an order that is not strict weak cannot take it outside the data (its
// result is then some permutation).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <type_traits>

#include "tembric/sorting/algorithms/algorithm.hpp"
#include "tembric/sorting/common/stable_merge.hpp"

namespace tembric::sorting {

namespace run_merge_detail {

// Runs shorter than this are extended by binary insertion: below it, merging
// costs more per element than inserting.
inline constexpr std::size_t kMinRunFloor = 32;

// A side that wins this many times in a row switches the merge to galloping.
inline constexpr std::size_t kGallopAfter = 7;

// The shortest run length in [kMinRunFloor / 2, kMinRunFloor] that cuts n into
// a power of two or slightly fewer runs, so that the merges stay balanced.
inline std::size_t min_run_length(std::size_t n) noexcept {
    std::size_t low_bits = 0;
    while (n >= kMinRunFloor) {
        low_bits |= n & 1;
        n >>= 1;
    }
    return n + low_bits;
}

// The first i in [0, n) for which pred(i) is false, pred being true up to some
// point and false from there on; probing 0, 1, 3, 7, ... from the front, then
// halving the last gap: about 2 log2 of the answer comparisons.
template <class Pred>
std::size_t gallop_front(std::size_t n, Pred pred) {
    std::size_t lo = 0;  // pred(lo - 1) is true (or lo = 0)
    std::size_t step = 1;
    std::size_t hi = 0;
    for (;;) {
        if (hi >= n) {
            hi = n;
            break;
        }
        if (!pred(hi)) break;
        lo = hi + 1;
        hi += step;
        step *= 2;
    }
    while (lo < hi) {  // pred(lo - 1) true, pred(hi) false or hi = n
        const std::size_t mid = lo + (hi - lo) / 2;
        if (pred(mid)) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// The number of trailing i in [0, n) for which pred(i) is true, pred being
// false up to some point and true from there on; probing from the back.
template <class Pred>
std::size_t gallop_back(std::size_t n, Pred pred) {
    return gallop_front(n, [&](std::size_t k) { return pred(n - 1 - k); });
}

template <class T>
void copy_down(T* out, const T* from, std::size_t count) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    if (count != 0) std::memmove(static_cast<void*>(out), from, count * sizeof(T));
}

// Merges first[0..len1) and first[len1..len1 + len2), len1 <= capacity of
// buffer, from the front; the first element of the right run belongs before
// the first of the left one and the left's last after the right's last (the
// merge is trimmed), which the loops do not rely on.
template <class T>
void merge_low(T* first, std::size_t len1, std::size_t len2, T* buffer) {
    using R = Relations<T>;
    copy_down(buffer, first, len1);
    T* left = buffer;
    T* const left_end = buffer + len1;
    T* right = first + len1;
    T* const right_end = right + len2;
    T* out = first;
    while (left != left_end && right != right_end) {
        std::size_t left_wins = 0, right_wins = 0;
        while (left != left_end && right != right_end && left_wins < kGallopAfter && right_wins < kGallopAfter) {
            if (R::less(*right, *left)) {
                *out++ = *right++;
                ++right_wins;
                left_wins = 0;
            } else {
                *out++ = *left++;
                ++left_wins;
                right_wins = 0;
            }
        }
        // Galloping: take as many as belong next from each side in turn, while
        // the stretches stay long.
        while (left != left_end && right != right_end) {
            const std::size_t from_left = gallop_front(
                static_cast<std::size_t>(left_end - left), [&](std::size_t i) { return !R::less(*right, left[i]); });
            copy_down(out, left, from_left);
            out += from_left;
            left += from_left;
            if (left == left_end) break;
            const std::size_t from_right = gallop_front(
                static_cast<std::size_t>(right_end - right), [&](std::size_t i) { return R::less(right[i], *left); });
            copy_down(out, right, from_right);  // out < right: copying down is safe
            out += from_right;
            right += from_right;
            if (from_left < kGallopAfter && from_right < kGallopAfter) break;
        }
    }
    copy_down(out, left, static_cast<std::size_t>(left_end - left));
}

template <class T>
void copy_up(T* out_end, const T* from, std::size_t count) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    if (count != 0) std::memmove(static_cast<void*>(out_end - count), from, count * sizeof(T));
}

// The mirror of merge_low from the back, len2 <= capacity of buffer.
template <class T>
void merge_high(T* first, std::size_t len1, std::size_t len2, T* buffer) {
    using R = Relations<T>;
    copy_down(buffer, first + len1, len2);
    T* left_end = first + len1;  // left elements are first[0..left_end)
    T* right_end = buffer + len2;
    T* out = first + len1 + len2;
    while (left_end != first && right_end != buffer) {
        std::size_t left_wins = 0, right_wins = 0;
        while (left_end != first && right_end != buffer && left_wins < kGallopAfter && right_wins < kGallopAfter) {
            if (R::less(right_end[-1], left_end[-1])) {
                *--out = *--left_end;
                ++left_wins;
                right_wins = 0;
            } else {
                *--out = *--right_end;
                ++right_wins;
                left_wins = 0;
            }
        }
        while (left_end != first && right_end != buffer) {
            // Trailing right elements not less than the last left one go last.
            const std::size_t from_right =
                gallop_back(static_cast<std::size_t>(right_end - buffer),
                            [&](std::size_t i) { return !R::less(buffer[i], left_end[-1]); });
            copy_up(out, right_end - from_right, from_right);
            out -= from_right;
            right_end -= from_right;
            if (right_end == buffer) break;
            // Trailing left elements greater than the last right one go next.
            const std::size_t from_left =
                gallop_back(static_cast<std::size_t>(left_end - first),
                            [&](std::size_t i) { return R::less(right_end[-1], first[i]); });
            copy_up(out, left_end - from_left, from_left);  // out > left_end: copying up is safe
            out -= from_left;
            left_end -= from_left;
            if (from_left < kGallopAfter && from_right < kGallopAfter) break;
        }
    }
    copy_up(out, buffer, static_cast<std::size_t>(right_end - buffer));
}

// The merge buffer of one sort, allocated at the first merge that moves
// anything (a sorted input needs none): half the data, which holds the
// shorter side of any merge, or less when memory is short.
template <class T>
class LazyMergeBuffer {
public:
    explicit LazyMergeBuffer(std::size_t n) noexcept : n_(n) {}
    MergeBuffer<T>& get() {
        if (!asked_) {
            buffer_ = MergeBuffer<T>(n_ / 2);
            asked_ = true;
        }
        return buffer_;
    }

private:
    MergeBuffer<T> buffer_{0};
    std::size_t n_;
    bool asked_ = false;
};

// Stably merges the sorted runs a[0..len1) and a[len1..len1 + len2): one
// comparison when they are in order already; else the left elements not
// greater than the right's first and the right elements not less than the
// left's last stay where they are, and the rest is merged through the buffer,
// or without it (stable_merge.hpp) when it does not fit.
template <class T>
void merge_adjacent(T* a, std::size_t len1, std::size_t len2, LazyMergeBuffer<T>& lazy) {
    using R = Relations<T>;
    T* const middle = a + len1;
    if (!R::less(*middle, middle[-1])) return;
    const std::size_t skip = gallop_front(len1, [&](std::size_t i) { return !R::less(*middle, a[i]); });
    a += skip;
    len1 -= skip;
    len2 -= gallop_back(len2, [&](std::size_t i) { return !R::less(middle[i], middle[-1]); });
    if (len1 == 0 || len2 == 0) return;
    MergeBuffer<T>& buffer = lazy.get();
    if (len1 <= len2 && len1 <= buffer.size()) return merge_low(a, len1, len2, buffer.data());
    if (len2 <= buffer.size()) return merge_high(a, len1, len2, buffer.data());
    merge_runs(a, len1, len2, buffer.data(), buffer.size());
}

// Sorts a[sorted..n) into the sorted a[0..sorted) one by one, each placed
// after the equal elements before it by binary search.
template <class T>
void binary_insertion(T* a, std::size_t sorted, std::size_t n) {
    for (std::size_t i = sorted; i < n; ++i) {
        const T x = a[i];
        const std::size_t at = detail::count_not_greater(a, i, x);
        copy_up(a + i + 1, a + at, i - at);
        a[at] = x;
    }
}

// The length of the run starting at a[0] (n >= 1), made ascending: a strictly
// descending run is reversed, which keeps its (distinct) elements stable.
template <class T>
std::size_t take_run(T* a, std::size_t n) {
    using R = Relations<T>;
    if (n == 1) return 1;
    std::size_t end = 2;
    if (R::less(a[1], a[0])) {
        while (end < n && R::less(a[end], a[end - 1])) ++end;
        std::reverse(a, a + end);
    } else {
        while (end < n && !R::less(a[end], a[end - 1])) ++end;
    }
    return end;
}

struct Run {
    std::size_t start;
    std::size_t length;
};

// Room for the pending runs: each is longer than the two above it together,
// so even 2^64 elements leave fewer than 100.
inline constexpr std::size_t kMaxPendingRuns = 128;

}  // namespace run_merge_detail

namespace run_merge_detail {

// Merges a's runs as next_run hands them over (next_run(start) makes the run
// at start ascending and returns its length), on the stack that keeps merges
// balanced. Stable: equal elements keep their order whatever the runs.
template <class T, class NextRun>
void merge_runs_in_turn(std::span<T> a, InterruptPoll& poll, NextRun next_run) {
    const std::size_t n = a.size();
    std::array<Run, kMaxPendingRuns> runs;
    std::size_t pending = 0;
    LazyMergeBuffer<T> buffer(n);
    const auto merge_at = [&](std::size_t i) {
        const Run left = runs[i], right = runs[i + 1];
        merge_adjacent(a.data() + left.start, left.length, right.length, buffer);
        poll(left.length + right.length);
        runs[i].length += right.length;
        if (i + 2 < pending) runs[i + 1] = runs[i + 2];
        --pending;
    };
    const auto len = [&](std::size_t i) { return runs[i].length; };
    for (std::size_t start = 0; start < n;) {
        const std::size_t length = next_run(start);
        runs[pending++] = {start, length};
        start += length;
        // Keep each run longer than the two above it together, and each
        // longer than the one above it, so that merges stay balanced.
        while (pending > 1) {
            std::size_t k = pending - 2;
            if ((k > 0 && len(k - 1) <= len(k) + len(k + 1)) || (k > 1 && len(k - 2) <= len(k - 1) + len(k))) {
                if (len(k - 1) < len(k + 1)) --k;
                merge_at(k);
            } else if (len(k) <= len(k + 1)) {
                merge_at(k);
            } else {
                break;
            }
        }
    }
    while (pending > 1) {
        std::size_t k = pending - 2;
        if (k > 0 && len(k - 1) < len(k + 1)) --k;
        merge_at(k);
    }
}

}  // namespace run_merge_detail

// Sorts a stably, ascending by Relations<T>::less, following its runs. T is
// trivially copyable (the merges move elements as bytes).
template <class T>
void run_merge_sort(std::span<T> a) {
    using namespace run_merge_detail;
    static_assert(std::is_trivially_copyable_v<T>);
    const std::size_t n = a.size();
    if (n < 2) return;
    InterruptPoll poll;
    const std::size_t min_run = min_run_length(n);
    merge_runs_in_turn(a, poll, [&](std::size_t start) {
        const std::size_t length = take_run(a.data() + start, n - start);
        if (length >= min_run) {
            poll(length);
            return length;
        }
        const std::size_t extended = std::min(min_run, n - start);
        binary_insertion(a.data() + start, length, extended);
        poll(extended * extended / 4);
        return extended;
    });
}

// run_merge_sort's result for data whose pairs out of order are known: breaks
// holds, ascending, each i in (0, n) with a[i] less than a[i - 1], so that
// the non-descending runs are the stretches between them. The runs are
// merged as they stand, without a scan for them: where less is a strict weak
// order every stable merge of them leaves the one stable order.
template <class T, class Position>
void merge_known_runs(std::span<T> a, std::span<const Position> breaks) {
    using namespace run_merge_detail;
    static_assert(std::is_trivially_copyable_v<T>);
    const std::size_t n = a.size();
    if (n < 2) return;
    InterruptPoll poll;
    std::size_t next = 0;  // the first break not yet a run's start
    merge_runs_in_turn(a, poll, [&](std::size_t start) {
        while (next < breaks.size() && breaks[next] <= start) ++next;
        const std::size_t end = next < breaks.size() ? static_cast<std::size_t>(breaks[next]) : n;
        poll(end - start);
        return end - start;
    });
}

}  // namespace tembric::sorting
