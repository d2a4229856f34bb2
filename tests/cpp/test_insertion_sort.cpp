// InsertionSort: the comparisons it makes and its handling of NaN.
#include "support.hpp"

namespace tembric::testing {
namespace {

TEST(InsertionSort, OrderedInputMakesOneComparisonPerPairAndNoMoves) {
    auto data = probes({1, 2, 3, 4});
    auto calls = record_sort<sorting::InsertionSort>(data);
    // Each element is compared only with its left neighbour; the first false answer ends its scan,
    // so four elements cost three calls.
    EXPECT_EQ(calls, (std::vector<RelationCall>{{'>', 0, 1}, {'>', 1, 2}, {'>', 2, 3}}));
    EXPECT_EQ(ids_of(data), (std::vector<int>{0, 1, 2, 3}));
}

TEST(InsertionSort, ReversedInputShiftsWithGreaterEarlierElementLeft) {
    auto data = probes({3, 2, 1});
    auto calls = record_sort<sorting::InsertionSort>(data);
    // i = 1: 3 > 2; i = 2: 3 > 1, 2 > 1 (the earlier element is the left operand).
    EXPECT_EQ(calls, (std::vector<RelationCall>{{'>', 0, 1}, {'>', 0, 2}, {'>', 1, 2}}));
    EXPECT_EQ(values_of(data), (std::vector<int>{1, 2, 3}));
}

TEST(InsertionSort, KeepsEqualElementsInInputOrder) {
    auto data = probes({2, 1, 2, 1});
    sorting::InsertionSort{}.sort(std::span<Probe>(data));
    // Strict greater-than is false for equals, so the second 1 (id 3) passes the 2 but stops
    // behind id 1.
    EXPECT_EQ(ids_of(data), (std::vector<int>{1, 3, 0, 2}));
}

TEST(InsertionSort, NanStopsTheShift) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> data{nan, 1.0f, 0.0f};
    // NaN > 1 is false, so 1 stays; then 1 > 0 shifts 1 right, and NaN > 0 is false, leaving 0 at
    // position 1.
    sorting::InsertionSort{}.sort(std::span<float>(data));
    // NaN never equals itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(data[0]));
    EXPECT_EQ(data[1], 0.0f);
    EXPECT_EQ(data[2], 1.0f);
}

}  // namespace
}  // namespace tembric::testing
