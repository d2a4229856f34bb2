// The distribution pass of large unique-order arrays against a plain
// comparison sort, bit for bit: every element type, shapes that put all keys
// in one bucket, few values, sorted runs, values the sample misses, sizes
// around every threshold of the pass, one and several threads, every vector
// level (each has its own copy of the bucket computation; without the
// kernels the buckets are radix sorted); its memory (one second array, tables
// of a fixed size, nothing when that cannot be had); and another thread
// writing the array meanwhile. This binary replaces the global allocator to
// count and refuse allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <type_traits>
#include <vector>

#include "replaced_allocator.hpp"
#include "support.hpp"
#include "tembric/sorting/engine/distribution/distribution_sort.hpp"
#include "tembric/sorting/engine/numeric_sort.hpp"
#include "tembric/sorting/kernels/vector_sort.hpp"

namespace {

// While armed (on the testing thread only), allocations are added up, and
// those of at least fail_from bytes fail.
struct AllocatorControl {
    std::atomic<bool> armed{false};
    std::size_t fail_from = static_cast<std::size_t>(-1);
    std::size_t total = 0;
};
AllocatorControl control;

}  // namespace

void* test_allocate(std::size_t bytes) noexcept {
    if (control.armed.load(std::memory_order_relaxed)) {
        if (bytes >= control.fail_from) return nullptr;
        control.total += bytes;
    }
    return std::malloc(bytes == 0 ? 1 : bytes);
}

namespace {

using namespace tembric::sorting;
namespace dist = tembric::sorting::distribution;

template <class T>
class DistributionPass : public ::testing::Test {};

using Elements = tembric::testing::to_gtest_types<tembric::sorting::KernelTypes>::type;
TYPED_TEST_SUITE(DistributionPass, Elements);

// one_bucket: values of four scales (below 2^6, 2^14, 2^22, 2^30) and one far
// value, so that each pass leaves most keys in its first bucket and the next
// must split that again, until the bound on passes.
// sorted_runs: ascending runs of 1000 from random starts.
// negative_zeros: random floats with -0.0 (and no +0.0) among them.
// rare_lower: all equal but a few smaller values where the sample does not
// look, so that the sample's split leaves every key in one bucket.
// rare_extremes: random values and, where the sample does not look, the
// least and the greatest value of the type (the infinities for floats).
// tiny: floats of subnormal magnitude (a value range too narrow to scale),
// small integers.
enum class Shape {
    random, one_bucket, few_distinct, sorted_runs, all_equal, extremes, negative_zeros,
    two_values, sorted, reversed, rare_lower, rare_extremes, tiny
};
constexpr Shape kShapes[] = {Shape::random,         Shape::one_bucket, Shape::few_distinct, Shape::sorted_runs,
                             Shape::all_equal,      Shape::extremes,   Shape::negative_zeros, Shape::two_values,
                             Shape::sorted,         Shape::reversed,   Shape::rare_lower,     Shape::rare_extremes,
                             Shape::tiny};

template <class T>
T random_value(std::mt19937_64& rng) {
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(std::normal_distribution<double>(0.0, 1e6)(rng));
    else
        return static_cast<T>(rng());
}

template <class T>
std::vector<T> make(Shape shape, std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<T> v(n);
    T run = 0;
    for (std::size_t i = 0; i < n; ++i) {
        switch (shape) {
            case Shape::random: v[i] = random_value<T>(rng); break;
            case Shape::one_bucket:
                v[i] = i == n / 3 ? std::numeric_limits<T>::max()
                                  : static_cast<T>(rng() % (std::uint64_t{1} << (6 + 8 * (rng() % 4))));
                break;
            case Shape::few_distinct: v[i] = static_cast<T>(static_cast<int>(rng() % 5) * 1000 - 1000); break;
            case Shape::sorted_runs:
                if (i % 1000 == 0) run = static_cast<T>(rng() % 1000000);
                v[i] = static_cast<T>(run + static_cast<T>(i % 1000));
                break;
            case Shape::all_equal: v[i] = static_cast<T>(7); break;
            case Shape::extremes: {
                const T pool[] = {std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max(),
                                  static_cast<T>(std::numeric_limits<T>::lowest() / 2), T{0}, T{1},
                                  std::is_floating_point_v<T> ? std::numeric_limits<T>::infinity() : T{2},
                                  std::is_floating_point_v<T> ? -std::numeric_limits<T>::infinity() : T{3},
                                  std::is_floating_point_v<T> ? std::numeric_limits<T>::denorm_min() : T{4}};
                v[i] = pool[rng() % std::size(pool)];
                break;
            }
            case Shape::negative_zeros:
                v[i] = std::is_floating_point_v<T> && rng() % 5 == 0 ? static_cast<T>(-0.0) : random_value<T>(rng);
                break;
            case Shape::two_values: v[i] = static_cast<T>(rng() % 2 ? 9 : 5); break;
            case Shape::sorted:
            case Shape::reversed: v[i] = random_value<T>(rng); break;
            case Shape::rare_lower: v[i] = static_cast<T>(i % 997 == 1 ? i % 5 : 7); break;
            case Shape::rare_extremes:
                if (i % 997 == 1) {
                    constexpr bool kFloat = std::is_floating_point_v<T>;
                    v[i] = rng() % 2 ? (kFloat ? std::numeric_limits<T>::infinity() : std::numeric_limits<T>::max())
                                     : (kFloat ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::lowest());
                } else {
                    v[i] = random_value<T>(rng);
                }
                break;
            case Shape::tiny:
                if constexpr (std::is_floating_point_v<T>) {
                    const T unit = std::numeric_limits<T>::denorm_min();
                    v[i] = static_cast<T>(static_cast<int>(rng() % 2001) - 1000) * unit;
                    if (v[i] == T{0}) v[i] = unit;  // no zeros of both signs
                } else {
                    v[i] = static_cast<T>(rng() % 200);
                }
                break;
        }
    }
    if (shape == Shape::sorted) std::sort(v.begin(), v.end());
    if (shape == Shape::reversed) std::sort(v.begin(), v.end(), [](T x, T y) { return y < x; });
    return v;
}

// Sorts data with the pass on `threads` threads and checks it against std::sort
// bit for bit; where the pass declines (integers on one thread without the
// kernels), the data must be untouched.
template <class T>
void expect_sorts(std::vector<T> data, unsigned threads, const char* what) {
    std::vector<T> want = data;
    std::sort(want.begin(), want.end());
    const std::vector<T> input = data;
    const bool sorted = dist::sort(std::span<T>(data), threads);
    const std::vector<T>& expected = sorted ? want : input;
    ASSERT_EQ(data.size(), expected.size());
    EXPECT_TRUE(data.empty() || std::memcmp(data.data(), expected.data(), data.size() * sizeof(T)) == 0)
        << what << " n=" << data.size() << " threads=" << threads << " sorted=" << sorted;
}

const char* name_of(Shape shape) {
    constexpr const char* names[] = {"random",     "one_bucket", "few_distinct", "sorted_runs",   "all_equal",
                                     "extremes",   "negative_zeros", "two_values", "sorted",      "reversed",
                                     "rare_lower", "rare_extremes",  "tiny"};
    return names[static_cast<int>(shape)];
}

// Sizes around each threshold: the quicksort of small buckets, the size up to
// which a range is sorted without a pass, the pass's own minimum, a size
// whose buckets are distributed again (one_bucket), and the size from which
// whole lines are streamed past the caches.
template <class T>
std::vector<std::size_t> sizes() {
    constexpr std::size_t leaf = dist::kLeafBytes / sizeof(T);
    constexpr std::size_t stream = dist::kStreamBytes / sizeof(T);
    return {0, 1, 2, tembric::sorting::engine::kSmallBucket, tembric::sorting::engine::kSmallBucket + 1, dist::kMinSize - 1, dist::kMinSize,
            leaf, leaf + 1, 4 * leaf + 1, stream - 1, stream};
}

TYPED_TEST(DistributionPass, OneThreadMatchesAComparisonSort) {
    using T = TypeParam;
    for (Shape shape : kShapes)
        for (std::size_t n : sizes<T>()) expect_sorts(make<T>(shape, n, n + static_cast<int>(shape)), 1, name_of(shape));
}

// Caps the vector level for one test and puts the best one back after it.
class LevelCap {
public:
    explicit LevelCap(vector::Level cap) : level_(vector::use_level(cap)) {}
    ~LevelCap() { vector::use_level(vector::best_level()); }
    LevelCap(const LevelCap&) = delete;
    LevelCap& operator=(const LevelCap&) = delete;
    vector::Level level() const { return level_; }

private:
    vector::Level level_;
};

// The lower levels of this CPU: their own bucket computation, and without any
// kernels the radix sort of buckets. One size of a single pass and one whose
// buckets are distributed again.
TYPED_TEST(DistributionPass, LowerVectorLevelsMatchAComparisonSort) {
    using T = TypeParam;
    for (vector::Level cap : vector::kLevels) {
        if (cap >= vector::best_level()) continue;
        const LevelCap level(cap);
        SCOPED_TRACE(vector::level_name(level.level()));
        for (Shape shape : kShapes)
            for (std::size_t n : {dist::kMinSize + 3, 4 * dist::kLeafBytes / sizeof(T) + 1})
                for (unsigned threads : {1u, 2u})
                    expect_sorts(make<T>(shape, n, n + static_cast<int>(shape)), threads, name_of(shape));
    }
}

// Without the kernels, the engine leaves integers on one thread to its radix
// passes below kPlainIntegerDistributionMinBytes and distributes them from
// there on (floats at both sizes): either way the same array.
TYPED_TEST(DistributionPass, WithoutKernelsTheEngineSortsEitherSideOfTheIntegerThreshold) {
    using T = TypeParam;
    namespace engine = tembric::sorting::engine;
    const LevelCap level(vector::Level::none);
    const std::size_t threshold = engine::kPlainIntegerDistributionMinBytes / sizeof(T);
    for (std::size_t n : {threshold - 1, threshold}) {
        std::vector<T> data = make<T>(Shape::rare_extremes, n, n);
        std::vector<T> want = data;
        std::sort(want.begin(), want.end());
        ASSERT_TRUE(engine::sort_unique(std::span<T>(data), 1)) << "n=" << n;
        EXPECT_EQ(0, std::memcmp(data.data(), want.data(), n * sizeof(T))) << "n=" << n;
    }
}

// Each thread distributes its share: sizes where a team of 3 has 1, 2 and 3
// threads (each share holds at least kMinSize).
TYPED_TEST(DistributionPass, SeveralThreadsMatchAComparisonSort) {
    using T = TypeParam;
    for (Shape shape : kShapes)
        for (std::size_t n : {dist::kMinSize + 1, 2 * dist::kMinSize + 7, 3 * dist::kMinSize + 1})
            for (unsigned threads : {2u, 3u})
                expect_sorts(make<T>(shape, n, n + static_cast<int>(shape)), threads, name_of(shape));
}

// One second array of n elements and tables whose size does not grow with n;
// when the second array cannot be had, nothing is sorted and nothing changes.
TYPED_TEST(DistributionPass, UsesOneSecondArrayAndNothingWhenMemoryIsShort) {
    using T = TypeParam;
    constexpr std::size_t kTablesPerThread = 1 << 20;
    for (std::size_t n : {dist::kMinSize * 4, dist::kMinSize * 16}) {
        for (unsigned threads : {1u, 2u}) {
            std::vector<T> data = make<T>(Shape::random, n, 3);
            control.total = 0;
            control.armed = true;
            const bool sorted = dist::sort(std::span<T>(data), threads);
            control.armed = false;
            if (sorted) {
                EXPECT_TRUE(std::is_sorted(data.begin(), data.end()));
            }
            EXPECT_LE(control.total, n * sizeof(T) + threads * kTablesPerThread) << "n=" << n;

            data = make<T>(Shape::random, n, 3);
            const std::vector<T> input = data;
            control.fail_from = n * sizeof(T);
            control.armed = true;
            EXPECT_FALSE(dist::sort(std::span<T>(data), threads));
            control.armed = false;
            control.fail_from = static_cast<std::size_t>(-1);
            EXPECT_EQ(0, std::memcmp(data.data(), input.data(), n * sizeof(T)));
        }
    }
}

// Another thread overwrites elements with arbitrary bits while the array is
// sorted: the sort must end and stay inside the array (the sanitizer build
// checks the accesses); the result is not looked at.
TYPED_TEST(DistributionPass, AnotherThreadWritingTheArrayCannotMakeItLeave) {
    using T = TypeParam;
    const std::size_t n = 2 * dist::kMinSize + 3;
    for (int round = 0; round < 4; ++round) {
        constexpr std::size_t kGuard = 64;
        const std::vector<T> input = make<T>(round % 2 ? Shape::one_bucket : Shape::random, n, round);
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
        for (int i = 0; i < 3; ++i) dist::sort(data, round < 2 ? 1 : 2);
        stop = true;
        writer.join();
        EXPECT_EQ(0, std::memcmp(buffer.data(), original.data(), kGuard * sizeof(T)));
        EXPECT_EQ(0, std::memcmp(buffer.data() + kGuard + n, original.data() + kGuard + n, kGuard * sizeof(T)));
    }
}

}  // namespace
