// Properties every algorithm of the table must have, typed over the table and
// the element types: sorted permutations, stability where declared, the
// integral-only refusal, and termination within bounds under relations that
// contradict one another.
#include "support.hpp"

namespace tembric::testing {
namespace {

using AllCases = cross<sorting::SortingAlgorithms, NumericElements>::type;

template <class C>
class SortsNumeric : public ::testing::Test {};
TYPED_TEST_SUITE(SortsNumeric, to_gtest_types<AllCases>::type);

constexpr bool is_power_of_two(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Algorithms whose count table has one entry per value between the smallest and
// the largest: wide random values would need a table beyond memory, so they get
// values from a window of about 2^20 (across zero for the signed types).
template <class Algo>
inline constexpr bool counts_each_value =
    std::is_same_v<Algo, sorting::CountingSort> || std::is_same_v<Algo, sorting::PigeonholeSort>;

TYPED_TEST(SortsNumeric, MatchesStdSortOrRefuses) {
    using Algo = typename TypeParam::Algorithm;
    using T = typename TypeParam::Element;
    for (std::size_t n : {0u, 1u, 2u, 3u, 7u, 8u, 31u, 32u, 33u, 64u, 100u, 255u, 256u, 300u, 1024u, 5000u}) {
        for (bool narrow : {false, true}) {
            std::vector<T> input = random_values<T>(n, 1000 + n, narrow);
            if constexpr (counts_each_value<Algo> && std::is_integral_v<T>) {
                if (!narrow) {
                    for (T& x : input) x = static_cast<T>(x / (std::numeric_limits<T>::max() >> 19));
                }
            }
            std::vector<T> data = input;
            std::vector<T> expected = input;
            std::sort(expected.begin(), expected.end());
            if constexpr (Algo::integral_only && !sorting::is_integral_element<T>) {
                EXPECT_THROW(Algo{}.sort(std::span<T>(data)), std::invalid_argument);
                EXPECT_TRUE(same_bits(data, input));
                continue;
            }
            try {
                Algo{}.sort(std::span<T>(data));
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Bitonic sort requires array size to be a power of 2");
                EXPECT_FALSE(is_power_of_two(n));
                EXPECT_TRUE(same_bits(data, input)) << "refused input must be unchanged";
                continue;
            }
            EXPECT_EQ(data, expected) << Algo::name << " n=" << n;
        }
    }
}

TYPED_TEST(SortsNumeric, IntegralOnlyMessageNamesTheAlgorithm) {
    using Algo = typename TypeParam::Algorithm;
    using T = typename TypeParam::Element;
    if constexpr (Algo::integral_only && !sorting::is_integral_element<T>) {
        std::vector<T> empty;
        try {
            Algo{}.sort(std::span<T>(empty));
            FAIL() << "expected a refusal even for an empty input";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string(Algo::type_name) + " requires an integral type");
        }
    }
}

// Comparison sorts on floats with NaN and signed zeros: a permutation, bit for bit.
template <class Algo>
class ComparisonSort : public ::testing::Test {};
TYPED_TEST_SUITE(ComparisonSort, to_gtest_types<ComparisonSorts>::type);

TYPED_TEST(ComparisonSort, NanAndSignedZerosLeaveAPermutation) {
    using Algo = TypeParam;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (std::size_t n : {2u, 8u, 33u, 64u, 256u, 300u, 1024u}) {
        std::vector<double> input = random_values<double>(n, n, true);
        for (std::size_t i = 0; i < n; i += 5) input[i] = (i % 3 == 0) ? nan : (i % 3 == 1 ? -0.0 : 0.0);
        input[n / 2] = -nan;
        input[n - 1] = -inf;
        std::vector<double> data = input;
        try {
            Algo{}.sort(std::span<double>(data));
        } catch (const std::invalid_argument&) {
            continue;  // bitonic sort of a length it refuses
        }
        auto bits = [](std::vector<double> v) {
            std::vector<std::uint64_t> out;
            for (double d : v) out.push_back(std::bit_cast<std::uint64_t>(d));
            std::sort(out.begin(), out.end());
            return out;
        };
        EXPECT_EQ(bits(data), bits(input)) << Algo::name << " n=" << n;
    }
}

TYPED_TEST(ComparisonSort, StableWhenDeclaredStable) {
    using Algo = TypeParam;
    if constexpr (Algo::is_stable) {
        for (std::size_t n : {2u, 16u, 33u, 100u, 256u, 300u, 1024u}) {
            std::vector<Probe> data;
            std::mt19937 rng(static_cast<unsigned>(n));
            for (std::size_t i = 0; i < n; ++i) data.push_back({static_cast<int>(rng() % 5), static_cast<int>(i)});
            Algo{}.sort(std::span<Probe>(data));
            for (std::size_t i = 1; i < n; ++i) {
                ASSERT_LE(data[i - 1].value, data[i].value);
                if (data[i - 1].value == data[i].value) {
                    ASSERT_LT(data[i - 1].id, data[i].id) << Algo::name;
                }
            }
        }
    }
}

// Relations that answer at random, always true or always false: every algorithm
// must stay inside its sequence, end, and leave a permutation of the input.
using ChaosCases = cross<ComparisonSorts, ChaosElements>::type;
template <class C>
class UnderContradictoryRelations : public ::testing::Test {};
TYPED_TEST_SUITE(UnderContradictoryRelations, to_gtest_types<ChaosCases>::type);

TYPED_TEST(UnderContradictoryRelations, EndsWithAPermutation) {
    using Algo = typename TypeParam::Algorithm;
    using E = typename TypeParam::Element;
    for (std::size_t n : {0u, 1u, 2u, 3u, 5u, 16u, 32u, 33u, 64u, 100u, 256u, 300u, 512u}) {
        if constexpr (std::is_same_v<E, Chaos<ChaosMode::Random>>)
            expect_chaos_permutation<Algo, ChaosMode::Random>(n);
        else if constexpr (std::is_same_v<E, Chaos<ChaosMode::AlwaysTrue>>)
            expect_chaos_permutation<Algo, ChaosMode::AlwaysTrue>(n);
        else
            expect_chaos_permutation<Algo, ChaosMode::AlwaysFalse>(n);
    }
}

}  // namespace
}  // namespace tembric::testing
