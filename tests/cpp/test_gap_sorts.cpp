// Shell and comb sort: the gaps they use, read back from the comparisons they
// make, and how they treat equal elements.
#include "support.hpp"

namespace tembric::testing {
namespace {

using sorting::CombSort;
using sorting::ShellSort;

struct Pass {
    std::size_t gap;
    bool swapped;
    bool operator==(const Pass&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Pass& p) {
    return os << "gap " << p.gap << (p.swapped ? " swapped" : "");
}

// Replays comb sort's comparisons (later element left, earlier right) over the
// input to recover the passes: the gap of each comparison is the distance of
// its operands, a pass starts where the earlier operand is at position 0, and
// a true answer is a swap.
std::vector<Pass> comb_passes(const std::vector<Probe>& input, const std::vector<RelationCall>& calls) {
    std::vector<std::size_t> position(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) position[static_cast<std::size_t>(input[i].id)] = i;
    std::vector<Pass> passes;
    for (const RelationCall& c : calls) {
        EXPECT_EQ(c.op, '<');
        const std::size_t later = position[static_cast<std::size_t>(c.left)];
        const std::size_t earlier = position[static_cast<std::size_t>(c.right)];
        EXPECT_LT(earlier, later) << "the later element must be the left operand";
        if (earlier == 0 || passes.empty()) passes.push_back({later - earlier, false});
        EXPECT_EQ(later - earlier, passes.back().gap) << "one gap per pass";
        if (input[static_cast<std::size_t>(c.left)].value < input[static_cast<std::size_t>(c.right)].value) {
            passes.back().swapped = true;
            std::swap(position[static_cast<std::size_t>(c.left)], position[static_cast<std::size_t>(c.right)]);
        }
    }
    return passes;
}

std::vector<Probe> reversed_probes(int n) {
    std::vector<Probe> out;
    for (int i = 0; i < n; ++i) out.push_back({n - i, i});
    return out;
}

std::vector<Probe> ordered_probes(int n) {
    std::vector<Probe> out;
    for (int i = 0; i < n; ++i) out.push_back({i, i});
    return out;
}

TEST(CombSort, GapsShrinkByTenThirteenthsBeforeEveryPass) {
    auto data = ordered_probes(100);
    const auto input = data;
    const auto passes = comb_passes(input, record_sort<CombSort>(data));
    std::vector<Pass> expected;
    for (std::size_t gap : {76u, 58u, 44u, 33u, 25u, 19u, 14u, 10u, 7u, 5u, 3u, 2u, 1u}) expected.push_back({gap, false});
    EXPECT_EQ(passes, expected);
}

TEST(CombSort, RepeatsGapOneUntilAPassSwapsNothing) {
    auto data = reversed_probes(10);
    const auto input = data;
    const auto passes = comb_passes(input, record_sort<CombSort>(data));
    const std::size_t shrinking[] = {7, 5, 3, 2};
    ASSERT_GT(passes.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(passes[i].gap, shrinking[i]);
    for (std::size_t i = 4; i < passes.size(); ++i) {
        EXPECT_EQ(passes[i].gap, 1u);
        EXPECT_EQ(passes[i].swapped, i + 1 < passes.size()) << "pass " << i;
    }
    EXPECT_EQ(values_of(data), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(CombSort, ShrinkIsExactForGapsTooLargeToMultiplyByTen) {
    constexpr std::size_t big = std::numeric_limits<std::size_t>::max();
    EXPECT_EQ(sorting::comb_shrink(big), big / 13 * 10 + big % 13 * 10 / 13);
    EXPECT_GT(sorting::comb_shrink(big), big / 13 * 7);
    EXPECT_EQ(sorting::comb_shrink(13), 10u);
    EXPECT_EQ(sorting::comb_shrink(9), 6u);  // no special case for 9 and 10
    EXPECT_EQ(sorting::comb_shrink(10), 7u);
    EXPECT_EQ(sorting::comb_shrink(1), 1u);
}

// The first gap and every later one, read from the first comparison of each
// pass on an ordered input (the moving element v is the left operand).
std::vector<std::size_t> shell_gaps_used(int n) {
    auto data = ordered_probes(n);
    std::vector<std::size_t> gaps;
    for (const RelationCall& c : record_sort<ShellSort>(data)) {
        EXPECT_EQ(c.op, '<');
        const auto gap = static_cast<std::size_t>(c.left - c.right);
        if (gaps.empty() || gaps.back() != gap) gaps.push_back(gap);
    }
    return gaps;
}

TEST(ShellSort, StartsWithTheLargestGapBelowTheLength) {
    EXPECT_TRUE(shell_gaps_used(1).empty());
    for (int n : {2, 3, 4}) EXPECT_EQ(shell_gaps_used(n), (std::vector<std::size_t>{1})) << n;
    EXPECT_EQ(shell_gaps_used(5), (std::vector<std::size_t>{4, 1}));
    EXPECT_EQ(shell_gaps_used(701), (std::vector<std::size_t>{301, 132, 57, 23, 10, 4, 1}));
    EXPECT_EQ(shell_gaps_used(702), (std::vector<std::size_t>{701, 301, 132, 57, 23, 10, 4, 1}));
}

TEST(ShellSort, FirstGapForLongSequences) {
    const std::pair<std::size_t, std::size_t> cases[] = {
        {1'000'000, 460316}, {1'035'711, 460316}, {1'035'712, 1035711},
        {680297215, 302354318}, {680297216, 680297215}, {std::numeric_limits<std::size_t>::max(), 680297215}};
    for (auto [n, gap] : cases) EXPECT_EQ(sorting::shell_gaps[sorting::shell_first_gap_index(n)], gap) << n;
}

TEST(ShellSort, ReversesEqualElementsThatAGapCarriesPast) {
    auto data = probes({1, 1, 0, 0, 0});
    ShellSort{}.sort(std::span<Probe>(data));
    // Gap 4 moves the first 1 to the end, behind its equal twin: [0, 1', 0, 0, 1].
    EXPECT_EQ(ids_of(data), (std::vector<int>{4, 2, 3, 1, 0}));
}

TEST(GapSorts, MoveNothingOnEqualOrTinyInput) {
    for (int n : {0, 1, 2, 9, 33}) {
        std::vector<Probe> equal;
        for (int i = 0; i < n; ++i) equal.push_back({5, i});
        auto for_comb = equal;
        ShellSort{}.sort(std::span<Probe>(equal));
        CombSort{}.sort(std::span<Probe>(for_comb));
        EXPECT_EQ(ids_of(equal), ids_of(for_comb));
        for (int i = 0; i < n; ++i) EXPECT_EQ(equal[static_cast<std::size_t>(i)].id, i);
    }
    for (std::vector<Probe> tiny : {std::vector<Probe>{}, probes({3})}) {
        EXPECT_TRUE(record_sort<ShellSort>(tiny).empty());
        EXPECT_TRUE(record_sort<CombSort>(tiny).empty());
    }
}

}  // namespace
}  // namespace tembric::testing
