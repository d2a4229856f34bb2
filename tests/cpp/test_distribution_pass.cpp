// The distribution pass of large unique-order arrays against a plain
// comparison sort, bit for bit: every element type, shapes that put all keys
// in one bucket, few values, sorted runs, sizes around every threshold of the
// pass, one and several threads; its memory (one second array, tables of a
// fixed size, nothing when that cannot be had); and another thread writing the
// array meanwhile. This binary replaces the global allocator to count and
// refuse allocations.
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
#include "tembric/sorting/distribution_sort.hpp"
#include "tembric/sorting/vector_sort.hpp"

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

using Elements = ::testing::Types<std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, float, double>;
TYPED_TEST_SUITE(DistributionPass, Elements);

// one_bucket: values of four scales (below 2^6, 2^14, 2^22, 2^30) and one far
// value, so that each pass leaves most keys in its first bucket and the next
// must split that again, until the bound on passes.
// sorted_runs: ascending runs of 1000 from random starts.
// negative_zeros: random floats with -0.0 (and no +0.0) among them.
enum class Shape { random, one_bucket, few_distinct, sorted_runs, all_equal, extremes, negative_zeros };
constexpr Shape kShapes[] = {Shape::random,    Shape::one_bucket, Shape::few_distinct,  Shape::sorted_runs,
                             Shape::all_equal, Shape::extremes,   Shape::negative_zeros};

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
        }
    }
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
    constexpr const char* names[] = {"random",    "one_bucket", "few_distinct",  "sorted_runs",
                                     "all_equal", "extremes",   "negative_zeros"};
    return names[static_cast<int>(shape)];
}

// Sizes around each threshold: the quicksort of small buckets, the size up to
// which a range is sorted without a pass, the pass's own minimum, and a size
// whose buckets are distributed again (one_bucket).
template <class T>
std::vector<std::size_t> sizes() {
    constexpr std::size_t leaf = dist::kLeafBytes / sizeof(T);
    return {0, 1, 2, dist::kSmallBucket, dist::kSmallBucket + 1, dist::kMinSize - 1, dist::kMinSize,
            leaf, leaf + 1, 4 * leaf + 1};
}

TYPED_TEST(DistributionPass, OneThreadMatchesAComparisonSort) {
    using T = TypeParam;
    for (Shape shape : kShapes)
        for (std::size_t n : sizes<T>()) expect_sorts(make<T>(shape, n, n + static_cast<int>(shape)), 1, name_of(shape));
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
