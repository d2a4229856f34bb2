// Introsort on floats whose order is not unique (NaN, zeros of both signs):
// the faster means (kernels on sub-ranges of unique order, the block form of
// Hoare's partition) against the steps taken one by one, bit for bit, at
// every vector level and from every depth budget.
#include <atomic>
#include <bit>
#include <thread>

#include "support.hpp"
#include "tembric/sorting/common/exact_partition.hpp"
#include "tembric/sorting/kernels/vector_sort.hpp"

namespace tembric::testing {
namespace {

namespace vector = sorting::vector;
using sorting::IntroSort;
using Z = std::size_t;

template <class T>
using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;

template <class T>
std::vector<Bits<T>> bits_of(const std::vector<T>& v) {
    std::vector<Bits<T>> out;
    for (T x : v) out.push_back(std::bit_cast<Bits<T>>(x));
    return out;
}

// A NaN with sign and payload drawn from rng: quiet or signalling, either sign.
template <class T>
T random_nan(std::mt19937_64& rng) {
    using U = Bits<T>;
    constexpr int mantissa = std::numeric_limits<T>::digits - 1;
    const U exponent = std::bit_cast<U>(std::numeric_limits<T>::infinity());
    U payload = static_cast<U>(rng()) & ((U{1} << mantissa) - 1);
    if (payload == 0) payload = 1;
    const U sign = static_cast<U>(rng() & 1) << (sizeof(U) * 8 - 1);
    return std::bit_cast<T>(static_cast<U>(sign | exponent | payload));
}

// Inputs built so that the steps taken decide where NaNs of different bits
// and the two zeros end up: sizes on both sides of the insertion-sort cut-off
// and of the partition's two blocks, and long ones whose sub-ranges cross
// every threshold on the way down.
template <class T>
std::vector<std::pair<std::string, std::vector<T>>> telling_inputs() {
    std::vector<std::pair<std::string, std::vector<T>>> out;
    std::mt19937_64 rng(27);
    const std::size_t block2 = 2 * sorting::kPartitionBlock;
    for (std::size_t n : {Z{33}, Z{64}, block2 - 1, block2, block2 + 1, Z{1000}, Z{4099}, Z{70000}}) {
        const std::string size = " n=" + std::to_string(n);
        auto base = [&] {  // distinct and repeated values, no zero, no NaN
            std::vector<T> v(n);
            for (T& x : v) x = static_cast<T>(static_cast<int>(rng() % (n / 2 + 3)) - static_cast<int>(n / 4)) + T(0.5);
            return v;
        };
        for (std::size_t at : {Z{0}, n / 2, n - 1}) {
            auto v = base();
            v[at] = random_nan<T>(rng);
            out.emplace_back("one NaN at " + std::to_string(at) + size, v);
        }
        {
            auto v = base();  // a NaN at each position the median of three reads
            v[0] = random_nan<T>(rng), v[n / 2] = random_nan<T>(rng), v[n - 1] = random_nan<T>(rng);
            out.emplace_back("NaN pivot" + size, v);
            v = base();
            v[n / 2] = random_nan<T>(rng), v[n - 1] = random_nan<T>(rng);
            out.emplace_back("NaN as two of three" + size, v);
        }
        for (int percent : {1, 30, 90}) {
            auto v = base();
            for (T& x : v)
                if (static_cast<int>(rng() % 100) < percent) x = random_nan<T>(rng);
            out.emplace_back(std::to_string(percent) + "% NaN" + size, v);
        }
        {
            auto v = base();  // runs of NaN
            for (std::size_t start = rng() % 7; start + 5 < n; start += 40 + rng() % 200)
                for (std::size_t k = 0; k < 5; ++k) v[start + k] = random_nan<T>(rng);
            out.emplace_back("NaN runs" + size, v);
        }
        for (std::size_t gap : {Z{1}, Z{20}, Z{200}, n - 1}) {
            if (gap >= n) continue;
            auto v = base();  // one +0.0 and one -0.0, gap apart
            const std::size_t at = rng() % (n - gap);
            v[at] = T{0.0}, v[at + gap] = T{-0.0};
            out.emplace_back("both zeros gap " + std::to_string(gap) + size, v);
            std::swap(v[at], v[at + gap]);
            out.emplace_back("both zeros swapped gap " + std::to_string(gap) + size, v);
        }
        {
            auto v = base();  // rounded to one decimal: many zeros of both signs, and missing values
            for (T& x : v) {
                const double u = std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
                x = static_cast<T>(std::round(u * 10) / 10);
                if (rng() % 100 == 0) x = random_nan<T>(rng);
            }
            out.emplace_back("rounded, 1% NaN" + size, v);
        }
        {
            auto v = base();
            std::sort(v.begin(), v.end());
            v.back() = random_nan<T>(rng);
            out.emplace_back("sorted, NaN last" + size, v);
            std::reverse(v.begin(), v.end());
            out.emplace_back("reversed, NaN first" + size, v);
        }
    }
    return out;
}

// The vector levels this CPU runs, none first.
std::vector<vector::Level> levels() {
    std::vector<vector::Level> out;
    const vector::Level saved = vector::level();
    for (vector::Level l : vector::kLevels)
        if (vector::use_level(l) == l) out.push_back(l);
    vector::use_level(saved);
    return out;
}

template <class T>
class ExactFloatSteps : public ::testing::Test {
protected:
    void TearDown() override { vector::use_level(vector::best_level()); }
};
TYPED_TEST_SUITE(ExactFloatSteps, FloatTypes);

TYPED_TEST(ExactFloatSteps, SortLeavesThePlainStepsBitsAtEveryLevel) {
    using T = TypeParam;
    const auto inputs = telling_inputs<T>();
    for (vector::Level level : levels()) {
        ASSERT_EQ(vector::use_level(level), level);
        for (const auto& [label, input] : inputs) {
            auto expected = input;
            IntroSort::sort_steps<false>(std::span<T>(expected), IntroSort::depth_budget(input.size()));
            auto data = input;
            IntroSort{}.sort(std::span<T>(data));
            ASSERT_EQ(bits_of(data), bits_of(expected)) << label << " at " << vector::level_name(level);
        }
    }
}

TYPED_TEST(ExactFloatSteps, QuickSortLeavesThePlainStepsBitsAtEveryLevel) {
    using T = TypeParam;
    const auto inputs = telling_inputs<T>();
    for (vector::Level level : levels()) {
        ASSERT_EQ(vector::use_level(level), level);
        for (const auto& [label, input] : inputs) {
            if (input.size() > 5000) continue;  // NaN pivots make Lomuto's steps quadratic
            auto expected = input;
            sorting::QuickSort::sort_plain(std::span<T>(expected));
            auto data = input;
            sorting::QuickSort{}.sort(std::span<T>(data));
            ASSERT_EQ(bits_of(data), bits_of(expected)) << label << " at " << vector::level_name(level);
        }
    }
}

TYPED_TEST(ExactFloatSteps, SpentBudgetsHeapSortTheSameSubRanges) {
    // Small budgets run out on the way down, with NaNs in the heap-sorted
    // ranges and in the ranges beside them.
    using T = TypeParam;
    const auto inputs = telling_inputs<T>();
    for (vector::Level level : levels()) {
        ASSERT_EQ(vector::use_level(level), level);
        for (const auto& [label, input] : inputs) {
            if (input.size() > 5000) continue;
            for (int budget : {0, 1, 3}) {
                auto expected = input;
                IntroSort::sort_steps<false>(std::span<T>(expected), budget);
                auto data = input;
                IntroSort::sort_steps<true>(std::span<T>(data), budget);
                ASSERT_EQ(bits_of(data), bits_of(expected))
                    << label << " budget " << budget << " at " << vector::level_name(level);
            }
        }
    }
}

TYPED_TEST(ExactFloatSteps, UniquenessTestSeesEveryNanAndBothZeros) {
    using T = TypeParam;
    std::mt19937_64 rng(5);
    for (std::size_t n : {Z{1}, Z{63}, Z{64}, Z{65}, Z{300}}) {
        std::vector<T> v(n, T{1.5});
        EXPECT_TRUE(sorting::range_has_unique_order(v.data(), n));
        for (std::size_t at : {Z{0}, n / 2, n - 1}) {
            auto w = v;
            w[at] = random_nan<T>(rng);
            EXPECT_FALSE(sorting::range_has_unique_order(w.data(), n)) << n << " " << at;
            w = v;
            w[0] = T{-0.0};
            EXPECT_TRUE(sorting::range_has_unique_order(w.data(), n));
            w[at] = T{0.0};
            EXPECT_EQ(sorting::range_has_unique_order(w.data(), n), at == 0) << n << " " << at;
        }
    }
    std::vector<T> inf{std::numeric_limits<T>::infinity(), -std::numeric_limits<T>::infinity()};
    EXPECT_TRUE(sorting::range_has_unique_order(inf.data(), inf.size()));
}

TYPED_TEST(ExactFloatSteps, AnotherThreadWritingTheArrayCannotTakeTheSortOutside) {
    // The result is not defined then; the sort must end and stay within the
    // array (checked for bounds under ASan).
    using T = TypeParam;
    std::mt19937_64 rng(9);
    std::vector<T> data(200000);
    for (T& x : data) x = rng() % 3 == 0 ? random_nan<T>(rng) : static_cast<T>(rng() % 1000);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::mt19937_64 wrng(11);
        while (!done.load(std::memory_order_relaxed)) {
            const std::size_t i = wrng() % data.size();
            // Relaxed atomic stores: a race the sort must survive, not undefined behaviour.
            std::atomic_ref<T>(data[i]).store(wrng() % 2 ? random_nan<T>(wrng) : static_cast<T>(wrng() % 1000),
                                              std::memory_order_relaxed);
        }
    });
    for (int round = 0; round < 5; ++round) IntroSort{}.sort(std::span<T>(data));
    done = true;
    writer.join();
    SUCCEED();
}

}  // namespace
}  // namespace tembric::testing
