// Keyed list records under the global selection: faster ways to the result
// the chosen algorithm's own steps give (see list_key_sort.hpp).
#include "list_key_sort.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>

#include "list_intro_sort.hpp"
#include "tembric/sorting/common/run_merge_sort.hpp"

namespace tembric::bindings {

namespace {

using core::kInsertionSort;
using core::kIntroSort;
using core::kTimSort;
using core::TableIndex;

// Whether table entry i is stable, so that on keys ordered consistently its
// result is the one order by key and list position.
bool is_stable_choice(TableIndex i) noexcept { return i == kInsertionSort || i == kTimSort; }

// Runs table entry i on the records: introsort by its own steps on block
// partitions; timsort, where the keys order consistently, by the stable sort
// that follows the runs already in the data (its one result); every other
// entry as the table has it (the integral-only ones raise before any record
// moves; a configured insertion sort keeps its own quadratic pace, which a
// user may rely on to be interruptible).
template <class R>
void run_keyed(TableIndex i, std::span<R> a) {
    if (i == kIntroSort) {
        if constexpr (std::is_same_v<R, IntKeyRecord>) return intro_sort_int_records(a);
        else return intro_sort_records(a);
    }
    if (i == kTimSort && detail::keys_have_unique_order(std::span<const R>(a))) return sorting::run_merge_sort(a);
    core::run_sorting(i, a);
}

// A configured algorithm. The profile that dispatch_sort takes first asks no
// Python here, so nothing shows that it is not taken.
template <class R>
void run_configured(const core::SortingSelection& s, std::span<R> a) {
    run_keyed(core::resolve_fixed(s.prefer, s.fallback, errors::kSortingFallbackMissing), a);
}

// Insertion sort and timsort leave data in order (sortedness 1: every pair
// already in order) as it is, and data in strictly descending order
// (sortedness 0, and no NaN, which would be out of order with everything)
// reversed: its keys are distinct, so the stable result is the reversal.
template <class R>
bool sort_if_monotonic(std::span<R> data, const core::DataProfile& p, TableIndex chosen) {
    if (!is_stable_choice(chosen)) return false;
    if (p.sortedness == 1.0) return true;
    if (p.sortedness != 0.0 || !detail::keys_have_unique_order(std::span<const R>(data))) return false;
    std::reverse(data.begin(), data.end());
    return true;
}

// Ints that one object stands for wherever they occur (the interpreter keeps
// one object for each of these small values).
inline constexpr std::int64_t kSharedIntLow = -5;
inline constexpr std::int64_t kSharedIntHigh = 256;

// Keys spanning at most this many values per record are checked for equal
// keys exactly, by a bitmap of the span held in the records' own position
// fields (a quarter of them at most), which are restored afterwards.
inline constexpr std::uint64_t kBitmapSpanPerRecord = 16;

// Whether the int keys of a, in list order, hold, or are likely to hold,
// equal keys in distinct objects, so that introsort is better run at once
// than after a radix sort that would only find them. Keys within the
// interpreter's shared small ints are one object each: the radix sort goes
// first. Keys of a dense span are checked exactly. For a wider span s, n keys
// are expected to hold n^2 / 2s equal pairs even spread evenly, at least one
// from n^2 >= 2s on. Measured on 1e5 and 1e6 random ints below 2^30 (about 5
// and 465 equal pairs): the radix sort, its way back to list order and
// introsort took 10 ms and 250 ms where introsort alone took 5 ms and 178 ms.
bool equal_keys_likely_apart(std::span<IntKeyRecord> a) noexcept {
    std::int64_t lo = a[0].key, hi = a[0].key;
    for (const IntKeyRecord& r : a) {
        lo = std::min(lo, r.key);
        hi = std::max(hi, r.key);
    }
    if (lo >= kSharedIntLow && hi <= kSharedIntHigh) return false;
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);  // one less
    const std::uint64_t n = a.size();
    if (span / kBitmapSpanPerRecord < n) {
        static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
        const std::size_t words = static_cast<std::size_t>(span / 64 + 1);  // at most n / 4 + 1 <= n
        for (std::size_t w = 0; w < words; ++w) a[w].index = 0;
        bool equal = false;
        for (const IntKeyRecord& r : a) {
            const std::uint64_t offset = static_cast<std::uint64_t>(r.key) - static_cast<std::uint64_t>(lo);
            const std::uint64_t bit = std::uint64_t{1} << (offset & 63);
            std::size_t& word = a[static_cast<std::size_t>(offset >> 6)].index;
            equal |= (word & bit) != 0;
            word |= bit;
        }
        for (std::size_t w = 0; w < words; ++w) a[w].index = w;
        return equal;
    }
    const double n2 = static_cast<double>(n) * static_cast<double>(n);
    return n2 >= 2.0 * (static_cast<double>(span) + 1.0);
}

// Whether the profile's pairs out of order (or in order, for data mostly
// descending) leave runs of kRunMergeMinAverageRun elements on average.
bool long_runs(const core::DataProfile& p) noexcept {
    const double pairs = static_cast<double>(p.size) - 1.0;
    const double breaks = std::min(p.sortedness, 1.0 - p.sortedness) * pairs;
    return (breaks + 1.0) * kRunMergeMinAverageRun <= static_cast<double>(p.size);
}

// Insertion sort and timsort are stable: on int keys they leave the one order
// by key and list position, which the radix sort gives whatever the keys.
// Introsort's result is that order where no two equal keys are distinct
// objects; otherwise its own steps place them.
void sort_automatically(std::span<IntKeyRecord> data, const core::DataProfile& p, std::size_t small_threshold,
                        std::span<PyObject* const> items) {
    const TableIndex chosen = core::automatic_sorting_index(p, small_threshold, false);
    if (sort_if_monotonic(data, p, chosen)) return;
    const bool stable = is_stable_choice(chosen);
    if (stable && long_runs(p)) return sorting::run_merge_sort(data);
    if (data.size() >= kRadixMinRecords && (stable || (chosen == kIntroSort && !equal_keys_likely_apart(data)))) {
        switch (detail::radix_sort_int_records(data, stable, items)) {
            case detail::Attempt::Sorted: return;
            case detail::Attempt::EqualKeys: return intro_sort_int_records(data);
            case detail::Attempt::NotApplicable: break;
        }
    }
    run_keyed(chosen, data);
}

// Lists of at most this many distinct texts (categories, however many
// objects hold them) are ranked through a table of the distinct texts, one
// look-up per element, instead of sorting the texts: a sort of 1e6 texts of
// two categories that tie on their first eight bytes spent most of its time
// comparing the rest of them.
inline constexpr std::size_t kFewTexts = 64;

// The table: open addressing at a load of at most one half.
inline constexpr std::size_t kFewTextSlots = 2 * kFewTexts;

class FewTexts {
public:
    // The entry of the text of r, added if new; null when the table is full.
    // A text met again at another address is held by another object.
    const std::size_t* find_or_add(const StrKeyRecord& r) noexcept {
        std::size_t slot = hash(r) & (kFewTextSlots - 1);
        for (;; slot = (slot + 1) & (kFewTextSlots - 1)) {
            Entry& e = slots_[slot];
            if (!e.used) break;
            if (e.text.utf8 == r.utf8) return &e.id;  // one object's text at one address
            if (equal_text(e.text, r)) {
                apart_ = true;
                return &e.id;
            }
        }
        if (count_ == kFewTexts) return nullptr;
        slots_[slot] = {r, count_++, true};
        return &slots_[slot].id;
    }
    std::size_t count() const noexcept { return count_; }
    // Whether some text is held by two distinct objects.
    bool apart() const noexcept { return apart_; }

    // rank_of[id] is the rank of the text of entry id (order of arrival)
    // among the distinct texts.
    void rank(std::array<std::uint64_t, kFewTexts>& rank_of) noexcept {
        std::array<Entry*, kFewTexts> order;
        std::size_t k = 0;
        for (Entry& e : slots_)
            if (e.used) order[k++] = &e;
        std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k),
                  [](const Entry* x, const Entry* y) { return compare_text(x->text, y->text) < 0; });
        for (std::size_t r = 0; r < k; ++r) rank_of[order[r]->id] = r;
    }

private:
    struct Entry {
        StrKeyRecord text;
        std::size_t id = 0;
        bool used = false;
    };
    // The prefix, the length and the last eight bytes.
    static std::size_t hash(const StrKeyRecord& r) noexcept {
        std::uint64_t tail = 0;
        if (r.len > 8) std::memcpy(&tail, r.utf8 + r.len - 8, 8);
        const std::uint64_t h = (r.prefix ^ (tail * 0x9E3779B97F4A7C15u) ^ r.len) * 0xC2B2AE3D27D4EB4Fu;
        return static_cast<std::size_t>(h >> 32);
    }
    std::array<Entry, kFewTextSlots> slots_{};
    std::size_t count_ = 0;
    bool apart_ = false;
};

// Int records of the ranks of few distinct texts, and whether equal texts sit
// in distinct objects.
struct FewTextRanks {
    std::span<IntKeyRecord> ranks;
    bool apart;
};

// Replaces the text records a, in list order, by int records of the ranks of
// their texts, in the same storage and order, when they hold at most
// kFewTexts distinct texts; otherwise changes nothing.
std::optional<FewTextRanks> rank_few_texts(std::span<StrKeyRecord> a) {
    static_assert(sizeof(IntKeyRecord) <= sizeof(StrKeyRecord));
    static_assert(kFewTexts <= 256);
    const std::size_t n = a.size();
    FewTexts table;
    const std::unique_ptr<std::uint8_t[]> ids(new std::uint8_t[n]);
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kReadAhead < n) {
            const StrKeyRecord& ahead = a[i + kReadAhead];
            read_ahead(ahead.utf8 + (ahead.len > 8 ? ahead.len - 8 : 0));  // what the hash reads
        }
        const std::size_t* id = table.find_or_add(a[i]);
        if (id == nullptr) return std::nullopt;
        ids[i] = static_cast<std::uint8_t>(*id);
    }
    std::array<std::uint64_t, kFewTexts> rank_of;
    table.rank(rank_of);
    auto* const out = reinterpret_cast<IntKeyRecord*>(a.data());
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t index = a[i].index;  // read before record i, which overlays it, is written
        ::new (out + i) IntKeyRecord{static_cast<std::int64_t>(rank_of[ids[i]]), index};
    }
    return FewTextRanks{{std::launder(out), a.size()}, table.apart()};
}

// Whether the texts a, in order, hold no equal texts in distinct objects of
// items: then every sort leaves the same objects in the same places.
bool equal_texts_share_objects(std::span<const StrKeyRecord> a, std::span<PyObject* const> items) noexcept {
    for (std::size_t i = 1; i < a.size(); ++i)
        if (items[a[i - 1].index] != items[a[i].index] && equal_text(a[i - 1], a[i])) return false;
    return true;
}

// Whether the texts a fall into runs (non-descending, or strictly
// descending, as the run merge sort takes them) of kRunMergeMinAverageRun
// elements on average. The profile counts pairs out of order, which an organ
// pipe (0 1 2 ... 2 1 0) has for half its length in two runs.
bool in_long_runs(std::span<const StrKeyRecord> a) noexcept {
    const std::size_t n = a.size();
    const auto most = static_cast<std::size_t>(static_cast<double>(n) / kRunMergeMinAverageRun);
    std::size_t runs = 0;
    for (std::size_t i = 0; i < n; ++runs) {
        if (runs >= most) return false;
        std::size_t k = i + 1;
        if (k < n && compare_text(a[k], a[k - 1]) < 0) {
            while (k < n && compare_text(a[k], a[k - 1]) < 0) ++k;
        } else {
            while (k < n && compare_text(a[k], a[k - 1]) >= 0) ++k;
        }
        i = k;
    }
    return true;
}

// Introsort's result on texts in long runs where no equal texts are distinct
// objects: the order of the texts, which the run merge sort reaches at the
// speed of the runs (introsort's own steps on an organ pipe spend its depth
// budget and heapsort the rest). False, with a as it was, otherwise.
bool sort_runs_if_no_order_shows(std::span<StrKeyRecord> a, std::span<PyObject* const> items) {
    if (!in_long_runs(a)) return false;
    const std::unique_ptr<StrKeyRecord[]> saved(new StrKeyRecord[a.size()]);
    std::copy(a.begin(), a.end(), saved.get());
    sorting::run_merge_sort(a);
    if (equal_texts_share_objects(a, items)) return true;
    std::copy(saved.get(), saved.get() + a.size(), a.begin());
    return false;
}

// The profile of the records, from the pairs the pass that made them counted
// where it did (records are no numeric element: size and sortedness are all
// the profile has of them).
template <class R>
core::DataProfile profile_of(std::span<R> a, KnownOrder known = {}) {
    if (!known.counted) return core::profile(std::span<const R>(a));
    return {a.size(), core::sortedness_of(known.ordered_pairs, a.size())};
}

// Whether the automatic choice leaves the records as they are: data in order
// under a stable choice.
bool kept_in_order(const core::DataProfile& p, TableIndex chosen) noexcept {
    return p.sortedness == 1.0 && is_stable_choice(chosen);
}

// A stable choice on keys that order consistently, where the pass that made
// the records kept the breaks between their runs: the runs are merged as they
// stand, the one stable result. False, with a unchanged, otherwise.
template <class R>
bool merge_known_runs_if_stable(std::span<R> a, const KnownOrder& known, TableIndex chosen) {
    if (!known.breaks_kept || !is_stable_choice(chosen) || !detail::keys_have_unique_order(std::span<const R>(a)))
        return false;
    sorting::merge_known_runs(a, known.breaks);
    return true;
}

// Number records under the global selection: the configured algorithm when
// one is named; otherwise the automatic choice on their profile, which leaves
// data already in order where it stands (false) and merges known runs under a
// stable choice, and sort_rest(profile, chosen, small_threshold) for the rest.
template <class R, class SortRest>
bool sort_number_records(std::span<R> a, const KnownOrder& known, SortRest&& sort_rest) {
    const core::Selection selection = core::global_selection();
    const core::SortingSelection& s = selection.sorting;
    if (s.prefer != core::kAutomatic) {
        run_configured(s, a);
        return true;
    }
    const core::DataProfile p = profile_of(a, known);
    const TableIndex chosen = core::automatic_sorting_index(p, s.small_threshold, false);
    if (kept_in_order(p, chosen)) return false;
    if (!merge_known_runs_if_stable(a, known, chosen)) sort_rest(p, chosen, s.small_threshold);
    return true;
}

}  // namespace

bool sort_keyed_records(std::span<IntKeyRecord> a, std::span<PyObject* const> items, KnownOrder known) {
    return sort_number_records(a, known, [&](const core::DataProfile& p, TableIndex, std::size_t small_threshold) {
        sort_automatically(a, p, small_threshold, items);
    });
}

bool sort_keyed_records(std::span<FloatKeyRecord> a, std::span<PyObject* const>, KnownOrder known) {
    return sort_number_records(a, known, [&](const core::DataProfile& p, TableIndex chosen, std::size_t) {
        if (!sort_if_monotonic(a, p, chosen)) run_keyed(chosen, a);
    });
}

// Long lists of texts: sorted once by text, which is introsort's result when
// no two equal texts are distinct objects; otherwise the algorithm runs on the
// ranks of the texts, which have the texts' profile.
bool sort_keyed_records(std::span<StrKeyRecord> a, std::span<PyObject* const> items, KnownOrder known) {
    const core::Selection selection = core::global_selection();
    const core::SortingSelection& s = selection.sorting;
    const bool automatic = s.prefer == core::kAutomatic;
    TableIndex chosen = kIntroSort;
    core::DataProfile p{};
    if (automatic && known.counted) {
        p = profile_of(a, known);
        chosen = core::automatic_sorting_index(p, s.small_threshold, false);
        if (kept_in_order(p, chosen)) return false;
        if (merge_known_runs_if_stable(a, known, chosen)) return true;
    }
    if (automatic && a.size() >= kRankMinRecords) {
        // The ranks answer every relation as the texts do: their profile is
        // the texts', without reading a text twice.
        if (const auto few = rank_few_texts(a)) {
            const std::span<IntKeyRecord> ranks = few->ranks;
            p = profile_of(ranks, known);
            chosen = core::automatic_sorting_index(p, s.small_threshold, false);
            if (kept_in_order(p, chosen)) return false;
            if (!sort_if_monotonic(ranks, p, chosen)) {
                // Equal texts in distinct objects: introsort's steps place
                // them, and a radix sort first would only find them.
                if (chosen == kIntroSort && few->apart) intro_sort_int_records(ranks);
                else sort_automatically(ranks, p, s.small_threshold, items);
            }
            detail::ranks_to_positions(ranks, a.data());
            return true;
        }
    }
    if (automatic) {
        p = profile_of(a, known);
        chosen = core::automatic_sorting_index(p, s.small_threshold, false);
        if (kept_in_order(p, chosen)) return false;
        if (sort_if_monotonic(a, p, chosen)) return true;
    } else {
        chosen = core::resolve_fixed(s.prefer, s.fallback, errors::kSortingFallbackMissing);
    }
    if (!automatic && a.size() >= kRankMinRecords && chosen != kTimSort) {
        if (const auto few = rank_few_texts(a)) {
            run_keyed(chosen, few->ranks);  // may raise: the list's items are not touched yet
            detail::ranks_to_positions(few->ranks, a.data());
            return true;
        }
    }
    if (automatic && chosen == kIntroSort && a.size() >= kRankMinRecords && sort_runs_if_no_order_shows(a, items))
        return true;
    if (a.size() < kRankMinRecords || chosen == kTimSort ||
        (chosen == kIntroSort && a.size() < kTextIntroMaxRecords)) {
        run_keyed(chosen, a);
        return true;
    }
    detail::sort_by_prefix(a.data(), a.size());
    detail::order_ties(a);
    if (automatic && chosen == kIntroSort && equal_texts_share_objects(a, items)) return true;
    const std::span<IntKeyRecord> ranks = detail::texts_to_ranks(a);
    if (automatic && chosen != kIntroSort) {
        sort_automatically(ranks, p, s.small_threshold, items);
    } else {
        run_keyed(chosen, ranks);  // may raise: the list's items are not touched yet
    }
    detail::ranks_to_positions(ranks, a.data());
    return true;
}

}  // namespace tembric::bindings
