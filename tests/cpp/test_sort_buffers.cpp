// The working memory of the buffered sorts: how often and how much they
// allocate, and what they do when memory runs out. This binary replaces the
// global allocator to count allocations and to refuse large ones on demand.
#include <cstdlib>

#include "replaced_allocator.hpp"
#include "support.hpp"

namespace {

// While armed, allocations are counted, and those of at least fail_from bytes fail.
struct AllocatorControl {
    bool armed = false;
    std::size_t fail_from = static_cast<std::size_t>(-1);
    std::vector<std::size_t>* sizes = nullptr;  // bytes of each allocation while armed
};
AllocatorControl control;

}  // namespace

void* test_allocate(std::size_t bytes) noexcept {
    if (control.armed) {
        if (bytes >= control.fail_from) return nullptr;
        control.armed = false;  // the log's own growth is not counted
        control.sizes->push_back(bytes);
        control.armed = true;
    }
    return std::malloc(bytes == 0 ? 1 : bytes);
}

namespace tembric::testing {
namespace {

// An element with a key and an identity, compared by key only, that logs nothing.
struct Keyed {
    int key = 0;
    int id = 0;
};

}  // namespace
}  // namespace tembric::testing

template <>
struct tembric::sorting::Relations<tembric::testing::Keyed> {
    using K = tembric::testing::Keyed;
    static constexpr bool is_integral = false;
    static bool less(const K& a, const K& b) { return a.key < b.key; }
    static bool less_equal(const K& a, const K& b) { return a.key <= b.key; }
    static bool greater(const K& a, const K& b) { return a.key > b.key; }
    static bool equal(const K& a, const K& b) { return a.key == b.key; }
    static bool in_order(const K& a, const K& b) { return a.key <= b.key; }
};

namespace tembric::testing {
namespace {

std::vector<Keyed> keyed(std::size_t n) {
    std::mt19937 rng(static_cast<unsigned>(n));
    std::vector<Keyed> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({static_cast<int>(rng() % 7), static_cast<int>(i)});
    return out;
}

bool stably_sorted(const std::vector<Keyed>& a) {
    for (std::size_t i = 1; i < a.size(); ++i)
        if (a[i - 1].key > a[i].key || (a[i - 1].key == a[i].key && a[i - 1].id > a[i].id)) return false;
    return true;
}

bool same(const std::vector<Keyed>& a, const std::vector<Keyed>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Keyed& x, const Keyed& y) { return x.key == y.key && x.id == y.id; });
}

// Runs algo over data with the allocator armed and returns the allocation sizes.
template <class Algo>
std::vector<std::size_t> sort_counting(std::vector<Keyed>& data, std::size_t fail_from = static_cast<std::size_t>(-1)) {
    std::vector<std::size_t> sizes;
    sizes.reserve(64);
    control = {true, fail_from, &sizes};
    try {
        Algo{}.sort(std::span<Keyed>(data));
    } catch (...) {
        control = {};
        throw;
    }
    control = {};
    return sizes;
}

TEST(SortBuffers, MergeSortAllocatesOneBufferOfNOnlyAboveOneElement) {
    for (std::size_t n : {0u, 1u}) {
        auto data = keyed(n);
        EXPECT_TRUE(sort_counting<sorting::MergeSort>(data).empty()) << "n=" << n;
    }
    auto data = keyed(1000);
    EXPECT_EQ(sort_counting<sorting::MergeSort>(data), std::vector<std::size_t>{1000 * sizeof(Keyed)});
    EXPECT_TRUE(stably_sorted(data));
}

TEST(SortBuffers, MergeSortOutOfMemoryLeavesTheInputUnchanged) {
    const auto input = keyed(1000);
    auto data = input;
    EXPECT_THROW(sort_counting<sorting::MergeSort>(data, 1), std::bad_alloc);
    EXPECT_TRUE(same(data, input));
}

// TimSort and BlockSort: one buffer per call, sized for the largest shorter
// run of any merge; with less memory or none they still sort, more slowly.
template <class Algo>
class MergePasses : public ::testing::Test {};
using MergePassSorts = ::testing::Types<sorting::TimSort, sorting::BlockSort>;
TYPED_TEST_SUITE(MergePasses, MergePassSorts);

bool sorted_permutation(std::vector<Keyed> a) {
    const bool sorted = std::is_sorted(a.begin(), a.end(), [](auto& x, auto& y) { return x.key < y.key; });
    std::sort(a.begin(), a.end(), [](auto& x, auto& y) { return x.id < y.id; });
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].id != static_cast<int>(i)) return false;
    return sorted;
}

TYPED_TEST(MergePasses, OneBufferPerCallSizedForTheLargestMerge) {
    const std::size_t width = std::is_same_v<TypeParam, sorting::TimSort> ? 32 : 31;  // 31 = floor(sqrt(1000))
    auto data = keyed(1000);
    const std::size_t elements = sorting::largest_merge_side(1000, width);
    EXPECT_EQ(sort_counting<TypeParam>(data), std::vector<std::size_t>{elements * sizeof(Keyed)});
    EXPECT_TRUE(sorted_permutation(data));
    auto small = keyed(32);
    EXPECT_TRUE(sort_counting<TypeParam>(small).empty());
}

TYPED_TEST(MergePasses, ShortOfMemoryMergesWithLessOrNoBuffer) {
    // Refusing every allocation forces the rotation merge throughout; refusing
    // only large ones leaves a smaller buffer for the merges that fit it.
    for (std::size_t fail_from : {std::size_t{1}, 40 * sizeof(Keyed)}) {
        auto data = keyed(3000);
        const auto sizes = sort_counting<TypeParam>(data, fail_from);
        for (std::size_t bytes : sizes) EXPECT_LT(bytes, fail_from);
        EXPECT_TRUE(sorted_permutation(data)) << "fail_from=" << fail_from;
        if constexpr (TypeParam::is_stable) {
            EXPECT_TRUE(stably_sorted(data)) << "fail_from=" << fail_from;
        }
    }
}

}  // namespace
}  // namespace tembric::testing
