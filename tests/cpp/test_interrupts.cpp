// Interrupting long sorts: every comparison sort calls the installed hook
// while it runs, and when the hook throws, the exception leaves the sort with
// the data a permutation of its input, at whichever of its polls it comes.
#include "support.hpp"

#include "tembric/interrupt.hpp"

namespace tembric::testing {

// A record that no algorithm sorts by a numeric shortcut: every step goes
// through the relations.
struct Tagged {
    std::int64_t value;
    std::uint32_t id;  // position in the input
};

}  // namespace tembric::testing

template <>
struct tembric::sorting::Relations<tembric::testing::Tagged> {
    using T = tembric::testing::Tagged;
    static constexpr bool is_integral = false;
    static bool less(const T& a, const T& b) noexcept { return a.value < b.value; }
    static bool less_equal(const T& a, const T& b) noexcept { return a.value <= b.value; }
    static bool greater(const T& a, const T& b) noexcept { return a.value > b.value; }
    static bool equal(const T& a, const T& b) noexcept { return a.value == b.value; }
};

namespace tembric::testing {
namespace {

struct Interrupted {};

// The hook throws at its `throw_at`-th call; 0 never.
struct HookState {
    int calls = 0;
    int throw_at = 0;
};
HookState hook_state;

void counting_hook() {
    if (++hook_state.calls == hook_state.throw_at) throw Interrupted{};
}

// Installs counting_hook, called at every clock read, for one test.
class InterruptHook : public ::testing::Test {
protected:
    void SetUp() override {
        hook_state = {};
        core::set_interrupt_hook(&counting_hook, std::chrono::steady_clock::duration::zero());
    }
    void TearDown() override { core::set_interrupt_hook(nullptr); }
};

template <class Algo>
class InterruptsComparisonSort : public InterruptHook {};
TYPED_TEST_SUITE(InterruptsComparisonSort, to_gtest_types<ComparisonSorts>::type);

// Long enough for several clock reads (kStepsPerClockRead steps each) in
// each algorithm; random values with repeats, so that quicksort and cycle
// sort meet equal elements too.
template <class Algo>
std::vector<Tagged> long_input() {
    constexpr bool quadratic = worst_case_quadratic<Algo> && !std::is_same_v<Algo, sorting::QuickSort>;
    const std::size_t n = std::is_same_v<Algo, sorting::BitonicSort> ? std::size_t{1} << 17
                          : quadratic                                  ? 4000
                                                                       : 300'000;
    std::mt19937_64 rng(n);
    std::vector<Tagged> data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = {static_cast<std::int64_t>(rng() % (n / 2)), static_cast<std::uint32_t>(i)};
    return data;
}

TYPED_TEST(InterruptsComparisonSort, StopsAtAPermutationOfTheInput) {
    using Algo = TypeParam;
    const std::vector<Tagged> input = long_input<Algo>();
    int calls_to_finish = 0;
    for (int throw_at : {1, 2, 3, 7, 0}) {
        std::vector<Tagged> data = input;
        hook_state = {0, throw_at};
        bool interrupted = false;
        try {
            Algo{}.sort(std::span<Tagged>(data));
        } catch (const Interrupted&) {
            interrupted = true;
        }
        if (throw_at == 0) calls_to_finish = hook_state.calls;
        EXPECT_EQ(interrupted, throw_at != 0) << Algo::name << " throw_at=" << throw_at;
        if (interrupted) {
            EXPECT_EQ(hook_state.calls, throw_at);
        }
        std::vector<bool> seen(input.size());
        bool permutation = data.size() == input.size();
        for (const Tagged& x : data) {
            permutation = permutation && x.id < input.size() && !seen[x.id] && input[x.id].value == x.value;
            if (x.id < input.size()) seen[x.id] = true;
        }
        EXPECT_TRUE(permutation) << Algo::name << " throw_at=" << throw_at;
        if (!interrupted) {
            EXPECT_TRUE(std::is_sorted(data.begin(), data.end(),
                                       [](const Tagged& a, const Tagged& b) { return a.value < b.value; }));
        }
    }
    // The sort looks for interrupts throughout, not only at its start.
    EXPECT_GT(calls_to_finish, 7) << Algo::name;
}

// The value-based sorts poll in each of their linear passes, those over the
// count table included: an interrupt at any poll, the last ones in the passes
// that write the input included, leaves a permutation of the input.
template <class Algo> struct IsValueSort : std::bool_constant<Algo::integral_only> {};
using ValueSorts = filter<IsValueSort, sorting::SortingAlgorithms>::type;

template <class Algo>
class InterruptsValueSort : public InterruptHook {};
TYPED_TEST_SUITE(InterruptsValueSort, to_gtest_types<ValueSorts>::type);

TYPED_TEST(InterruptsValueSort, StopsAtAPermutationOfTheInput) {
    using Algo = TypeParam;
    // 2^20 values over 2^24: several polling blocks in every pass, and a
    // count table wider than the input (the pigeonhole sort's saved copy).
    constexpr std::size_t n = std::size_t{1} << 20;
    std::mt19937_64 rng(7);
    std::vector<std::int64_t> input(n);
    for (auto& x : input) x = static_cast<std::int64_t>(rng() % (std::uint64_t{1} << 24)) - (1 << 23);
    std::vector<std::int64_t> sorted = input;
    std::sort(sorted.begin(), sorted.end());

    std::vector<std::int64_t> data = input;
    hook_state = {0, 0};
    Algo{}.sort(std::span<std::int64_t>(data));
    EXPECT_EQ(data, sorted) << Algo::name;
    const int calls_to_finish = hook_state.calls;
    ASSERT_GT(calls_to_finish, 2) << Algo::name;  // polls throughout, not only at the start

    for (int throw_at : {1, calls_to_finish / 2, calls_to_finish - 1, calls_to_finish}) {
        data = input;
        hook_state = {0, throw_at};
        bool interrupted = false;
        try {
            Algo{}.sort(std::span<std::int64_t>(data));
        } catch (const Interrupted&) {
            interrupted = true;
        }
        EXPECT_TRUE(interrupted) << Algo::name << " throw_at=" << throw_at;
        std::vector<std::int64_t> values = data;
        std::sort(values.begin(), values.end());
        EXPECT_EQ(values, sorted) << Algo::name << " throw_at=" << throw_at;
    }
}

TEST_F(InterruptHook, NotCalledBeforeItsIntervalHasPassed) {
    core::set_interrupt_hook(&counting_hook, std::chrono::hours(1));
    std::vector<Tagged> data = long_input<sorting::BubbleSort>();
    sorting::BubbleSort{}.sort(std::span<Tagged>(data));
    EXPECT_EQ(hook_state.calls, 1);  // the first clock read only
}

TEST_F(InterruptHook, ShortSortsReadNoClock) {
    std::vector<Tagged> data = long_input<sorting::BubbleSort>();
    data.resize(500);  // about 125,000 steps
    sorting::BubbleSort{}.sort(std::span<Tagged>(data));
    EXPECT_EQ(hook_state.calls, 0);
}

}  // namespace
}  // namespace tembric::testing
