// Selection, bubble, gnome and cycle sort: the comparisons each makes, the
// writes cycle sort avoids, and cycle sort under relations that contradict one
// another.
#include <bit>
#include <map>

#include "support.hpp"

namespace tembric::testing {

// An element that counts the assignments made into one watched sequence: the
// writes of an algorithm to its input, apart from its copies held aside.
struct Tracked {
    int value = 0;
    int id = -1;
    static inline const Tracked* watched_begin = nullptr;
    static inline const Tracked* watched_end = nullptr;
    static inline int writes = 0;
    Tracked(int v, int i) : value(v), id(i) {}
    Tracked(const Tracked&) = default;
    Tracked& operator=(const Tracked& other) {
        if (this >= watched_begin && this < watched_end) ++writes;
        value = other.value;
        id = other.id;
        return *this;
    }
};

// Honest values whose equality contradicts itself: asked about the same
// ordered pair twice in a row, it gives the opposite answer the second time.
struct Fickle {
    int value = 0;
    int id = -1;
    static inline std::pair<int, int> last_pair{-1, -1};
};

// The relations of complex values whose parts differ only in the sign of a
// zero: equal by value, ordered by a key that tells -0.0 from +0.0.
struct SignedZero {
    float value = 0.0f;
    int id = -1;
    std::uint32_t key() const { return sorting::float_order_bits(std::bit_cast<std::uint32_t>(value)); }
};

}  // namespace tembric::testing

template <>
struct tembric::sorting::Relations<tembric::testing::Tracked> {
    using E = tembric::testing::Tracked;
    static constexpr bool is_integral = false;
    static bool less(const E& a, const E& b) { return a.value < b.value; }
    static bool less_equal(const E& a, const E& b) { return a.value <= b.value; }
    static bool greater(const E& a, const E& b) { return a.value > b.value; }
    static bool equal(const E& a, const E& b) { return a.value == b.value; }
};

template <>
struct tembric::sorting::Relations<tembric::testing::Fickle> {
    using E = tembric::testing::Fickle;
    static constexpr bool is_integral = false;
    static bool less(const E& a, const E& b) { return a.value < b.value; }
    static bool less_equal(const E& a, const E& b) { return a.value <= b.value; }
    static bool greater(const E& a, const E& b) { return a.value > b.value; }
    static bool equal(const E& a, const E& b) {
        const std::pair<int, int> pair{a.id, b.id};
        const bool repeated = pair == E::last_pair;
        E::last_pair = pair;
        return (a.value == b.value) != repeated;
    }
};

template <>
struct tembric::sorting::Relations<tembric::testing::SignedZero> {
    using E = tembric::testing::SignedZero;
    static constexpr bool is_integral = false;
    static bool less(const E& a, const E& b) { return a.key() < b.key(); }
    static bool less_equal(const E& a, const E& b) { return !(b.key() < a.key()); }
    static bool greater(const E& a, const E& b) { return b.key() < a.key(); }
    static bool equal(const E& a, const E& b) { return a.value == b.value; }
};

namespace tembric::testing {
namespace {

using sorting::BubbleSort;
using sorting::CycleSort;
using sorting::GnomeSort;
using sorting::SelectionSort;

using Calls = std::vector<RelationCall>;
using Ids = std::vector<int>;

// Runs Algo over values and returns the number of writes into the sequence.
template <class Algo>
int count_writes(std::initializer_list<int> values) {
    std::vector<Tracked> data;
    for (int v : values) data.emplace_back(v, static_cast<int>(data.size()));
    Tracked::watched_begin = data.data();
    Tracked::watched_end = data.data() + data.size();
    Tracked::writes = 0;
    Algo{}.sort(std::span<Tracked>(data));
    Tracked::watched_begin = Tracked::watched_end = nullptr;
    for (std::size_t i = 1; i < data.size(); ++i) EXPECT_LE(data[i - 1].value, data[i].value);
    return Tracked::writes;
}

template <class Algo>
class QuadraticSort : public ::testing::Test {};
using QuadraticSorts = ::testing::Types<SelectionSort, BubbleSort, GnomeSort, CycleSort>;
TYPED_TEST_SUITE(QuadraticSort, QuadraticSorts);

TYPED_TEST(QuadraticSort, ZeroOrOneElementIsNeitherReadNorWritten) {
    for (auto values : {std::vector<int>{}, std::vector<int>{7}}) {
        std::vector<Probe> data;
        for (int v : values) data.push_back({v, 0});
        EXPECT_TRUE(record_sort<TypeParam>(data).empty());
        EXPECT_EQ(values_of(data), values);
    }
}

TEST(SelectionSort, SwapsTheFirstMinimumIntoPlace) {
    auto data = probes({2, 1, 1});
    // q = 0 moves to position 1 and keeps it against the equal 1 at 2; q = 1 takes 2.
    EXPECT_EQ(record_sort<SelectionSort>(data), (Calls{{'<', 1, 0}, {'<', 2, 1}, {'<', 2, 0}}));
    EXPECT_EQ(ids_of(data), (Ids{1, 2, 0}));
}

TEST(SelectionSort, ReversesEqualElementsThatASwapCarriesPast) {
    auto data = probes({2, 2, 1});
    EXPECT_EQ(record_sort<SelectionSort>(data), (Calls{{'<', 1, 0}, {'<', 2, 0}, {'<', 0, 1}}));
    EXPECT_EQ(ids_of(data), (Ids{2, 1, 0}));
}

TEST(SelectionSort, WritesNothingOnOrderedInput) {
    EXPECT_EQ(count_writes<SelectionSort>({1, 2, 2, 3, 5}), 0);
}

TEST(BubbleSort, OrderedInputCostsOnePassWithoutSwaps) {
    auto data = probes({1, 2, 3, 4});
    EXPECT_EQ(record_sort<BubbleSort>(data), (Calls{{'<', 1, 0}, {'<', 2, 1}, {'<', 3, 2}}));
    EXPECT_EQ(ids_of(data), (Ids{0, 1, 2, 3}));
}

TEST(BubbleSort, ReversedInputCostsShorteningPasses) {
    auto data = probes({4, 3, 2, 1});
    // Passes of 3, 2 and 1 comparisons, the later element always the left operand;
    // each pass carries the greatest remaining element (id 0, then 1, then 2) to its end.
    EXPECT_EQ(record_sort<BubbleSort>(data),
              (Calls{{'<', 1, 0}, {'<', 2, 0}, {'<', 3, 0}, {'<', 2, 1}, {'<', 3, 1}, {'<', 3, 2}}));
    EXPECT_EQ(ids_of(data), (Ids{3, 2, 1, 0}));
}

TEST(GnomeSort, ComparesTheFirstPairTwice) {
    auto ordered = probes({1, 2});
    EXPECT_EQ(record_sort<GnomeSort>(ordered), (Calls{{'l', 0, 1}, {'l', 0, 1}}));

    auto swapped = probes({2, 1});
    EXPECT_EQ(record_sort<GnomeSort>(swapped), (Calls{{'l', 0, 1}, {'l', 1, 0}}));
    EXPECT_EQ(ids_of(swapped), (Ids{1, 0}));

    auto longer = probes({1, 2, 3, 4});
    EXPECT_EQ(record_sort<GnomeSort>(longer), (Calls{{'l', 0, 1}, {'l', 0, 1}, {'l', 1, 2}, {'l', 2, 3}}));
}

TEST(GnomeSort, SinksAnElementAndResumesWhereItLeftOff) {
    auto data = probes({1, 3, 2});
    // 2 sinks to position 1 and stops there; the walk then resumes at 3, past
    // the pair it has just ordered, and ends without comparing it again.
    EXPECT_EQ(record_sort<GnomeSort>(data), (Calls{{'l', 0, 1}, {'l', 0, 1}, {'l', 1, 2}, {'l', 0, 2}}));
    EXPECT_EQ(ids_of(data), (Ids{0, 2, 1}));
}

TEST(CycleSort, FollowsOneCycleThroughThreeElements) {
    auto data = probes({3, 1, 2});
    // 3 goes to 2 and takes up 2, 2 goes to 1 and takes up 1, 1 closes the cycle at 0.
    // Each rotation step asks the pair's equality twice; start 1 finds its element in place.
    EXPECT_EQ(record_sort<CycleSort>(data), (Calls{{'<', 1, 0}, {'<', 2, 0}, {'=', 0, 2},
                                                   {'<', 1, 2}, {'<', 0, 2}, {'=', 2, 1}, {'=', 2, 1},
                                                   {'<', 2, 1}, {'<', 0, 1}, {'=', 1, 0}, {'=', 1, 0},
                                                   {'<', 0, 2}}));
    EXPECT_EQ(ids_of(data), (Ids{1, 2, 0}));
}

TEST(CycleSort, PassesOverAnEqualElementAlreadyInPlace) {
    auto data = probes({2, 2, 1});
    EXPECT_EQ(record_sort<CycleSort>(data), (Calls{{'<', 1, 0}, {'<', 2, 0}, {'=', 0, 1}, {'=', 0, 2},
                                                   {'<', 1, 2}, {'<', 0, 2}, {'=', 2, 0}, {'=', 2, 0},
                                                   {'<', 0, 1}}));
    EXPECT_EQ(ids_of(data), (Ids{2, 1, 0}));
}

TEST(CycleSort, WritesOnlyMisplacedElementsOnceEach) {
    EXPECT_EQ(count_writes<CycleSort>({1, 2, 3, 4, 5}), 0);
    EXPECT_EQ(count_writes<CycleSort>({4, 4, 4, 4}), 0);
    EXPECT_EQ(count_writes<CycleSort>({3, 1, 2}), 3);
    EXPECT_EQ(count_writes<CycleSort>({2, 2, 1}), 2);
    EXPECT_EQ(count_writes<CycleSort>({1, 5, 3, 4, 2}), 2);
    EXPECT_EQ(count_writes<CycleSort>({5, 4, 3, 2, 1}), 4);  // two cycles of two; 3 stays
}

// An element whose repeated equality answer contradicts the first: if that
// answer decided the exchange of a rotation step, the cycle would close with
// the held element dropped and another one duplicated (or never close). The
// repeated question is still asked, and every element survives.
TEST(CycleSort, ARepeatedEqualityAnswerCannotDropTheHeldElement) {
    const std::vector<std::vector<int>> inputs{
        {3, 1, 2}, {2, 2, 1}, {4, 3, 2, 1}, {5, 1, 4, 2, 3}, {3, 3, 1, 1, 2}, {9, 0, 8, 1, 7, 2, 6, 3, 5, 4, 4}};
    for (const auto& values : inputs) {
        std::vector<Fickle> data;
        for (int v : values) data.push_back({v, static_cast<int>(data.size())});
        Fickle::last_pair = {-1, -1};
        CycleSort{}.sort(std::span<Fickle>(data));
        std::vector<int> ids;
        std::vector<int> sorted_values;
        for (const Fickle& f : data) {
            ids.push_back(f.id);
            sorted_values.push_back(f.value);
        }
        std::vector<int> expected_values = values;
        std::sort(expected_values.begin(), expected_values.end());
        EXPECT_EQ(sorted_values, expected_values);
        std::sort(ids.begin(), ids.end());
        for (std::size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], static_cast<int>(i));
    }
}

// Equal but ordered zeros: [+0, -0] puts +0 after -0, and the pass over equal
// elements would then step past the end. Larger mixes also exercise the
// rotation that never comes back to its start.
TEST(CycleSort, EqualButOrderedZerosStayInBoundsAndKeepEveryElement) {
    const float values[] = {0.0f, -0.0f, 1.0f, -1.0f};
    std::mt19937 rng(5);
    for (std::size_t n = 2; n <= 40; ++n) {
        for (int round = 0; round < 20; ++round) {
            std::vector<SignedZero> data;
            for (std::size_t i = 0; i < n; ++i)
                data.push_back({values[(n == 2) ? i : rng() % 4], static_cast<int>(i)});
            CycleSort{}.sort(std::span<SignedZero>(data));
            std::map<int, float> by_id;
            for (const SignedZero& z : data) by_id[z.id] = z.value;
            ASSERT_EQ(by_id.size(), n);
        }
    }
}

}  // namespace
}  // namespace tembric::testing
