// The steps of the vector quicksort, reached directly at every level this CPU
// runs: the register networks, the partition (each way the level has) and
// the pivot sample. The data sits between guard lanes, sentinel elements
// before and after the range that no step may touch, so that a masked store
// of one lane too many, or a whole vector stored where a partial one belongs,
// fails here rather than somewhere in a sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "tembric/sorting/kernels/vector_sort.hpp"
#include "support.hpp"

namespace {

using namespace tembric::sorting;
using vector::detail::Parts;
using vector::detail::StepsOf;

// Guard elements on each side: two registers of the widest level.
template <class T>
constexpr std::size_t kGuard = 128 / sizeof(T);

// A range of n elements with guard lanes around it, filled with a byte
// pattern that no step writes (it is not a value of the data below).
template <class T>
class Guarded {
public:
    explicit Guarded(const std::vector<T>& data) : cells_(data.size() + 2 * kGuard<T>) {
        std::memset(cells_.data(), kPattern, cells_.size() * sizeof(T));
        std::copy(data.begin(), data.end(), cells_.begin() + kGuard<T>);
    }
    T* data() { return cells_.data() + kGuard<T>; }
    std::vector<T> range() const {
        return {cells_.begin() + kGuard<T>, cells_.end() - kGuard<T>};
    }
    // Whether every guard lane still holds the pattern.
    bool guards_intact() const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(cells_.data());
        const std::size_t guard_bytes = kGuard<T> * sizeof(T);
        const std::size_t after = (cells_.size() - kGuard<T>) * sizeof(T);
        for (std::size_t i = 0; i < guard_bytes; ++i)
            if (bytes[i] != kPattern || bytes[after + i] != kPattern) return false;
        return true;
    }

private:
    static constexpr unsigned char kPattern = 0xA5;
    std::vector<T> cells_;
};

// Unique-order data: values spread wide, or few distinct (repeats), never
// NaN and never zeros of both signs.
template <class T>
std::vector<T> make_data(std::size_t n, bool few_distinct, std::mt19937_64& rng) {
    std::vector<T> v(n);
    for (T& x : v) {
        if (few_distinct) x = static_cast<T>(rng() % 5 + 1);
        else if constexpr (std::is_floating_point_v<T>) x = static_cast<T>(std::normal_distribution<double>(0, 1e6)(rng));
        else x = static_cast<T>(rng());
    }
    return v;
}

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

template <class T>
std::vector<T> sorted_copy(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v;
}

template <class T>
class KernelSteps : public ::testing::Test {
protected:
    // Runs body(steps) with the steps of each level this CPU runs; skips
    // where it runs none (no vector level in this build, or an old CPU).
    template <class Body>
    void at_each_level(Body body) {
        bool any = false;
        for (vector::Level l : vector::kLevels) {
            const vector::detail::Kernels* k = vector::detail::kernels_at(l);
            if (k == nullptr) continue;
            any = true;
            SCOPED_TRACE(vector::level_name(l));
            body(k->template of<T>().steps);
        }
        if (!any) GTEST_SKIP() << "this CPU runs no vector level of this build";
    }
    std::mt19937_64 rng{2024};
};

using Elements = tembric::testing::to_gtest_types<KernelTypes>::type;
TYPED_TEST_SUITE(KernelSteps, Elements);

// Every size the networks take (each count of lanes in the last register),
// wide and repeated values: sorted, bit for bit, in place.
TYPED_TEST(KernelSteps, RegisterNetworksSortEverySizeInPlace) {
    using T = TypeParam;
    this->at_each_level([&](const StepsOf<T>& steps) {
        for (std::size_t n = 0; n <= steps.register_max; ++n) {
            for (const bool few : {false, true}) {
                const std::vector<T> input = make_data<T>(n, few, this->rng);
                Guarded<T> g(input);
                steps.sort_registers(g.data(), n);
                ASSERT_TRUE(same_bits(g.range(), sorted_copy(input))) << "n = " << n;
                ASSERT_TRUE(g.guards_intact()) << "n = " << n;
            }
        }
    });
}

// Each way of the partition, with pivots at and beyond both ends of the
// data and inside it, on sizes from one element (loaded whole) to many
// groups of vectors: a permutation with each part on its side (three ways,
// the copies of the pivot between).
TYPED_TEST(KernelSteps, PartitionPutsEachElementOnItsSide) {
    using T = TypeParam;
    enum class Way { at_least, above, three };
    this->at_each_level([&](const StepsOf<T>& steps) {
        const std::size_t small = steps.register_max;
        for (const std::size_t n : {std::size_t{1}, std::size_t{33}, small + 1, 2 * small + 3, 4 * small - 1,
                                    1000 + small, std::size_t{12345}}) {
            for (const bool few : {false, true}) {
                const std::vector<T> input = make_data<T>(n, few, this->rng);
                const std::vector<T> ordered = sorted_copy(input);
                for (const T pivot : {ordered.front(), ordered[n / 3], ordered[n / 2], ordered.back(),
                                      static_cast<T>(ordered[n / 2] + 1)}) {
                    for (const Way way : {Way::at_least, Way::above, Way::three}) {
                        const auto step = way == Way::at_least ? steps.partition_at_least
                                          : way == Way::above  ? steps.partition_above
                                                               : steps.partition_three;
                        if (step == nullptr) continue;  // a level that partitions two ways only
                        SCOPED_TRACE(::testing::Message() << "n = " << n << ", way " << static_cast<int>(way)
                                                          << ", pivot " << +pivot);
                        Guarded<T> g(input);
                        const Parts p = step(g.data(), n, pivot);
                        const std::vector<T> out = g.range();
                        ASSERT_TRUE(g.guards_intact());
                        ASSERT_TRUE(same_bits(sorted_copy(out), ordered));  // a permutation
                        ASSERT_LE(p.left_end, p.right_start);
                        ASSERT_LE(p.right_start, n);
                        if (way != Way::three) {
                            ASSERT_EQ(p.left_end, p.right_start);
                        }
                        const auto goes_right = [&](T x) { return way == Way::at_least ? x >= pivot : x > pivot; };
                        for (std::size_t i = 0; i < n; ++i) {
                            if (i < p.left_end) ASSERT_FALSE(goes_right(out[i])) << "at " << i;
                            else if (i >= p.right_start) ASSERT_TRUE(goes_right(out[i])) << "at " << i;
                            else ASSERT_EQ(out[i], pivot) << "at " << i;  // a copy of the pivot
                        }
                    }
                }
            }
        }
    });
}

// The pivot sample reads sample_size elements at even spacing and returns
// the median of them with what it saw of their values; it writes nothing.
TYPED_TEST(KernelSteps, SampleIsTheMedianOfEvenlySpacedElements) {
    using T = TypeParam;
    this->at_each_level([&](const StepsOf<T>& steps) {
        const std::size_t s = steps.sample_size;
        for (const std::size_t n : {steps.register_max + 1, s * 3 + 7, std::size_t{5000}}) {
            for (const bool few : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "n = " << n << (few ? ", few distinct" : ""));
                const std::vector<T> input = make_data<T>(n, few, this->rng);
                Guarded<T> g(input);
                const auto sample = steps.sample(g.data(), n);
                ASSERT_TRUE(same_bits(g.range(), input));
                ASSERT_TRUE(g.guards_intact());
                const std::size_t step = n / s;
                std::vector<T> taken(s);
                for (std::size_t i = 0; i < s; ++i) taken[i] = input[i * step + step / 2];
                std::sort(taken.begin(), taken.end());
                EXPECT_EQ(sample.median, taken[s / 2]);
                EXPECT_EQ(sample.one_value, taken.front() == taken.back());
                EXPECT_EQ(sample.repeated, taken[s / 2 - 1] == taken[s / 2] || taken[s / 2] == taken[s / 2 + 1]);
            }
        }
    });
}

}  // namespace
