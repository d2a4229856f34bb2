// The automatic choice on keyed list records, and configured algorithms on the
// ranks of texts: faster ways to the result the chosen algorithm's own steps
// give (see list_key_sort.hpp).
#include "list_key_sort.hpp"

#include <algorithm>

namespace tembric::core {

using bindings::FloatKeyRecord;
using bindings::IntKeyRecord;
using bindings::StrKeyRecord;

namespace {

// Insertion sort and timsort leave data in order (sortedness 1: every pair
// already in order) as it is, and data in strictly descending order
// (sortedness 0, and no NaN, which would be out of order with everything)
// reversed: its keys are distinct, so the stable result is the reversal.
template <class R>
bool sort_if_monotonic(std::span<R> data, const DataProfile& p, TableIndex chosen) {
    if (chosen != kInsertionSort && chosen != kTimSort) return false;
    if (p.sortedness == 1.0) return true;
    if (p.sortedness != 0.0 || !bindings::detail::keys_have_unique_order(std::span<const R>(data))) return false;
    std::reverse(data.begin(), data.end());
    return true;
}

}  // namespace

// Insertion sort and timsort are stable: on int keys they leave the one order
// by key and list position, which the radix sort gives whatever the keys.
// Introsort's result is that order only where no two keys are equal.
void sort_automatically(std::span<IntKeyRecord> data, const DataProfile& p, std::size_t small_threshold) {
    const TableIndex chosen = automatic_sorting_index(p, small_threshold, false);
    if (sort_if_monotonic(data, p, chosen)) return;
    const bool stable = chosen == kInsertionSort || chosen == kTimSort;
    if ((stable || chosen == kIntroSort) && data.size() >= bindings::kRadixMinRecords) {
        switch (bindings::detail::radix_sort_int_records(data, stable)) {
            case bindings::detail::Attempt::Sorted: return;
            case bindings::detail::Attempt::EqualKeys: return sorting::IntroSort{}.sort(data);
            case bindings::detail::Attempt::NotApplicable: break;
        }
    }
    if (chosen == kIntroSort && bindings::sort_if_keys_distinct(data)) return;
    run_sorting(chosen, data);
}

void sort_automatically(std::span<FloatKeyRecord> data, const DataProfile& p, std::size_t small_threshold) {
    const TableIndex chosen = automatic_sorting_index(p, small_threshold, false);
    if (sort_if_monotonic(data, p, chosen)) return;
    if (chosen == kIntroSort && bindings::sort_if_keys_distinct(data)) return;
    run_sorting(chosen, data);
}

void sort_automatically(std::span<StrKeyRecord> data, const DataProfile& p, std::size_t small_threshold) {
    const TableIndex chosen = automatic_sorting_index(p, small_threshold, false);
    if (sort_if_monotonic(data, p, chosen)) return;
    if (data.size() < bindings::kRankMinRecords) {
        if (chosen == kIntroSort && bindings::sort_if_keys_distinct(data)) return;
        return run_sorting(chosen, data);
    }
    bindings::detail::sort_by_order_key(data.data(), data.size());
    bindings::detail::order_ties(data);
    bool distinct = true;
    for (std::size_t i = 1; i < data.size() && distinct; ++i) distinct = !bindings::equal_text(data[i - 1], data[i]);
    if (chosen == kIntroSort && distinct) return;
    // The ranks have the texts' profile.
    const std::span<IntKeyRecord> ranks = bindings::detail::texts_to_ranks(data);
    if (chosen == kIntroSort) {
        sorting::IntroSort{}.sort(ranks);  // two texts are equal: its own steps place them
    } else {
        sort_automatically(ranks, p, small_threshold);
    }
    bindings::detail::ranks_to_positions(ranks, data.data());
}

}  // namespace tembric::core

namespace tembric::bindings {

void sort_keyed_records(std::span<StrKeyRecord> a) {
    const core::Selection selection = core::global_selection();
    if (selection.sorting.prefer == core::kAutomatic || a.size() < kRankMinRecords) {
        core::Dispatcher(selection).sort(a);
        return;
    }
    detail::sort_by_order_key(a.data(), a.size());
    detail::order_ties(a);
    const std::span<IntKeyRecord> ranks = detail::texts_to_ranks(a);
    core::Dispatcher(selection).sort(ranks);  // may raise: the list's items are not touched yet
    detail::ranks_to_positions(ranks, a.data());
}

}  // namespace tembric::bindings
