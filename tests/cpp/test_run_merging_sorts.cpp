// TimSort and BlockSort: where their runs and blocks lie, which ranges their
// merge passes join, and the stable merge they share, with and without a
// buffer; the merge sort that follows the runs in the data.
#include "support.hpp"

#include "tembric/sorting/common/run_merge_sort.hpp"

namespace tembric::testing {
namespace {

using Calls = std::vector<RelationCall>;

struct Merge {
    int left, mid, right;  // merges [left, mid) with [mid, right)
};

std::vector<Probe> random_probes(std::size_t n, int distinct, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Probe> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({static_cast<int>(rng() % distinct), static_cast<int>(i)});
    return out;
}

// The merges of bottom-up passes over n elements starting at width w.
std::vector<Merge> pass_merges(int n, int w) {
    std::vector<Merge> out;
    for (; w < n; w *= 2)
        for (int left = 0; left + w < n; left += 2 * w) out.push_back({left, left + w, std::min(left + 2 * w, n)});
    return out;
}

// Checks a log of the form: insertion sorts ('>') that stay within groups of
// group elements, then merges ('<') that follow one another as listed, each
// comparing an element of the right range (left operand) with one of the left
// range. Input positions serve as identities: a merge only permutes its range.
void expect_groups_then_merges(const Calls& calls, int group, const std::vector<Merge>& merges) {
    std::size_t c = 0;
    for (; c < calls.size() && calls[c].op == '>'; ++c)
        ASSERT_EQ(calls[c].left / group, calls[c].right / group) << "call " << c << ' ' << calls[c];
    for (std::size_t m = 0; m < merges.size(); ++m) {
        const Merge& g = merges[m];
        auto in_merge = [&](const RelationCall& call) {
            return call.op == '<' && g.mid <= call.left && call.left < g.right && g.left <= call.right &&
                   call.right < g.mid;
        };
        ASSERT_TRUE(c < calls.size() && in_merge(calls[c]))
            << "merge " << m << " [" << g.left << ", " << g.mid << ", " << g.right << ") at call " << c;
        while (c < calls.size() && in_merge(calls[c])) ++c;
    }
    EXPECT_EQ(c, calls.size()) << "unexpected call " << (c < calls.size() ? calls[c] : RelationCall{});
}

void expect_stably_sorted(const std::vector<Probe>& data) {
    for (std::size_t i = 1; i < data.size(); ++i) {
        ASSERT_LE(data[i - 1].value, data[i].value) << "at " << i;
        if (data[i - 1].value == data[i].value) {
            ASSERT_LT(data[i - 1].id, data[i].id) << "at " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// The stable merge

TEST(StableMerge, ShorterLeftRunMergesFromTheFront) {
    auto data = probes({1, 4, 2, 3, 5});
    std::vector<Probe> buffer(2);
    probe_log().clear();
    sorting::merge_runs(data.data(), 2, 3, buffer.data(), buffer.size());
    EXPECT_EQ(probe_log(), (Calls{{'<', 2, 0}, {'<', 2, 1}, {'<', 3, 1}, {'<', 4, 1}}));
    EXPECT_EQ(ids_of(data), (std::vector<int>{0, 2, 3, 1, 4}));
}

TEST(StableMerge, ShorterRightRunMergesFromTheBack) {
    auto data = probes({1, 3, 5, 2, 4});
    std::vector<Probe> buffer(2);
    probe_log().clear();
    sorting::merge_runs(data.data(), 3, 2, buffer.data(), buffer.size());
    EXPECT_EQ(probe_log(), (Calls{{'<', 4, 2}, {'<', 4, 1}, {'<', 3, 1}, {'<', 3, 0}}));
    EXPECT_EQ(ids_of(data), (std::vector<int>{0, 3, 1, 4, 2}));
}

TEST(StableMerge, AnyBufferSizeDownToNoneMergesStably) {
    struct Lengths {
        std::size_t left, right;
    };
    for (Lengths len : {Lengths{1, 1}, {1, 40}, {40, 1}, {17, 23}, {64, 64}, {100, 37}, {5, 300}}) {
        for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::min(len.left, len.right)}) {
            auto data = random_probes(len.left + len.right, 6, static_cast<unsigned>(len.left * 1000 + len.right));
            auto by_value = [](const Probe& x, const Probe& y) { return x.value < y.value; };
            std::stable_sort(data.begin(), data.begin() + len.left, by_value);
            std::stable_sort(data.begin() + len.left, data.end(), by_value);
            std::vector<Probe> buffer(capacity);
            sorting::merge_runs(data.data(), len.left, len.right, buffer.data(), capacity);
            SCOPED_TRACE(::testing::Message() << len.left << '+' << len.right << " capacity " << capacity);
            expect_stably_sorted(data);
        }
    }
}

TEST(StableMerge, ContradictoryRelationsStayWithinTheRuns) {
    using C = Chaos<ChaosMode::Random>;
    for (std::size_t capacity : {0u, 2u, 64u}) {
        for (std::size_t len1 : {1u, 7u, 50u}) {
            for (std::size_t len2 : {1u, 9u, 64u}) {
                const std::size_t n = len1 + len2;
                std::vector<C> data(n);
                for (std::size_t i = 0; i < n; ++i) data[i].id = static_cast<int>(i);
                std::vector<C> buffer(capacity);
                sorting::merge_runs(data.data(), len1, len2, buffer.data(), capacity);
                std::vector<int> ids;
                for (const C& x : data) ids.push_back(x.id);
                std::sort(ids.begin(), ids.end());
                for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(ids[i], static_cast<int>(i));
            }
        }
    }
}

TEST(StableMerge, BufferSizeCoversTheShorterRunOfEveryMerge) {
    EXPECT_EQ(sorting::largest_merge_side(32, 32), 0u);
    EXPECT_EQ(sorting::largest_merge_side(33, 32), 1u);
    EXPECT_EQ(sorting::largest_merge_side(100, 32), 36u);   // [0, 64) with [64, 100)
    EXPECT_EQ(sorting::largest_merge_side(128, 32), 64u);
    EXPECT_EQ(sorting::largest_merge_side(300, 17), 136u);  // w = 136: two full groups
}

// ---------------------------------------------------------------------------
// TimSort

TEST(TimSort, RunsOf32ThenPassesOfDoublingWidth) {
    struct Case {
        int n;
        std::vector<Merge> merges;
    };
    const std::vector<Case> cases{
        {1, {}},
        {32, {}},
        {33, {{0, 32, 33}}},
        {96, {{0, 32, 64}, {0, 64, 96}}},  // [64, 96) waits for the second pass
        {100, {{0, 32, 64}, {64, 96, 100}, {0, 64, 100}}},
    };
    for (const Case& c : cases) {
        auto data = random_probes(static_cast<std::size_t>(c.n), 8, static_cast<unsigned>(c.n));
        const Calls calls = record_sort<sorting::TimSort>(data);
        SCOPED_TRACE(::testing::Message() << "n=" << c.n);
        expect_groups_then_merges(calls, 32, c.merges);
        expect_stably_sorted(data);
    }
}

TEST(TimSort, ReversedInputWithEqualKeysKeepsInputOrder) {
    std::vector<Probe> data;
    for (int i = 0; i < 1000; ++i) data.push_back({(999 - i) / 3, i});
    sorting::TimSort{}.sort(std::span<Probe>(data));
    expect_stably_sorted(data);
}

// ---------------------------------------------------------------------------
// BlockSort

TEST(BlockSort, Below256ElementsIsExactlyInsertionSort) {
    for (std::size_t n : {0u, 1u, 2u, 100u, 255u}) {
        auto insertion = random_probes(n, 5, static_cast<unsigned>(n));
        auto block = insertion;
        const Calls expected = record_sort<sorting::InsertionSort>(insertion);
        EXPECT_EQ(record_sort<sorting::BlockSort>(block), expected) << "n=" << n;
        expect_stably_sorted(block);
    }
}

TEST(BlockSort, BlocksOfIntegerSquareRootThenMergePassesFromTheBlockSize) {
    // 256: blocks of 16, passes 16 to 128. 257: the one-element last block
    // joins only in the last pass, [0, 256) with [256, 257). 300: blocks of
    // 17, the last of 11; passes 17 to 272, the last [0, 272) with [272, 300).
    struct Case {
        int n, block, last_mid;
    };
    for (auto [n, block, last_mid] : {Case{256, 16, 128}, {257, 16, 256}, {300, 17, 272}}) {
        auto data = random_probes(static_cast<std::size_t>(n), 1000, static_cast<unsigned>(n));
        const Calls calls = record_sort<sorting::BlockSort>(data);
        SCOPED_TRACE(::testing::Message() << "n=" << n);
        const std::vector<Merge> merges = pass_merges(n, block);
        EXPECT_EQ(merges.back().mid, last_mid);
        expect_groups_then_merges(calls, block, merges);
        EXPECT_TRUE(std::is_sorted(data.begin(), data.end(), [](auto& x, auto& y) { return x.value < y.value; }));
    }
}

// ---------------------------------------------------------------------------
// The merge sort that follows the runs in the data

// Inputs that exercise its runs: ascending and descending ones (with equal
// values, which a descending run must not take), runs that straddle the
// minimum run length, runs apart by a few elements, a break at the last
// element, and stretches that one side of a merge wins for long.
std::vector<std::vector<Probe>> run_shapes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    const int ni = static_cast<int>(n);
    std::vector<std::vector<int>> shapes(8, std::vector<int>(n));
    for (int i = 0; i < ni; ++i) {
        shapes[0][i] = i / 3;                                       // ascending, equal triples
        shapes[1][i] = (ni - i) / 3;                                // descending, equal triples
        shapes[2][i] = i % 33 + (i / 33) % 2 * 40;                  // runs of 33 and descending steps
        shapes[3][i] = i;                                           // sorted, a break at the end (below)
        shapes[4][i] = static_cast<int>(rng() % 5);                 // few distinct values
        shapes[5][i] = i < ni / 2 ? 2 * i : 2 * (i - ni / 2) + 1;   // two interleaving runs
        shapes[6][i] = i < ni / 2 ? i + ni : i;                     // two runs, swapped
        shapes[7][i] = (i / 31) % 2 ? -i : i;                       // runs of 31 alternating direction
    }
    if (n > 0) shapes[3][n - 1] = -1;
    for (std::size_t k = 0; n > 1 && k < n / 100 + 1; ++k) std::swap(shapes[5][rng() % n], shapes[5][rng() % n]);
    std::vector<std::vector<Probe>> out;
    for (const auto& values : shapes) {
        std::vector<Probe> data;
        for (int v : values) data.push_back({v, static_cast<int>(data.size())});
        out.push_back(std::move(data));
    }
    return out;
}

TEST(RunMergeSort, LeavesTheOneStableOrder) {
    for (std::size_t n : {0u, 1u, 2u, 31u, 32u, 33u, 63u, 64u, 65u, 100u, 257u, 1000u, 4099u, 20000u}) {
        const auto shapes = run_shapes(n, static_cast<unsigned>(n));
        for (std::size_t s = 0; s < shapes.size(); ++s) {
            auto data = shapes[s];
            auto expected = data;
            std::stable_sort(expected.begin(), expected.end(),
                             [](const Probe& x, const Probe& y) { return x.value < y.value; });
            sorting::run_merge_sort(std::span<Probe>(data));
            SCOPED_TRACE(::testing::Message() << "n " << n << " shape " << s);
            ASSERT_EQ(ids_of(data), ids_of(expected));
        }
    }
}

TEST(RunMergeSort, PaysForTheDisorderOnly) {
    const int n = 100000;
    std::vector<Probe> data;
    for (int i = 0; i < n; ++i) data.push_back({i, i});
    probe_log().clear();
    sorting::run_merge_sort(std::span<Probe>(data));
    EXPECT_EQ(probe_log().size(), static_cast<std::size_t>(n - 1));  // one scan
    // One element out of place at the end: the scan, the insertion into the
    // last short run and the galloping merges find its place.
    data.back().value = n / 2;
    probe_log().clear();
    sorting::run_merge_sort(std::span<Probe>(data));
    EXPECT_LT(probe_log().size(), static_cast<std::size_t>(n + 200));
    EXPECT_EQ(data[n / 2 + 1].id, n - 1);  // after the equal element already there
}

TEST(RunMergeSort, ContradictoryRelationsLeaveAPermutation) {
    using C = Chaos<ChaosMode::Random>;
    for (std::size_t n : {2u, 33u, 100u, 1000u, 5000u}) {
        std::vector<C> data(n);
        for (std::size_t i = 0; i < n; ++i) data[i].id = static_cast<int>(i);
        sorting::run_merge_sort(std::span<C>(data));
        std::vector<int> ids;
        for (const C& x : data) ids.push_back(x.id);
        std::sort(ids.begin(), ids.end());
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(ids[i], static_cast<int>(i)) << "n " << n;
    }
}

}  // namespace
}  // namespace tembric::testing
