// The vector kernels and the threaded sort against a plain comparison sort, on
// data whose ascending order is unique bit for bit: every element type at
// every instruction-set level this CPU runs, sizes around every threshold of
// the kernels, the shapes of the benchmark, and another thread writing the
// array meanwhile (no access outside it, under the sanitizers; the sort ends).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "tembric/sorting/common/order_scan.hpp"
#include "tembric/sorting/engine/numeric_sort.hpp"
#include "tembric/sorting/engine/threads.hpp"
#include "tembric/sorting/kernels/vector_sort.hpp"
#include "support.hpp"

namespace {

using namespace tembric::sorting;

// The vector levels this CPU runs, best first.
std::vector<vector::Level> runnable_levels() {
    std::vector<vector::Level> levels;
    const vector::Level saved = vector::level();
    for (vector::Level l : vector::kLevels)
        if (l != vector::Level::none && vector::use_level(l) == l) levels.insert(levels.begin(), l);
    vector::use_level(saved);
    return levels;
}

template <class T>
class VectorSort : public ::testing::Test {
protected:
    void SetUp() override {
        if (runnable_levels().empty()) GTEST_SKIP() << "this CPU cannot run the vector kernels";
        saved_ = vector::level();
    }
    void TearDown() override { vector::use_level(saved_); }

    // Runs body once at each level.
    template <class Body>
    void at_each_level(Body body) {
        for (vector::Level l : runnable_levels()) {
            SCOPED_TRACE(vector::level_name(l));
            ASSERT_EQ(vector::use_level(l), l);
            body();
        }
    }

private:
    vector::Level saved_ = vector::Level::none;
};

using Elements = tembric::testing::to_gtest_types<KernelTypes>::type;
TYPED_TEST_SUITE(VectorSort, Elements);

// Lanes per register for the element size, with the narrowest (AVX2) and
// widest (AVX-512) registers: the thresholds of the kernels are multiples of
// them.
template <class T>
constexpr std::size_t kNarrowLanes = 32 / sizeof(T);
template <class T>
constexpr std::size_t kWideLanes = 64 / sizeof(T);

template <class T>
T random_value(std::mt19937_64& rng) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(std::normal_distribution<double>(0.0, 1e6)(rng));
    } else {
        return static_cast<T>(rng());
    }
}

// equal_but_ends: one value except a greater first and a smaller last element,
// which no pivot sample sees.
enum class Shape { random, few_distinct, sorted, reversed, organ_pipe, median3_killer, all_equal, equal_but_ends, extremes };

template <class T>
std::vector<T> make(Shape shape, std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<T> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        switch (shape) {
            case Shape::random: v[i] = random_value<T>(rng); break;
            case Shape::few_distinct: v[i] = static_cast<T>(rng() % 8) - static_cast<T>(3); break;
            case Shape::sorted:
            case Shape::reversed: v[i] = static_cast<T>(i); break;
            case Shape::organ_pipe: v[i] = static_cast<T>(i < n / 2 ? i : n - i); break;
            case Shape::median3_killer: v[i] = static_cast<T>(i % 2 ? i : n / 2 + i / 2); break;
            case Shape::all_equal: v[i] = static_cast<T>(7); break;
            case Shape::equal_but_ends: v[i] = static_cast<T>(i == 0 ? 9 : i + 1 == n ? 1 : 7); break;
            case Shape::extremes: {
                const T pool[] = {std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max(),
                                  std::numeric_limits<T>::min(), static_cast<T>(0), static_cast<T>(1),
                                  std::is_floating_point_v<T> ? std::numeric_limits<T>::infinity() : T{2},
                                  std::is_floating_point_v<T> ? -std::numeric_limits<T>::infinity() : T{3},
                                  std::is_floating_point_v<T> ? std::numeric_limits<T>::denorm_min() : T{4}};
                v[i] = pool[rng() % std::size(pool)];
                break;
            }
        }
    }
    if (shape == Shape::reversed) std::reverse(v.begin(), v.end());
    return v;
}

template <class T>
void expect_same_bits(const std::vector<T>& got, const std::vector<T>& want, const char* what, std::size_t n) {
    ASSERT_EQ(got.size(), want.size());
    if (got.empty()) return;
    EXPECT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * sizeof(T))) << what << " n=" << n;
}

// Sizes around the thresholds of both register widths: one register, the
// register networks (up to 16 registers), a partition group and two, the size
// from which a split is made.
template <class T>
std::vector<std::size_t> sizes() {
    constexpr std::size_t N = kNarrowLanes<T>;
    std::vector<std::size_t> s = {0, 1, 2, 3, 7};
    for (std::size_t base : {N, 2 * N, 4 * N, 8 * N, 16 * N, 32 * N, 64 * N, 256 * N, 512 * N + 3})
        for (std::size_t d : {base - 1, base, base + 1}) s.push_back(d);
    s.push_back(1000);
    s.push_back(20000);
    return s;
}

TYPED_TEST(VectorSort, MatchesAComparisonSortOnEveryShapeAndThreshold) {
    using T = TypeParam;
    this->at_each_level([&] {
        for (Shape shape : {Shape::random, Shape::few_distinct, Shape::sorted, Shape::reversed, Shape::organ_pipe,
                            Shape::median3_killer, Shape::all_equal, Shape::equal_but_ends, Shape::extremes}) {
            for (std::size_t n : sizes<T>()) {
                std::vector<T> data = make<T>(shape, n, n * 31 + static_cast<int>(shape));
                std::vector<T> want = data;
                std::sort(want.begin(), want.end());
                vector::sort(std::span<T>(data));
                expect_same_bits(data, want, "vector::sort", n);
            }
        }
    });
}

TYPED_TEST(VectorSort, NegativeZeroWithoutPositiveZeroKeepsItsBits) {
    using T = TypeParam;
    this->at_each_level([&] {
        if constexpr (std::is_floating_point_v<T>) {
            std::vector<T> data = make<T>(Shape::random, 3000, 5);
            for (std::size_t i = 0; i < data.size(); i += 7) data[i] = -T{0};
            std::vector<T> want = data;
            std::sort(want.begin(), want.end());
            vector::sort(std::span<T>(data));
            expect_same_bits(data, want, "negative zeros", data.size());
            // -0.0 as the frequent middle value of few distinct ones: the
            // partition that leaves a pivot's copies in place writes them
            // from the pivot, which must keep the sign.
            std::mt19937_64 rng(9);
            const T few[] = {-T{1}, -T{0}, -T{0}, T{2}, T{3}};
            for (std::size_t n : {std::size_t{300}, std::size_t{5000}}) {
                data.resize(n);
                for (T& x : data) x = few[rng() % std::size(few)];
                want = data;
                std::sort(want.begin(), want.end());
                vector::sort(std::span<T>(data));
                expect_same_bits(data, want, "few values with a negative zero", n);
            }
        }
    });
}

// Values that make the order of floats not unique, or that sit at the ends of
// the order; for the integers, the ends alone.
template <class T>
std::vector<T> scan_specials() {
    std::vector<T> v = {std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max(), T{0}};
    if constexpr (std::is_floating_point_v<T>) {
        using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        const U quiet = std::bit_cast<U>(std::numeric_limits<T>::quiet_NaN());
        for (U bits : {quiet, quiet | U{1}, static_cast<U>(quiet | (U{1} << (8 * sizeof(T) - 1))),
                       std::bit_cast<U>(std::numeric_limits<T>::signaling_NaN())})
            v.push_back(std::bit_cast<T>(bits));
        v.push_back(-T{0});
        v.push_back(std::numeric_limits<T>::infinity());
        v.push_back(-std::numeric_limits<T>::infinity());
    }
    return v;
}

TYPED_TEST(VectorSort, OrderScanMatchesThePlainLoop) {
    using T = TypeParam;
    this->at_each_level([&] {
        const std::vector<T> specials = scan_specials<T>();
        std::mt19937_64 rng(17);
        auto check = [](const std::vector<T>& data, const char* what) {
            const OrderScan want = plain_scan_order(std::span<const T>(data));
            const OrderScan got = vector::scan_order(std::span<const T>(data));
            EXPECT_EQ(got.ordered, want.ordered) << what << " n=" << data.size();
            EXPECT_EQ(got.descending, want.descending) << what << " n=" << data.size();
            EXPECT_EQ(got.unique_order, want.unique_order) << what << " n=" << data.size();
        };
        // Every length up to three registers and a bit, so that each lane of the
        // full vectors and of the tail holds a special value once.
        for (std::size_t n = 0; n <= 3 * kWideLanes<T> + 2; ++n) {
            for (Shape shape : {Shape::random, Shape::few_distinct, Shape::sorted, Shape::reversed}) {
                const std::vector<T> base = make<T>(shape, n, n + 3);
                check(base, "plain");
                for (std::size_t at = 0; at < n; ++at) {
                    std::vector<T> data = base;
                    data[at] = specials[rng() % specials.size()];
                    data[rng() % n] = specials[rng() % specials.size()];
                    check(data, "with specials");
                }
            }
        }
        // A long array: both zeros far apart, then one NaN in the last element.
        std::vector<T> data = make<T>(Shape::random, 100001, 4);
        data[5] = T{0};
        check(data, "long");
        data[99990] = -T{0};
        check(data, "long, both zeros");
        data.back() = specials[3 % specials.size()];
        check(data, "long, last special");
    });
}

TYPED_TEST(VectorSort, SplitLeavesNoSmallerElementRight) {
    using T = TypeParam;
    this->at_each_level([&] {
        for (Shape shape : {Shape::random, Shape::few_distinct, Shape::organ_pipe, Shape::all_equal}) {
            std::vector<T> data = make<T>(shape, 50000, 9);
            std::vector<T> sorted = data;
            std::sort(sorted.begin(), sorted.end());
            const std::size_t k = vector::split(std::span<T>(data));
            ASSERT_LE(k, data.size());
            if (k > 0 && k < data.size()) {
                const T left_max = *std::max_element(data.begin(), data.begin() + k);
                const T right_min = *std::min_element(data.begin() + k, data.end());
                EXPECT_LT(left_max, right_min);
            }
            std::sort(data.begin(), data.end());
            expect_same_bits(data, sorted, "split permutes", data.size());
        }
    });
}

TYPED_TEST(VectorSort, ThreadedSortMatchesForAnyThreadCount) {
    using T = TypeParam;
    this->at_each_level([&] {
        const std::size_t n = parallel::kParallelMinSize + 12345;
        for (Shape shape : {Shape::random, Shape::few_distinct, Shape::organ_pipe, Shape::all_equal}) {
            const std::vector<T> input = make<T>(shape, n, 3);
            std::vector<T> want = input;
            std::sort(want.begin(), want.end());
            for (unsigned threads : {1u, 2u, 3u, 8u}) {
                std::vector<T> data = input;
                ASSERT_TRUE(engine::sort_unique(std::span<T>(data), threads));
                expect_same_bits(data, want, "engine::sort_unique", threads);
            }
        }
    });
}

// Another thread overwrites elements with arbitrary bits while the array is
// sorted: the sort must end and stay inside the array (the sanitizer build
// checks the accesses); the result is not looked at.
TYPED_TEST(VectorSort, AnotherThreadWritingTheArrayCannotMakeItLeave) {
    using T = TypeParam;
    this->at_each_level([&] {
        for (std::size_t n : {std::size_t{200}, std::size_t{5000}, parallel::kParallelMinSize + 1}) {
            for (int round = 0; round < 3; ++round) {
                // The array sits between two guard zones whose bits must survive.
                constexpr std::size_t kGuard = 64;
                const std::vector<T> input = make<T>(round == 0 ? Shape::few_distinct : Shape::random, n, round);
                std::vector<T> buffer(n + 2 * kGuard, static_cast<T>(42));
                std::copy(input.begin(), input.end(), buffer.begin() + kGuard);
                const std::vector<T> original = buffer;
                std::span<T> data(buffer.data() + kGuard, n);
                std::atomic<bool> stop{false};
                std::thread writer([&] {
                    std::mt19937_64 rng(round);
                    volatile T* p = data.data();
                    while (!stop.load(std::memory_order_relaxed)) {
                        const std::uint64_t bits = rng();
                        T value;
                        std::memcpy(&value, &bits, sizeof(T));
                        if (rng() % 2) value = static_cast<T>(rng() % 3);  // many equal values
                        p[rng() % n] = value;
                    }
                });
                for (int i = 0; i < 5; ++i) engine::sort_unique(data, 2);
                stop = true;
                writer.join();
                EXPECT_EQ(0, std::memcmp(buffer.data(), original.data(), kGuard * sizeof(T)));
                EXPECT_EQ(0, std::memcmp(buffer.data() + kGuard + n, original.data() + kGuard + n, kGuard * sizeof(T)));
            }
        }
    });
}

TEST(VectorLevel, ACapNeverRaisesTheLevelAndNoneTurnsTheKernelsOff) {
    const vector::Level saved = vector::level();
    const vector::Level best = vector::best_level();
    EXPECT_LE(saved, best);
    EXPECT_EQ(vector::use_level(vector::kTopLevel), best);
    EXPECT_EQ(vector::available(), best != vector::Level::none);
    for (vector::Level l : vector::kLevels) EXPECT_EQ(vector::use_level(l), std::min(best, l)) << vector::level_name(l);
    EXPECT_EQ(vector::use_level(vector::Level::none), vector::Level::none);
    EXPECT_EQ(vector::level(), vector::Level::none);
    EXPECT_FALSE(vector::available());
    // Without a level nothing is sorted here; the callers sort by the plain steps.
    std::vector<std::int32_t> data = {3, 1, 2};
    vector::sort(std::span<std::int32_t>(data));
    EXPECT_EQ(data, (std::vector<std::int32_t>{3, 1, 2}));
    EXPECT_FALSE(engine::sort_unique(std::span<std::int32_t>(data), 2));
    vector::use_level(saved);
    EXPECT_STREQ(vector::level_name(vector::Level::none), "none");
}

// Each level's name caps the process at that level when TEMBRIC_SIMD spells
// it, in any case and with spaces around it.
TEST(VectorLevel, EveryLevelIsNamedOnceAndItsNameIsRecognised) {
    const char* saved = std::getenv(vector::kLevelVariable);
    const std::string restore = saved ? saved : "";
    std::set<std::string> names;
    for (vector::Level l : vector::kLevels) {
        std::string spelled = std::string(" ") + vector::level_name(l) + "\t";
        for (char& c : spelled) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        ::setenv(vector::kLevelVariable, spelled.c_str(), 1);
        EXPECT_EQ(vector::unrecognised_level_setting(), "") << spelled;
        EXPECT_TRUE(names.insert(vector::level_name(l)).second) << vector::level_name(l);
    }
    ::setenv(vector::kLevelVariable, "sse9", 1);
    EXPECT_EQ(vector::unrecognised_level_setting(), "sse9");
    if (saved) ::setenv(vector::kLevelVariable, restore.c_str(), 1);
    else ::unsetenv(vector::kLevelVariable);
}

TEST(ThreadCount, TheEnvironmentCapsTheCpusOfTheProcess) {
    const char* saved = std::getenv(parallel::kThreadsVariable);
    const std::string restore = saved ? saved : "";
    ::unsetenv(parallel::kThreadsVariable);
    const unsigned cpus = parallel::thread_count();
    EXPECT_GE(cpus, 1u);
    ::setenv(parallel::kThreadsVariable, "1", 1);
    EXPECT_EQ(parallel::thread_count(), 1u);
    ::setenv(parallel::kThreadsVariable, "100000", 1);
    EXPECT_EQ(parallel::thread_count(), cpus);
    for (const char* ignored : {"", "0", "-1", "2x", "abc"}) {
        ::setenv(parallel::kThreadsVariable, ignored, 1);
        EXPECT_EQ(parallel::thread_count(), cpus) << '"' << ignored << '"';
    }
    if (saved) ::setenv(parallel::kThreadsVariable, restore.c_str(), 1);
    else ::unsetenv(parallel::kThreadsVariable);
}

}  // namespace
