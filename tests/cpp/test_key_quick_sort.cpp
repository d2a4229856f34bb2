// The quicksort by key behind introsort's numeric path (where the vector
// kernels are unavailable) and the list sorts' keyed records: the shared
// shapes and sizes bit for bit, the partition's split, and keys that change
// while the sort runs.
#include "tembric/sorting/common/key_quick_sort.hpp"

#include "support.hpp"

namespace tembric::testing {
namespace {

using sorting::block_partition_by_key;
using sorting::quick_sort_by_key;

constexpr auto identity = [](auto x) { return x; };

template <class T>
class KeyQuickSort : public ::testing::Test {};
TYPED_TEST_SUITE(KeyQuickSort, NumericTypes);

TYPED_TEST(KeyQuickSort, SortsEveryShapeAndSizeBitForBit) {
    using T = TypeParam;
    for (Shape shape : kShapes) {
        for (std::size_t n : kShapeSizes) {
            std::vector<T> data = shaped_values<T>(shape, n);
            std::vector<T> expected = data;
            std::sort(expected.begin(), expected.end());
            quick_sort_by_key(data.data(), n, identity);
            EXPECT_TRUE(same_bits(data, expected)) << shape_name(shape) << " n=" << n;
        }
    }
}

TYPED_TEST(KeyQuickSort, HeapsortOnceTheBudgetIsSpent) {
    using T = TypeParam;
    for (std::size_t n : {33u, 257u, 10001u}) {
        std::vector<T> data = shaped_values<T>(Shape::Random, n);
        std::vector<T> expected = data;
        std::sort(expected.begin(), expected.end());
        quick_sort_by_key(data.data(), n, 0, identity);
        EXPECT_TRUE(same_bits(data, expected)) << "n=" << n;
    }
}

// Records ordered by a projected key: distinct keys leave the one order, equal
// keys a permutation sorted by key.
struct Keyed {
    std::uint64_t key;
    int id;
};

TEST(KeyQuickSort, SortsRecordsByTheirProjectedKey) {
    const auto key = [](const Keyed& r) { return r.key; };
    for (Shape shape : kShapes) {
        for (std::size_t n : kShapeSizes) {
            const auto ranks = shape_ranks(shape, n);
            std::vector<Keyed> data;
            for (std::size_t i = 0; i < n; ++i) data.push_back({static_cast<std::uint64_t>(ranks[i]), static_cast<int>(i)});
            quick_sort_by_key(data.data(), n, key);
            std::vector<int> ids;
            for (std::size_t i = 0; i < n; ++i) {
                ids.push_back(data[i].id);
                EXPECT_EQ(data[i].key, static_cast<std::uint64_t>(ranks[data[i].id])) << shape_name(shape) << " n=" << n;
                if (i > 0) {
                    ASSERT_LE(data[i - 1].key, data[i].key) << shape_name(shape) << " n=" << n;
                }
            }
            std::sort(ids.begin(), ids.end());
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(ids[i], static_cast<int>(i)) << shape_name(shape) << " n=" << n;
        }
    }
}

TEST(KeyQuickSort, PartitionSplitsInsideTheRangeAroundThePivot) {
    for (std::size_t m : {3u, 4u, 100u, 129u, 130u, 300u, 5000u}) {
        for (Shape shape : kShapes) {
            std::vector<std::int64_t> a = shape_ranks(shape, m);
            // The bounds the partition is given: a[0] <= pivot <= a[m - 1].
            if (a[m / 2] < a[0]) std::swap(a[0], a[m / 2]);
            if (a[m - 1] < a[m / 2]) std::swap(a[m / 2], a[m - 1]);
            if (a[m / 2] < a[0]) std::swap(a[0], a[m / 2]);
            const std::int64_t pivot = a[m / 2];
            const std::size_t p = block_partition_by_key(a.data(), m, pivot, identity);
            ASSERT_GE(p, 1u);
            ASSERT_LE(p, m - 1);
            for (std::size_t i = 0; i < p; ++i) ASSERT_LE(a[i], pivot) << shape_name(shape) << " m=" << m;
            for (std::size_t i = p; i < m; ++i) ASSERT_GE(a[i], pivot) << shape_name(shape) << " m=" << m;
        }
    }
}

// Keys that answer at random, as numbers another thread writes would, mostly
// below the pivot, evenly, or mostly above it: every scan stays inside the
// range (ASan), the split stays in [1, m - 1], the sort ends and leaves a
// permutation.
TEST(KeyQuickSort, KeysChangingDuringTheSortStayInBoundsAndEnd) {
    std::mt19937_64 rng(99);
    for (std::size_t m : {3u, 33u, 129u, 130u, 1000u, 10001u}) {
        for (int round = 0; round < 30; ++round) {
            const std::uint64_t high_in_64 = round % 3 == 0 ? 1 : round % 3 == 1 ? 32 : 63;
            // Reads the record (0), so that a read outside the range shows.
            const auto changing = [&rng, high_in_64](const Keyed& r) -> std::uint64_t {
                return r.key + (rng() % 64 < high_in_64 ? 3 : 0);
            };
            std::vector<Keyed> a(m);
            for (std::size_t i = 0; i < m; ++i) a[i] = {0, static_cast<int>(i)};
            const std::size_t p = block_partition_by_key(a.data(), m, std::uint64_t{2}, changing);
            ASSERT_GE(p, 1u);
            ASSERT_LE(p, m - 1);
            quick_sort_by_key(a.data(), m, changing);
            std::vector<int> ids;
            for (const Keyed& r : a) ids.push_back(r.id);
            std::sort(ids.begin(), ids.end());
            for (std::size_t i = 0; i < m; ++i) ASSERT_EQ(ids[i], static_cast<int>(i)) << "m=" << m;
        }
    }
}

}  // namespace
}  // namespace tembric::testing
