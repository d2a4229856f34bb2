// The three searching algorithms: their documented results, and interpolation
// search on values whose probe estimate is no usable position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "tembric/searching/algorithms.hpp"

namespace tembric::searching {
namespace {

using Index = std::optional<std::size_t>;

// Algo is named at the call and T is deduced from both arguments, so the target must have exactly
// the element type. That is why callers write std::int64_t{5} or std::string("aa"): a plain 5
// would deduce int and fail to compile against int64 data.
template <class Algo, class T>
Index run(const std::vector<T>& data, const T& target) {
    return Algo{}.search(std::span<const T>(data), target);
}

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// A hit at position 0 is an engaged Index holding 0, which differs from nullopt, so the
// single-element cases tell "found first" from "not found".
TEST(Searching, EmptyAndSingleElement) {
    const std::vector<double> empty;
    EXPECT_EQ(run<LinearSearch>(empty, 1.0), std::nullopt);
    EXPECT_EQ(run<BinarySearch>(empty, 1.0), std::nullopt);
    EXPECT_EQ(run<InterpolationSearch>(empty, 1.0), std::nullopt);
    const std::vector<std::int64_t> one{5};
    EXPECT_EQ(run<BinarySearch>(one, std::int64_t{5}), Index(0));
    EXPECT_EQ(run<BinarySearch>(one, std::int64_t{4}), std::nullopt);  // stops at mid 0
    EXPECT_EQ(run<InterpolationSearch>(one, std::int64_t{5}), Index(0));
    EXPECT_EQ(run<InterpolationSearch>(one, std::int64_t{6}), std::nullopt);
}

TEST(Searching, WhichDuplicateEachFinds) {
    EXPECT_EQ(run<LinearSearch>(std::vector<std::int64_t>{5, 3, 5}, std::int64_t{5}), Index(0));
    // With three equal elements the first midpoint is 1, and the search returns there instead of
    // moving on to the first duplicate.
    EXPECT_EQ(run<BinarySearch>(std::vector<std::int64_t>{2, 2, 2}, std::int64_t{2}), Index(1));
    // Equal end values make the value span 7 - 7 = 0, which cannot serve as a divisor for a
    // position estimate. The target 8 checks that the same zero span also ends without a match.
    EXPECT_EQ(run<InterpolationSearch>(std::vector<std::int64_t>{7, 7, 7}, std::int64_t{7}), Index(0));
    EXPECT_EQ(run<InterpolationSearch>(std::vector<std::int64_t>{7, 7, 7}, std::int64_t{8}), std::nullopt);
}

// The midpoint 1 holds 1, which is below 3, so the search goes right, sees 2 and ends. Index 0,
// where the 3 lies, is never probed.
TEST(Searching, BinarySearchTrustsTheOrder) {
    EXPECT_EQ(run<BinarySearch>(std::vector<std::int64_t>{3, 1, 2}, std::int64_t{3}), std::nullopt);
}

// The misses cover a target below the first element, one above the last and one in the gap between
// 4 and 8. On the evenly spaced data a linear estimate is exact: (30 - 10) * 3 / (40 - 10) = 2.
TEST(Searching, InterpolationFindsTheDocumentedPositions) {
    const std::vector<double> powers{1, 2, 4, 8, 16, 32};
    EXPECT_EQ(run<InterpolationSearch>(powers, 16.0), Index(4));
    EXPECT_EQ(run<InterpolationSearch>(powers, 0.5), std::nullopt);
    EXPECT_EQ(run<InterpolationSearch>(powers, 33.0), std::nullopt);
    EXPECT_EQ(run<InterpolationSearch>(powers, 5.0), std::nullopt);
    EXPECT_EQ(run<InterpolationSearch>(std::vector<double>{10, 20, 30, 40}, 30.0), Index(2));
}

// NaN compares unequal even to itself, so a NaN target has no match in data that contains NaN. The
// last case has ordered data, where only the target is NaN.
TEST(Searching, NanIsNeverFound) {
    const std::vector<double> data{kNan, 1.0, kNan};
    EXPECT_EQ(run<LinearSearch>(data, kNan), std::nullopt);
    EXPECT_EQ(run<BinarySearch>(data, kNan), std::nullopt);
    EXPECT_EQ(run<InterpolationSearch>(data, kNan), std::nullopt);
    EXPECT_EQ(run<InterpolationSearch>(std::vector<double>{0, 1, 2}, kNan), std::nullopt);
}

// std::string compares chars as unsigned bytes, so 0xC3 sorts after 'b' even where char is signed,
// and 'B' (0x42) comes before 'a' (0x61). The data must be listed in that order for the searches
// to work.
TEST(Searching, StringsCompareByteWise) {
    const std::vector<std::string> data{"B", "a", "ab", "b", "\xc3\xa9"};
    for (std::size_t i = 0; i < data.size(); ++i) {
        EXPECT_EQ(run<BinarySearch>(data, data[i]), Index(i));
        EXPECT_EQ(run<InterpolationSearch>(data, data[i]), run<BinarySearch>(data, data[i]));
    }
    EXPECT_EQ(run<BinarySearch>(data, std::string("aa")), std::nullopt);
}

// Sorted int64 data whose values the probe cannot tell apart in double
// precision, or whose differences overflow: every present value is found at an
// index holding it, every absent one is not found, and each search ends.
TEST(InterpolationSearch, Int64BeyondDoublePrecisionAndOverflow) {
    const std::int64_t base = std::int64_t{1} << 60;  // doubles step by 256 here
    // In the first row all seven values round to the same double, 2^60, so a span taken after
    // conversion is zero. In the others kMax - kMin is 2^64 - 1, which does not fit in int64.
    std::vector<std::vector<std::int64_t>> inputs{
        {base, base + 1, base + 2, base + 3, base + 5, base + 8, base + 13},
        {kMin, kMin + 1, -1, 0, 1, kMax - 1, kMax},
        {kMin, kMax},
        {kMin, kMin + 1, kMin + 2, kMax},
    };
    std::mt19937_64 rng(7);
    for (int r = 0; r < 50; ++r) {  // clustered near the extremes, with duplicates
        std::vector<std::int64_t> v;
        for (int i = 0; i < 40; ++i) {
            const std::int64_t edge = (rng() & 1) ? kMax : kMin;
            // Offsets run from 0 to 299, so kMin + 301 and kMax - 301 below are absent from these
            // rows yet lie close to the clusters.
            const auto offset = static_cast<std::int64_t>(rng() % 300);
            v.push_back(edge == kMax ? kMax - offset : kMin + offset);
        }
        std::sort(v.begin(), v.end());
        inputs.push_back(v);
    }
    for (const auto& data : inputs) {
        for (const std::int64_t x : data) {
            const Index found = run<InterpolationSearch>(data, x);
            // The assertion leaves the test on a miss, so the empty optional is not dereferenced.
            // The value is compared rather than the index because duplicates allow several right
            // answers.
            ASSERT_TRUE(found.has_value()) << x;
            EXPECT_EQ(data[*found], x);
        }
        for (const std::int64_t x : {base + 4, base + 100, std::int64_t{2}, kMin + 301, kMax - 301}) {
            if (std::find(data.begin(), data.end(), x) == data.end()) {
                EXPECT_EQ(run<InterpolationSearch>(data, x), std::nullopt) << x;
            }
        }
    }
}

// Infinite ends give an infinite span, and inf / inf is NaN; 1.7e308 - (-1.7e308) also overflows
// to infinity. Converting such a result to an integer index is undefined behaviour in C++, so an
// estimate has to be checked before it becomes a position.
TEST(InterpolationSearch, InfiniteBoundsAndOverflowingDifferences) {
    const std::vector<std::vector<double>> inputs{
        {-kInf, -1.0, 0.0, 2.0, kInf},
        {-kInf, kInf},
        {0.0, 1.0, kInf, kInf},
        {-kInf, -kInf, 3.0},
        {-1.7e308, -1.0, 0.0, 1.0, 1.7e308},
        {-std::numeric_limits<double>::max(), std::numeric_limits<double>::max()},
        {0.0, 5e-324, 1e-323, 1.0},  // subnormal differences
    };
    for (const auto& data : inputs) {
        for (const double x : data) {
            const Index found = run<InterpolationSearch>(data, x);
            ASSERT_TRUE(found.has_value()) << x;
            EXPECT_EQ(data[*found], x);
        }
        for (const double x : {0.5, -0.5, 3e307, -3e307, 2.5}) {
            if (std::find(data.begin(), data.end(), x) == data.end()) {
                EXPECT_EQ(run<InterpolationSearch>(data, x), std::nullopt) << x;
            }
        }
    }
}

// The probe-driven searches that both the contiguous algorithms and the direct
// list search run: which positions each bound convention probes, in order.
TEST(ProbeSearch, ClosedAndHalfOpenBoundsProbeDifferentPositions) {
    const std::vector<std::int64_t> data{1, 2, 3, 4};
    // The returned probe keeps references to log and data, which must outlive it, but copies
    // target, a by-value parameter that is gone once this lambda returns.
    auto logged = [&](std::vector<std::size_t>& log, std::int64_t target) {
        return [&log, &data, target](std::size_t i) {
            log.push_back(i);
            return compare_with_target(data[i], target);
        };
    };
    struct Case {
        std::int64_t target;
        std::vector<std::size_t> closed, half_open;
        Index result;
    };
    // For four elements, closed bounds start at (0 + 3) / 2 = 1 and half-open ones at (0 + 4) / 2
    // = 2. Target 4 therefore takes probes 1, 2, 3 in one and 2, 3 in the other, while the results
    // agree.
    for (const Case& c : {Case{4, {1, 2, 3}, {2, 3}, 3}, Case{1, {1, 0}, {2, 1, 0}, 0},
                          Case{0, {1, 0}, {2, 1, 0}, std::nullopt}, Case{5, {1, 2, 3}, {2, 3}, std::nullopt}}) {
        std::vector<std::size_t> closed, half_open;
        EXPECT_EQ(binary_search_closed(data.size(), logged(closed, c.target)), c.result);
        EXPECT_EQ(binary_search_half_open(data.size(), logged(half_open, c.target)), c.result);
        EXPECT_EQ(closed, c.closed) << c.target;
        EXPECT_EQ(half_open, c.half_open) << c.target;
    }
}

// NaN is neither less than nor equal to anything, which leaves Above as the answer on either side.
// Negative zero equals zero under IEEE comparison, hence Equal.
TEST(ProbeSearch, NanMovesDownAndGoneEndsUnfound) {
    EXPECT_EQ(compare_with_target(kNan, 1.0), Probe::Above);
    EXPECT_EQ(compare_with_target(1.0, kNan), Probe::Above);
    EXPECT_EQ(compare_with_target(0.5, 1.0), Probe::Below);
    EXPECT_EQ(compare_with_target(-0.0, 0.0), Probe::Equal);
    // A probe that reports Gone (a list that shrank) ends each search unfound.
    std::vector<std::size_t> seen;
    auto gone_from_2 = [&](std::size_t i) {
        seen.push_back(i);
        return i >= 2 ? Probe::Gone : Probe::Below;
    };
    EXPECT_EQ(binary_search_half_open(8, gone_from_2), std::nullopt);
    EXPECT_EQ(binary_search_closed(8, gone_from_2), std::nullopt);
    // This search is given no size, so with a probe that never answers Equal it is Gone that stops
    // it.
    EXPECT_EQ(linear_search_by(gone_from_2), std::nullopt);
    // All three searches append to the same log, so their order above matters: half-open probes 4,
    // closed probes 3, and each stops at once. The linear one passes 0 and 1, which are Below, and
    // stops at 2.
    EXPECT_EQ(seen, (std::vector<std::size_t>{4, 3, 0, 1, 2}));
}

}  // namespace
}  // namespace tembric::searching
