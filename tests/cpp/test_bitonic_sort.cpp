// Bitonic sort: the length rule, the fixed network of comparisons and its
// exchange rule.
#include "support.hpp"

namespace tembric::testing {
namespace {

using sorting::BitonicSort;

TEST(BitonicSort, PowerOfTwoTest) {
    constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
    for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{1024}, max / 2 + 1})
        EXPECT_TRUE(sorting::is_power_of_two_length(n)) << n;
    for (std::size_t n : {std::size_t{0}, std::size_t{3}, std::size_t{6}, std::size_t{12}, max / 2, max})
        EXPECT_FALSE(sorting::is_power_of_two_length(n)) << n;
}

TEST(BitonicSort, RefusesOtherLengthsBeforeReadingAnything) {
    for (int n : {3, 5, 6, 7, 12, 100}) {
        std::vector<Probe> data;
        for (int i = 0; i < n; ++i) data.push_back({n - i, i});
        const auto input = data;
        probe_log().clear();
        try {
            BitonicSort{}.sort(std::span<Probe>(data));
            ADD_FAILURE() << "length " << n << " accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Bitonic sort requires array size to be a power of 2");
        }
        EXPECT_TRUE(probe_log().empty());
        EXPECT_EQ(ids_of(data), ids_of(input));
    }
}

// Every input of a given length gets the same n/2 * log n * (log n + 1)/2
// greater-than comparisons.
TEST(BitonicSort, SortsPowerOfTwoLengthsWithAFixedNumberOfComparisons) {
    std::mt19937 rng(11);
    for (std::size_t log_n : {0u, 1u, 2u, 3u, 10u}) {
        const std::size_t n = std::size_t{1} << log_n;
        const std::size_t comparisons = n / 2 * log_n * (log_n + 1) / 2;
        for (int shape = 0; shape < 3; ++shape) {
            std::vector<Probe> data;
            for (std::size_t i = 0; i < n; ++i) {
                const int v = shape == 0 ? static_cast<int>(i) : shape == 1 ? -static_cast<int>(i)
                                                                            : static_cast<int>(rng() % 7);
                data.push_back({v, static_cast<int>(i)});
            }
            std::vector<int> expected = values_of(data);
            std::sort(expected.begin(), expected.end());
            const auto calls = record_sort<BitonicSort>(data);
            EXPECT_EQ(calls.size(), comparisons) << "n=" << n;
            EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const RelationCall& c) { return c.op == '>'; }));
            EXPECT_EQ(values_of(data), expected);
            std::vector<int> ids = ids_of(data);
            std::sort(ids.begin(), ids.end());
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(ids[i], static_cast<int>(i));
        }
    }
    std::vector<Probe> empty;
    EXPECT_TRUE(record_sort<BitonicSort>(empty).empty());
}

// The second half is sorted descending, where a pair that is not greater is
// exchanged, equal ones included; the ascending merge then exchanges only
// strictly greater pairs.
TEST(BitonicSort, DescendingHalvesExchangeEqualElements) {
    auto data = probes({4, 4, 4, 4});
    EXPECT_EQ(record_sort<BitonicSort>(data), (std::vector<RelationCall>{
                                                  {'>', 0, 1},                // first half, ascending
                                                  {'>', 2, 3},                // second half, descending: exchanged
                                                  {'>', 0, 3}, {'>', 1, 2},   // merge of the whole, ascending
                                                  {'>', 0, 1}, {'>', 3, 2}}));
    EXPECT_EQ(ids_of(data), (std::vector<int>{0, 1, 3, 2}));
}

}  // namespace
}  // namespace tembric::testing
