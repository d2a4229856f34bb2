// Integer rows sorted by counting: which rows are counted (span at the limit
// and one past it, at both ends of every integer type, with the extremes
// where the sample does not look), that a counted row is exactly what
// std::sort leaves, and that a row not counted is left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "tembric/sorting/common/counting_sort.hpp"

namespace tembric::testing {
namespace {

using sorting::kCountingMaxRange;
using sorting::kCountingRangeShare;
using sorting::sort_by_counting;

template <class T>
class CountingSort : public ::testing::Test {};

using IntegerTypes = ::testing::Types<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                                      std::uint32_t, std::int64_t, std::uint64_t>;
TYPED_TEST_SUITE(CountingSort, IntegerTypes);

// A row of n values spanning exactly span values from lo: most in a band of
// up to 101 values (in the middle of the span, or at its bottom), the span's
// ends only at the last positions, which the sample does not read.
template <class T>
std::vector<T> banded_row(std::size_t n, T lo, std::uint64_t span, bool band_in_middle, std::mt19937_64& rng) {
    const std::uint64_t band = std::min<std::uint64_t>(span, 101);
    const std::uint64_t band_from = band_in_middle ? (span - band) / 2 : 0;
    const auto at = [&](std::uint64_t offset) { return static_cast<T>(static_cast<std::uint64_t>(lo) + offset); };
    std::vector<T> row(n);
    for (auto& x : row) x = at(band_from + rng() % band);
    row[n - 1] = at(span - 1);
    if (band_in_middle) row[n - 2] = at(0);
    return row;
}

TYPED_TEST(CountingSort, CountsRowsUpToTheLimitAndLeavesWiderOnesAlone) {
    using T = TypeParam;
    using L = std::numeric_limits<T>;
    const std::uint64_t type_values = std::uint64_t{L::max()} - static_cast<std::uint64_t>(L::min()) + 1;
    std::mt19937_64 rng(7);
    for (const std::size_t n : {std::size_t{1} << 14, std::size_t{100'000}}) {
        const std::uint64_t limit =
            std::min<std::uint64_t>({kCountingMaxRange, n / kCountingRangeShare, type_values == 0 ? ~0ull : type_values});
        for (const std::uint64_t span : {limit - 1, limit, limit + 1}) {
            if (type_values != 0 && span > type_values) continue;
            const T mid = static_cast<T>(L::min() / 2 + L::max() / 2);
            const T top = static_cast<T>(static_cast<std::uint64_t>(L::max()) - (span - 1));
            for (const T lo : {L::min(), mid, top}) {
                const std::uint64_t from_min = static_cast<std::uint64_t>(lo) - static_cast<std::uint64_t>(L::min());
                if (type_values != 0 && from_min + span > type_values) continue;
                for (const bool band_in_middle : {false, true}) {
                    const auto row = banded_row<T>(n, lo, span, band_in_middle, rng);
                    auto got = row;
                    const bool counted = sort_by_counting(std::span<T>(got));
                    ASSERT_EQ(counted, span <= limit) << "n=" << n << " span=" << span << " lo=" << +lo;
                    auto want = row;
                    if (counted) std::sort(want.begin(), want.end());
                    ASSERT_EQ(got, want) << "n=" << n << " span=" << span << " lo=" << +lo;
                }
            }
        }
    }
}

TYPED_TEST(CountingSort, ShortRowsAreNotCounted) {
    using T = TypeParam;
    std::vector<T> row((std::size_t{1} << 14) - 1, T{1});
    row[0] = T{0};
    const auto before = row;
    EXPECT_FALSE(sort_by_counting(std::span<T>(row)));
    EXPECT_EQ(row, before);
}

}  // namespace
}  // namespace tembric::testing
