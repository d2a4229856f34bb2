// Properties every algorithm of the table must have, typed over the table and
// the element types: sorted permutations, stability where declared, the
// integral-only refusal, and termination within bounds under relations that
// contradict one another.
#include "support.hpp"

namespace tembric::testing {
namespace {

using AllCases = cross<sorting::SortingAlgorithms, NumericElements>::type;

// Every algorithm with every element type it accepts.
template <class C>
class SortsNumeric : public ::testing::Test {};
using AcceptedCases = to_gtest_types<filter<Accepts, AllCases>::type>::type;
TYPED_TEST_SUITE(SortsNumeric, AcceptedCases);

// Algorithms whose count table has one entry per value between the smallest and
// the largest: wide random values would need a table beyond memory, so they get
// values from a window of about 2^20 (across zero for the signed types).
template <class Algo>
inline constexpr bool counts_each_value =
    std::is_same_v<Algo, sorting::CountingSort> || std::is_same_v<Algo, sorting::PigeonholeSort>;

TYPED_TEST(SortsNumeric, SortsEveryShapeAndSize) {
    using Algo = typename TypeParam::Algorithm;
    using T = typename TypeParam::Element;
    for (Shape shape : kShapes) {
        for (std::size_t n : shape_sizes<Algo>()) {
            std::vector<T> data = shaped_values<T>(shape, n);
            std::vector<T> expected = data;
            std::sort(expected.begin(), expected.end());
            if (!sort_unless_length_refused<Algo>(data)) continue;
            EXPECT_TRUE(same_bits(data, expected)) << Algo::name << ' ' << shape_name(shape) << " n=" << n;
        }
    }
}

TYPED_TEST(SortsNumeric, SortsWideRandomValues) {
    // Values over the whole range of the type (the radix sorts' every digit),
    // and over 16 values.
    using Algo = typename TypeParam::Algorithm;
    using T = typename TypeParam::Element;
    for (std::size_t n : {3u, 7u, 8u, 64u, 100u, 300u, 1024u, 5000u}) {
        for (bool narrow : {false, true}) {
            std::vector<T> data = random_values<T>(n, 1000 + n, narrow);
            if constexpr (counts_each_value<Algo>) {
                if (!narrow) {
                    for (T& x : data) x = static_cast<T>(x / (std::numeric_limits<T>::max() >> 19));
                }
            }
            std::vector<T> expected = data;
            std::sort(expected.begin(), expected.end());
            if (!sort_unless_length_refused<Algo>(data)) continue;
            EXPECT_EQ(data, expected) << Algo::name << " n=" << n << (narrow ? " narrow" : "");
        }
    }
}

// The integral-only algorithms with the floating types: refused with a message
// that names the algorithm, before anything is read or written.
template <class C>
class RefusesNumeric : public ::testing::Test {};
using RefusedCases = to_gtest_types<filter<Refuses, AllCases>::type>::type;
TYPED_TEST_SUITE(RefusesNumeric, RefusedCases);

TYPED_TEST(RefusesNumeric, RefusesEvenAnEmptyInputNamingTheAlgorithm) {
    using Algo = typename TypeParam::Algorithm;
    using T = typename TypeParam::Element;
    for (std::size_t n : {0u, 1u, 300u}) {
        const std::vector<T> input = shaped_values<T>(Shape::Random, n);
        std::vector<T> data = input;
        try {
            Algo{}.sort(std::span<T>(data));
            ADD_FAILURE() << Algo::name << " accepted n=" << n;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), std::string(Algo::type_name) + errors::kIntegralRequired);
        }
        EXPECT_TRUE(same_bits(data, input));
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
        if (!sort_unless_length_refused<Algo>(data)) continue;
        auto bits = [](std::vector<double> v) {
            std::vector<std::uint64_t> out;
            for (double d : v) out.push_back(std::bit_cast<std::uint64_t>(d));
            std::sort(out.begin(), out.end());
            return out;
        };
        EXPECT_EQ(bits(data), bits(input)) << Algo::name << " n=" << n;
    }
}

// The comparison sorts declared stable keep equal elements in input order.
template <class Algo>
class StableSort : public ::testing::Test {};
using StableComparisonSorts = to_gtest_types<filter<IsStable, ComparisonSorts>::type>::type;
TYPED_TEST_SUITE(StableSort, StableComparisonSorts);

TYPED_TEST(StableSort, KeepsEqualElementsInInputOrder) {
    using Algo = TypeParam;
    // The shapes with equal values: four values, pairs, all equal.
    for (Shape shape : {Shape::FewDistinct, Shape::OrganPipe, Shape::AllEqual}) {
        for (std::size_t n : shape_sizes<Algo>()) {
            std::vector<Probe> data;
            const auto ranks = shape_ranks(shape, n);
            for (std::size_t i = 0; i < n; ++i) data.push_back({static_cast<int>(ranks[i]), static_cast<int>(i)});
            Algo{}.sort(std::span<Probe>(data));
            for (std::size_t i = 1; i < n; ++i) {
                ASSERT_LE(data[i - 1].value, data[i].value) << Algo::name << ' ' << shape_name(shape) << " n=" << n;
                if (data[i - 1].value == data[i].value) {
                    ASSERT_LT(data[i - 1].id, data[i].id) << Algo::name << ' ' << shape_name(shape) << " n=" << n;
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
    for (std::size_t n : {0u, 1u, 2u, 3u, 5u, 16u, 32u, 33u, 64u, 100u, 256u, 300u, 512u})
        expect_chaos_permutation<Algo, E>(n);
}

}  // namespace
}  // namespace tembric::testing
