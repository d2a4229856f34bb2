// QuickSort, MergeSort, HeapSort and IntroSort: the exact comparisons they make,
// the bounded recursion of quicksort, and introsort's split into insertion
// sort, one partition level and heapsort, and its numeric path against the
// literal steps bit for bit.
#include <pthread.h>

#include <bit>
#include <functional>

#include "support.hpp"

namespace tembric::testing {
namespace {

using Calls = std::vector<RelationCall>;

std::vector<Probe> random_probes(std::size_t n, int distinct, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Probe> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({static_cast<int>(rng() % distinct), static_cast<int>(i)});
    return out;
}

void expect_sorted(const std::vector<Probe>& data) {
    EXPECT_TRUE(std::is_sorted(data.begin(), data.end(), [](const Probe& x, const Probe& y) { return x.value < y.value; }));
}

// Runs fn on a thread with a small stack, so that recursion as deep as the
// input is long overflows it instead of passing unnoticed.
void run_on_small_stack(std::size_t stack_bytes, std::function<void()> fn) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    auto thunk = [](void* f) -> void* {
        (*static_cast<std::function<void()>*>(f))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, thunk, &fn), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// ---------------------------------------------------------------------------
// QuickSort

// The plain left-recursive quicksort, step by step, as the oracle of the order
// of comparisons: recursion into the left part, loop on the right part.
void reference_quicksort(std::vector<Probe>& a, std::size_t lo, std::size_t hi) {
    using R = sorting::Relations<Probe>;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (R::less(a[mid], a[lo])) std::swap(a[lo], a[mid]);
        if (R::less(a[hi], a[lo])) std::swap(a[lo], a[hi]);
        if (R::less(a[mid], a[hi])) std::swap(a[mid], a[hi]);
        std::size_t i = lo;
        for (std::size_t j = lo; j < hi; ++j)
            if (R::less_equal(a[j], a[hi])) std::swap(a[i++], a[j]);
        std::swap(a[i], a[hi]);
        if (i != 0) reference_quicksort(a, lo, i - 1);
        lo = i + 1;
    }
}

TEST(QuickSort, TwoElementsMedianStepSwapsTwiceAndPartitionPutsThePivotFirst) {
    auto data = probes({2, 1});
    const Calls calls = record_sort<sorting::QuickSort>(data);
    // mid = lo, so the first test compares a[0] with itself.
    EXPECT_EQ(calls, (Calls{{'<', 0, 0}, {'<', 1, 0}, {'<', 1, 0}, {'l', 0, 1}}));
    EXPECT_EQ(ids_of(data), (std::vector<int>{1, 0}));
}

TEST(QuickSort, ThreeElementsMedianMovesToTheTopAndSplitsInTheMiddle) {
    auto data = probes({1, 2, 3});
    const Calls calls = record_sort<sorting::QuickSort>(data);
    // [1, 3, 2] after the median step, pivot 2 (id 1) compared in place at hi.
    EXPECT_EQ(calls, (Calls{{'<', 1, 0}, {'<', 2, 0}, {'<', 1, 2}, {'l', 0, 1}, {'l', 2, 1}}));
    EXPECT_EQ(ids_of(data), (std::vector<int>{0, 1, 2}));
}

TEST(QuickSort, ComparesInTheOrderOfTheLeftRecursiveSort) {
    // Distinct values nest shallowly; equal values nest one level per element
    // (deeper than where the smaller part starts to go first), but their right
    // parts are empty, so the order of comparisons is the same.
    for (auto [n, distinct] : {std::pair{2u, 1000}, {9u, 1000}, {200u, 1000000}, {500u, 1}, {300u, 2}}) {
        const auto input = random_probes(n, distinct, n);
        auto expected_data = input;
        probe_log().clear();
        reference_quicksort(expected_data, 0, n - 1);
        const Calls expected = probe_log();
        auto data = input;
        EXPECT_EQ(record_sort<sorting::QuickSort>(data), expected) << "n=" << n;
        EXPECT_EQ(ids_of(data), ids_of(expected_data));
    }
}

TEST(QuickSort, LongRunOfEqualElementsKeepsTheStackShallow) {
    // Each partition removes one element: the left-recursive form would nest
    // 20000 levels, far beyond this stack.
    std::vector<std::int32_t> data(20000, 7);
    run_on_small_stack(256 * 1024, [&] { sorting::QuickSort{}.sort(std::span<std::int32_t>(data)); });
    EXPECT_EQ(data, std::vector<std::int32_t>(20000, 7));

    // Equal keys with distinct payloads: still a sorted permutation.
    std::vector<double> mixed(20000, 1.0);
    for (std::size_t i = 0; i < mixed.size(); i += 100) mixed[i] = static_cast<double>(i % 7);
    auto expected = mixed;
    std::sort(expected.begin(), expected.end());
    run_on_small_stack(256 * 1024, [&] { sorting::QuickSort{}.sort(std::span<double>(mixed)); });
    EXPECT_EQ(mixed, expected);
}

// ---------------------------------------------------------------------------
// HeapSort

TEST(HeapSort, BuildsTheHeapAndTakesOutTheMaximumWithLessCurrentLargestLeft) {
    auto data = probes({1, 2, 3, 4, 5});
    const Calls calls = record_sort<sorting::HeapSort>(data);
    // Build: sift 2 (id 1) below 5, then 1 (id 0) below 5 and 4, giving the
    // heap [5, 4, 3, 1, 2] = ids [4, 3, 2, 0, 1]; the first take-out then
    // sifts id 1 against the children ids 3 and 2.
    const Calls expected{{'<', 1, 3}, {'<', 3, 4}, {'<', 0, 4}, {'<', 4, 2}, {'<', 0, 3}, {'<', 3, 1},
                         {'<', 1, 3}, {'<', 3, 2}, {'<', 1, 0}, {'<', 0, 1}, {'<', 1, 2}, {'<', 0, 1}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(values_of(data), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST(HeapSort, ExchangesTwoEqualElements) {
    auto data = probes({7, 7});
    EXPECT_EQ(record_sort<sorting::HeapSort>(data), (Calls{{'<', 0, 1}}));
    EXPECT_EQ(ids_of(data), (std::vector<int>{1, 0}));
}

TEST(HeapSort, EqualChildrenTakeTheLeftOne) {
    // Root 1 with equal children 5 (id 1) and 5' (id 2): the left child rises.
    auto data = probes({1, 5, 5});
    EXPECT_EQ(record_sort<sorting::HeapSort>(data), (Calls{{'<', 0, 1}, {'<', 1, 2}, {'<', 2, 0}}));
    EXPECT_EQ(ids_of(data), (std::vector<int>{0, 2, 1}));
}

// ---------------------------------------------------------------------------
// MergeSort

TEST(MergeSort, KeepsEqualElementsInInputOrderTestingLeftRunFirst) {
    auto data = probes({2, 1, 2});
    const Calls calls = record_sort<sorting::MergeSort>(data);
    EXPECT_EQ(calls, (Calls{{'l', 0, 1}, {'l', 1, 2}, {'l', 0, 2}}));
    EXPECT_EQ(ids_of(data), (std::vector<int>{1, 0, 2}));
}

TEST(MergeSort, LeftHalfTakesTheMiddleElement) {
    // 5 elements split as (0..2) and (3..4), and (0..2) as (0..1) and (2..2).
    auto data = probes({5, 4, 3, 2, 1});
    const Calls calls = record_sort<sorting::MergeSort>(data);
    EXPECT_EQ(calls, (Calls{{'l', 0, 1}, {'l', 1, 2}, {'l', 3, 4}, {'l', 2, 4}, {'l', 2, 3}}));
    EXPECT_EQ(values_of(data), (std::vector<int>{1, 2, 3, 4, 5}));
}

// ---------------------------------------------------------------------------
// IntroSort

// Introsort step by step with unguarded scans, as the oracle of the order of
// comparisons under a consistent order, and of the arrangement of floats
// (NaN and signed zeros included). The leaves use the library's insertion
// sort and heapsort, whose comparisons are checked elsewhere.
template <class T>
void reference_introsort(std::span<T> a, int budget) {
    using R = sorting::Relations<T>;
    const std::size_t m = a.size();
    if (m <= 32) return sorting::InsertionSort{}.sort(a);
    if (budget == 0) return sorting::HeapSort{}.sort(a);
    const T &x = a[0], &y = a[m / 2], &z = a[m - 1];
    const T& max_xy = R::less(x, y) ? y : x;
    const T& min_max_z = R::less(z, max_xy) ? z : max_xy;
    const T& min_xy = R::less(y, x) ? y : x;
    const T pivot = R::less(min_xy, min_max_z) ? min_max_z : min_xy;
    std::ptrdiff_t i = -1;
    auto j = static_cast<std::ptrdiff_t>(m);
    for (;;) {
        do ++i; while (R::less(a[i], pivot));
        do --j; while (R::less(pivot, a[j]));
        if (i >= j) break;
        std::swap(a[i], a[j]);
    }
    const auto k = static_cast<std::size_t>(j + 1);
    reference_introsort(a.first(k), budget - 1);
    reference_introsort(a.subspan(k), budget - 1);
}

template <class T>
void run_reference_introsort(std::vector<T>& data) {
    if (!data.empty()) reference_introsort(std::span<T>(data), 2 * static_cast<int>(std::bit_width(data.size())));
}

Calls reference_introsort_calls(std::vector<Probe>& data) {
    probe_log().clear();
    run_reference_introsort(data);
    return probe_log();
}

TEST(IntroSort, MedianOfThreeTestsInTheFixedOrderAndPicksTheMedian) {
    // x, y, z = 5, 1, 3 at positions 0, 16 and 32 of 33: the pivot is 3 (id 32).
    std::vector<Probe> data;
    for (int i = 0; i < 33; ++i) data.push_back({100 + (i * 7) % 33, i});
    data[0].value = 5;
    data[16].value = 1;
    data[32].value = 3;
    const Calls calls = record_sort<sorting::IntroSort>(data);
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + 4), (Calls{{'<', 0, 16}, {'<', 32, 0}, {'<', 16, 0}, {'<', 16, 32}}));
    // One partition level against the copy of id 32, then insertion sort only.
    std::size_t c = 4;
    while (c < calls.size() && calls[c].op == '<') {
        EXPECT_TRUE(calls[c].left == 32 || calls[c].right == 32) << calls[c];
        ++c;
    }
    for (; c < calls.size(); ++c) EXPECT_EQ(calls[c].op, '>') << "call " << c;
    expect_sorted(data);
}

TEST(IntroSort, UpTo32ElementsMakesExactlyInsertionSortsComparisons) {
    for (std::size_t n : {1u, 2u, 17u, 32u}) {
        auto insertion = random_probes(n, 10, static_cast<unsigned>(n));
        auto intro = insertion;
        const Calls expected = record_sort<sorting::InsertionSort>(insertion);
        EXPECT_EQ(record_sort<sorting::IntroSort>(intro), expected) << "n=" << n;
        EXPECT_EQ(ids_of(intro), ids_of(insertion));
    }
}

TEST(IntroSort, ComparesExactlyAsTheUnguardedStepsUnderAConsistentOrder) {
    // The bounds tests of the scans must cost no comparison. Sizes cover one
    // partition (33), several levels, and runs of equal values.
    for (auto [n, distinct] : {std::pair{33u, 1000}, {33u, 1}, {100u, 3}, {1000u, 1000000}, {1000u, 5}, {4096u, 1}}) {
        const auto input = random_probes(n, distinct, n + distinct);
        auto expected_data = input;
        const Calls expected = reference_introsort_calls(expected_data);
        auto data = input;
        EXPECT_EQ(record_sort<sorting::IntroSort>(data), expected) << "n=" << n << " distinct=" << distinct;
        EXPECT_EQ(ids_of(data), ids_of(expected_data));
        expect_sorted(data);
    }
}

TEST(IntroSort, NanPivotsKeepTheUnguardedFloatScansInside) {
    // Floats partition without bounds tests: a NaN pivot stops both scans at
    // once, and a NaN element stops either scan. Checked for bounds under ASan.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t n : {33u, 34u, 100u, 1000u}) {
        for (int pattern = 0; pattern < 4; ++pattern) {
            std::vector<double> input = random_values<double>(n, n, true);
            for (std::size_t i = 0; i < n; ++i) {
                const bool at_pivot = i == 0 || i == n / 2 || i == n - 1;
                if (pattern == 0 ? at_pivot : pattern == 1 ? true : pattern == 2 ? i % 3 == 0 : i < n / 2)
                    input[i] = nan;
            }
            std::vector<double> data = input;
            sorting::IntroSort{}.sort(std::span<double>(data));
            auto bits = [](const std::vector<double>& v) {
                std::vector<std::uint64_t> out;
                for (double d : v) out.push_back(std::bit_cast<std::uint64_t>(d));
                std::sort(out.begin(), out.end());
                return out;
            };
            EXPECT_EQ(bits(data), bits(input)) << "n=" << n << " pattern " << pattern;
        }
    }
}

template <class T>
std::vector<std::uint64_t> bits_of(const std::vector<T>& v) {
    std::vector<std::uint64_t> out;
    for (T x : v) {
        if constexpr (sizeof(T) == 4) out.push_back(std::bit_cast<std::uint32_t>(x));
        else out.push_back(std::bit_cast<std::uint64_t>(x));
    }
    return out;
}

// The shared shapes and sizes past the insertion-sort cut-off, and a long
// input whose partitions nest deeper.
template <class T>
std::vector<std::pair<std::string, std::vector<T>>> numeric_inputs() {
    std::vector<std::pair<std::string, std::vector<T>>> out;
    for (Shape shape : kShapes) {
        for (std::size_t n : kShapeSizes) {
            if (n > 32) out.emplace_back(std::string(shape_name(shape)) + " n=" + std::to_string(n), shaped_values<T>(shape, n));
        }
        out.emplace_back(std::string(shape_name(shape)) + " n=60000", shaped_values<T>(shape, 60000));
    }
    return out;
}

template <class T>
class IntroSortNumeric : public ::testing::Test {};
TYPED_TEST_SUITE(IntroSortNumeric, NumericTypes);

TYPED_TEST(IntroSortNumeric, EqualsTheLiteralStepsBitForBitWhenTheOrderIsUnique) {
    using T = TypeParam;
    auto inputs = numeric_inputs<T>();
    if constexpr (std::is_floating_point_v<T>) {
        // One kind of zero among other values, and the infinities: still one order.
        auto zeros = random_values<T>(5000, 3, true);
        for (std::size_t i = 0; i < zeros.size(); ++i) {
            if (i % 4 == 0 || zeros[i] == T{0}) zeros[i] = T{-0.0};
        }
        zeros[17] = std::numeric_limits<T>::infinity();
        zeros[18] = -std::numeric_limits<T>::infinity();
        inputs.emplace_back("negative zeros and infinities", zeros);
        for (T& x : zeros) x = x == T{0} ? T{0.0} : x;
        inputs.emplace_back("positive zeros and infinities", zeros);
    }
    for (const auto& [label, input] : inputs) {
        ASSERT_TRUE(sorting::has_unique_order(std::span<const T>(input))) << label;
        auto expected = input;
        run_reference_introsort(expected);
        ASSERT_TRUE(std::is_sorted(expected.begin(), expected.end())) << label;
        auto data = input;
        sorting::IntroSort{}.sort(std::span<T>(data));
        EXPECT_EQ(bits_of(data), bits_of(expected)) << label;
    }
}

template <class T>
class IntroSortFloat : public ::testing::Test {};
TYPED_TEST_SUITE(IntroSortFloat, FloatTypes);

TYPED_TEST(IntroSortFloat, NanOrBothZerosTakeTheLiteralSteps) {
    // Equal or unordered elements with different bits: where each ends up
    // depends on the steps taken, which must be the literal ones.
    using T = TypeParam;
    const T nan = std::numeric_limits<T>::quiet_NaN();
    for (const auto& [label, base] : numeric_inputs<T>()) {
        for (int kind = 0; kind < 3; ++kind) {
            auto input = base;
            const std::size_t n = input.size();
            std::mt19937 rng(static_cast<unsigned>(n + kind));
            for (std::size_t c = 0; c < std::max<std::size_t>(2, n / 10); ++c) {
                const std::size_t i = rng() % n;
                input[i] = kind == 0 ? nan : kind == 1 ? (c % 2 ? T{-0.0} : T{0.0}) : c % 2 ? nan : T{-0.0};
            }
            input[0] = kind == 1 ? T{0.0} : input[0];
            input[n - 1] = kind == 1 ? T{-0.0} : kind == 2 ? T{0.0} : input[n - 1];
            ASSERT_FALSE(sorting::has_unique_order(std::span<const T>(input))) << label << " kind " << kind;
            auto expected = input;
            run_reference_introsort(expected);
            auto data = input;
            sorting::IntroSort{}.sort(std::span<T>(data));
            EXPECT_EQ(bits_of(data), bits_of(expected)) << label << " kind " << kind;
        }
    }
}

TEST(IntroSort, OrderIsUniqueUnlessNanOrBothZeros) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using V = std::vector<double>;
    for (const auto& [data, unique] : std::vector<std::pair<V, bool>>{
             {{}, true}, {{1, -inf, inf, 0.0, 0.0}, true}, {{-0.0, -0.0, 5}, true},
             {{0.0, 2, -0.0}, false}, {{1, nan}, false}, {{-nan}, false}}) {
        EXPECT_EQ(sorting::has_unique_order(std::span<const double>(data)), unique) << ::testing::PrintToString(data);
        std::vector<float> narrow(data.begin(), data.end());
        EXPECT_EQ(sorting::has_unique_order(std::span<const float>(narrow)), unique) << ::testing::PrintToString(data);
    }
    // A signalling NaN pattern and the largest finite value.
    const float snan = std::bit_cast<float>(std::uint32_t{0x7f800001});
    const std::vector<float> with_snan{1.0f, snan}, with_max{std::numeric_limits<float>::max()};
    EXPECT_FALSE(sorting::has_unique_order(std::span<const float>(with_snan)));
    EXPECT_TRUE(sorting::has_unique_order(std::span<const float>(with_max)));
}

// An adversary that decides values only when compared, freezing the candidate
// pivot as late as possible: the input it leaves behind sends a quicksort with
// a deterministic pivot rule into its quadratic case.
struct Adversary {
    std::vector<int> value;
    int gas;
    int solid = 0;
    int candidate = -1;
    long calls = 0;

    explicit Adversary(std::size_t n) : value(n, static_cast<int>(n)), gas(static_cast<int>(n)) {}
    bool less(int x, int y) {
        ++calls;
        if (value[x] == gas && value[y] == gas) value[x == candidate ? x : y] = solid++;
        if (value[x] == gas) candidate = x;
        else if (value[y] == gas) candidate = y;
        return value[x] < value[y];
    }
};
Adversary* adversary = nullptr;

struct Lazy {
    int id = 0;
};

}  // namespace
}  // namespace tembric::testing

template <>
struct tembric::sorting::Relations<tembric::testing::Lazy> {
    using L = tembric::testing::Lazy;
    static constexpr bool is_integral = false;
    static bool less(const L& a, const L& b) { return tembric::testing::adversary->less(a.id, b.id); }
    static bool less_equal(const L& a, const L& b) { return !less(b, a); }
    static bool greater(const L& a, const L& b) { return less(b, a); }
    static bool equal(const L& a, const L& b) { return !less(a, b) && !less(b, a); }
    static bool in_order(const L& a, const L& b) { return !less(b, a); }
};

namespace tembric::testing {
namespace {

TEST(IntroSort, MedianOfThreeKillerIsHeapSortedWithinTheBudget) {
    constexpr std::size_t n = 20000;
    Adversary adv(n);
    adversary = &adv;
    std::vector<Lazy> lazy(n);
    for (std::size_t i = 0; i < n; ++i) lazy[i].id = static_cast<int>(i);
    sorting::IntroSort{}.sort(std::span<Lazy>(lazy));
    adversary = nullptr;

    // The values the adversary fixed make an ordinary input that costs the
    // same comparisons again: a quicksort alone would need about n^2 / 4.
    std::vector<Probe> killer;
    for (std::size_t i = 0; i < n; ++i) killer.push_back({adv.value[i], static_cast<int>(i)});
    const Calls calls = record_sort<sorting::IntroSort>(killer);
    expect_sorted(killer);
    EXPECT_EQ(static_cast<long>(calls.size()), adv.calls);

    // Budget 30 levels of at most n comparisons each, plus heapsort's
    // 2 n log2 n and insertion sort's 32 per element.
    const double bound = 30.0 * n + 2.0 * n * std::log2(n) + 32.0 * n;
    EXPECT_LT(static_cast<double>(calls.size()), bound);
    // A random input of the same size stays far below: the killer did bite.
    auto random = random_probes(n, 1 << 30, 5);
    EXPECT_LT(record_sort<sorting::IntroSort>(random).size() * 2, calls.size());
}

}  // namespace
}  // namespace tembric::testing
