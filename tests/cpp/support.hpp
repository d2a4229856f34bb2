// Shared fixtures of the C++ tests: the numeric element types as a typed-test
// list, named input shapes and sizes, an instrumented element that records
// every relation call, adversarial elements whose relations contradict one
// another, and helpers that check a result is a sorted permutation of the
// input.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "tembric/errors.hpp"
#include "tembric/sorting/algorithms/algorithms.hpp"
#include "tembric/sorting/kernels/kernel_types.hpp"

namespace tembric::testing {

using sorting::Relations;
using sorting::SortElement;

// ---------------------------------------------------------------------------
// Type lists for typed tests.

template <class List> struct to_gtest_types;
template <class... Ts> struct to_gtest_types<TypeList<Ts...>> { using type = ::testing::Types<Ts...>; };

template <class A, class B> struct concat;
template <class... As, class... Bs> struct concat<TypeList<As...>, TypeList<Bs...>> {
    using type = TypeList<As..., Bs...>;
};

// A (algorithm, element type) pair for typed tests over both axes.
template <class Algo, class Elem>
struct Case {
    using Algorithm = Algo;
    using Element = Elem;
};

template <class Algo, class Elems> struct cases_for;
template <class Algo, class... Es> struct cases_for<Algo, TypeList<Es...>> {
    using type = TypeList<Case<Algo, Es>...>;
};
template <class Algos, class Elems> struct cross;
template <class Elems> struct cross<TypeList<>, Elems> { using type = TypeList<>; };
template <class A, class... As, class Elems> struct cross<TypeList<A, As...>, Elems> {
    using type = typename concat<typename cases_for<A, Elems>::type,
                                 typename cross<TypeList<As...>, Elems>::type>::type;
};

// The kernel element types, the numeric types every algorithm of the table sorts.
using NumericElements = sorting::KernelTypes;
using NumericTypes = to_gtest_types<NumericElements>::type;
using FloatTypes = ::testing::Types<float, double>;

// Every algorithm of the table, optionally filtered.
template <template <class> class Keep, class List> struct filter;
template <template <class> class Keep> struct filter<Keep, TypeList<>> { using type = TypeList<>; };
template <template <class> class Keep, class T, class... Ts> struct filter<Keep, TypeList<T, Ts...>> {
    using rest = typename filter<Keep, TypeList<Ts...>>::type;
    using type = std::conditional_t<Keep<T>::value, typename concat<TypeList<T>, rest>::type, rest>;
};
template <class Algo> struct IsComparisonSort : std::bool_constant<!Algo::integral_only> {};
template <class Algo> struct IsStable : std::bool_constant<Algo::is_stable> {};

using ComparisonSorts = filter<IsComparisonSort, sorting::SortingAlgorithms>::type;

// (algorithm, element type) cases the algorithm sorts, and those it refuses
// for the element type alone (an integral-only sort given floats).
template <class C>
struct Accepts : std::bool_constant<!C::Algorithm::integral_only || sorting::is_integral_element<typename C::Element>> {};
template <class C> struct Refuses : std::bool_constant<!Accepts<C>::value> {};

// ---------------------------------------------------------------------------
// Named input shapes and sizes, shared by the typed tests of every algorithm.

enum class Shape { Random, Sorted, Reversed, NearlySorted, FewDistinct, OrganPipe, MedianOfThreeKiller, AllEqual };

inline constexpr Shape kShapes[] = {Shape::Random,      Shape::Sorted,    Shape::Reversed,
                                    Shape::NearlySorted, Shape::FewDistinct, Shape::OrganPipe,
                                    Shape::MedianOfThreeKiller, Shape::AllEqual};

inline const char* shape_name(Shape shape) {
    switch (shape) {
        case Shape::Random: return "random";
        case Shape::Sorted: return "sorted";
        case Shape::Reversed: return "reversed";
        case Shape::NearlySorted: return "nearly sorted";
        case Shape::FewDistinct: return "few distinct";
        case Shape::OrganPipe: return "organ pipe";
        case Shape::MedianOfThreeKiller: return "median-of-3 killer";
        case Shape::AllEqual: return "all equal";
    }
    return "?";
}

// Sizes on both sides of the thresholds: the empty and single inputs, the
// 32-element insertion-sort cut-off, a 256-element power of two (bitonic
// sort, radix digits), and inputs long enough for several partition levels.
inline constexpr std::size_t kShapeSizes[] = {0, 1, 2, 31, 32, 33, 255, 256, 257, 1000, 10001};

// Algorithms whose worst case is quadratic, met by some shapes (quicksort on
// equal values, the median-of-3 killer): they see the sizes up to this one.
inline constexpr std::size_t kQuadraticSizeLimit = 1000;
template <class Algo>
inline constexpr bool worst_case_quadratic =
    std::is_same_v<Algo, sorting::InsertionSort> || std::is_same_v<Algo, sorting::SelectionSort> ||
    std::is_same_v<Algo, sorting::BubbleSort> || std::is_same_v<Algo, sorting::GnomeSort> ||
    std::is_same_v<Algo, sorting::CycleSort> || std::is_same_v<Algo, sorting::QuickSort>;

template <class Algo>
std::vector<std::size_t> shape_sizes() {
    std::vector<std::size_t> out;
    for (std::size_t n : kShapeSizes)
        if (!worst_case_quadratic<Algo> || n <= kQuadraticSizeLimit) out.push_back(n);
    return out;
}

// The shape as integers in [0, 2^20), seeded by shape and size: narrow enough
// for the sorts that count each value, wide enough for several radix digits.
inline std::vector<std::int64_t> shape_ranks(Shape shape, std::size_t n) {
    std::mt19937_64 rng(0x5eed + 131 * static_cast<std::uint64_t>(shape) + n);
    std::vector<std::int64_t> out(n);
    const auto size = static_cast<std::int64_t>(n);
    for (std::int64_t i = 0; i < size; ++i) {
        switch (shape) {
            case Shape::Random: out[i] = static_cast<std::int64_t>(rng() % (1u << 20)); break;
            case Shape::Sorted:
            case Shape::NearlySorted: out[i] = 2 * i; break;
            case Shape::Reversed: out[i] = 2 * (size - i); break;
            case Shape::FewDistinct: out[i] = static_cast<std::int64_t>(rng() % 4) * 1000; break;
            case Shape::OrganPipe: out[i] = std::min(i, size - 1 - i); break;
            case Shape::MedianOfThreeKiller: break;  // below
            case Shape::AllEqual: out[i] = 7; break;
        }
    }
    if (shape == Shape::NearlySorted) {
        // A few short-distance exchanges.
        for (std::size_t c = 0; n > 1 && c < n / 16 + 1; ++c) {
            const std::size_t i = rng() % n;
            std::swap(out[i], out[std::min(n - 1, i + rng() % 8)]);
        }
    }
    if (shape == Shape::MedianOfThreeKiller) {
        // Odd values ascending interleaved with the upper half, then the even
        // values: each median-of-first-middle-last pivot is near the extremes.
        const std::int64_t k = size / 2;
        for (std::int64_t i = 1; i <= k; ++i) {
            if (i % 2 == 1) {
                out[i - 1] = i;
                out[i] = k + i;
            }
        }
        for (std::int64_t i = 1; i <= k; ++i) out[k + i - 1] = 2 * i;
        if (size % 2 == 1) out[size - 1] = size + 1;
    }
    return out;
}

// The shape in element type T: offset to straddle zero for the signed and
// floating types, and in quarters for the floating ones (exact in float).
template <class T>
std::vector<T> shaped_values(Shape shape, std::size_t n) {
    std::vector<T> out;
    out.reserve(n);
    for (std::int64_t r : shape_ranks(shape, n)) {
        if constexpr (std::is_floating_point_v<T>) out.push_back(static_cast<T>(r - (1 << 19)) / T{4});
        else if constexpr (std::is_signed_v<T>) out.push_back(static_cast<T>(r - (1 << 19)));
        else out.push_back(static_cast<T>(r));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Probe: an element with a value, an identity, and a log of relation calls.

struct Probe {
    int value = 0;
    int id = -1;  // position in the input, to check stability and permutation
};

struct RelationCall {
    char op;  // '<', 'l' (<=), '>', '='
    int left;
    int right;
    bool operator==(const RelationCall&) const = default;
};

inline std::vector<RelationCall>& probe_log() {
    static std::vector<RelationCall> log;
    return log;
}

inline std::ostream& operator<<(std::ostream& os, const RelationCall& c) {
    return os << '(' << c.op << ' ' << c.left << ' ' << c.right << ')';
}

}  // namespace tembric::testing

template <>
struct tembric::sorting::Relations<tembric::testing::Probe> {
    using P = tembric::testing::Probe;
    static constexpr bool is_integral = false;
    static bool record(char op, const P& a, const P& b, bool result) {
        tembric::testing::probe_log().push_back({op, a.id, b.id});
        return result;
    }
    static bool less(const P& a, const P& b) { return record('<', a, b, a.value < b.value); }
    static bool less_equal(const P& a, const P& b) { return record('l', a, b, a.value <= b.value); }
    static bool greater(const P& a, const P& b) { return record('>', a, b, a.value > b.value); }
    static bool equal(const P& a, const P& b) { return record('=', a, b, a.value == b.value); }
    static bool in_order(const P& prev, const P& cur) { return prev.value <= cur.value; }
};

namespace tembric::testing {

inline std::vector<Probe> probes(std::initializer_list<int> values) {
    std::vector<Probe> out;
    int id = 0;
    for (int v : values) out.push_back({v, id++});
    return out;
}

inline std::vector<int> values_of(const std::vector<Probe>& v) {
    std::vector<int> out;
    for (const Probe& p : v) out.push_back(p.value);
    return out;
}

inline std::vector<int> ids_of(const std::vector<Probe>& v) {
    std::vector<int> out;
    for (const Probe& p : v) out.push_back(p.id);
    return out;
}

// Runs algo over data with a fresh log and returns the relation calls it made.
template <class Algo>
std::vector<RelationCall> record_sort(std::vector<Probe>& data) {
    probe_log().clear();
    Algo{}.sort(std::span<Probe>(data));
    return probe_log();
}

// ---------------------------------------------------------------------------
// Chaos: an element whose relations contradict one another. Each element has
// an identity; the relations answer by Mode, regardless of the elements.

enum class ChaosMode { Random, AlwaysTrue, AlwaysFalse };

template <ChaosMode Mode>
struct Chaos {
    int id = -1;
};

inline std::mt19937_64& chaos_rng() {
    static std::mt19937_64 rng(12345);
    return rng;
}

}  // namespace tembric::testing

template <tembric::testing::ChaosMode Mode>
struct tembric::sorting::Relations<tembric::testing::Chaos<Mode>> {
    using C = tembric::testing::Chaos<Mode>;
    static constexpr bool is_integral = false;
    static bool answer() {
        using tembric::testing::ChaosMode;
        if constexpr (Mode == ChaosMode::AlwaysTrue) return true;
        else if constexpr (Mode == ChaosMode::AlwaysFalse) return false;
        else return (tembric::testing::chaos_rng()() & 1) != 0;
    }
    static bool less(const C&, const C&) { return answer(); }
    static bool less_equal(const C&, const C&) { return answer(); }
    static bool greater(const C&, const C&) { return answer(); }
    static bool equal(const C&, const C&) { return answer(); }
    static bool in_order(const C&, const C&) { return answer(); }
};

namespace tembric::testing {

using ChaosElements = TypeList<Chaos<ChaosMode::Random>, Chaos<ChaosMode::AlwaysTrue>,
                               Chaos<ChaosMode::AlwaysFalse>>;

// Bitwise comparison, so that NaN payloads and signed zeros count.
template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Sorts data with Algo, an algorithm that accepts the element type. The one
// refusal such an algorithm may make is bitonic sort's, of a length that is no
// power of two (the empty input is sorted): then this checks its message and
// that data is untouched, and returns false. Any other exception fails the test.
template <class Algo, class T>
bool sort_unless_length_refused(std::vector<T>& data) {
    constexpr bool length_rule = std::is_same_v<Algo, sorting::BitonicSort>;
    const bool refusable = length_rule && !data.empty() && !sorting::is_power_of_two_length(data.size());
    const std::vector<T> input = data;
    try {
        Algo{}.sort(std::span<T>(data));
    } catch (const std::invalid_argument& e) {
        EXPECT_TRUE(refusable) << Algo::name << " refused n=" << data.size() << ": " << e.what();
        EXPECT_STREQ(e.what(), errors::kPowerOfTwoRequired);
        EXPECT_TRUE(same_bits(data, input)) << "a refused input must be unchanged";
        return false;
    }
    EXPECT_FALSE(refusable) << Algo::name << " accepted n=" << data.size();
    return true;
}

// Sorts n elements E (a Chaos) with Algo and checks that the result is a
// permutation of the input: nothing lost, nothing duplicated, nothing read
// from outside (ASan catches the reads).
template <class Algo, class E>
void expect_chaos_permutation(std::size_t n) {
    std::vector<E> data(n);
    for (std::size_t i = 0; i < n; ++i) data[i].id = static_cast<int>(i);
    if (!sort_unless_length_refused<Algo>(data)) return;
    std::vector<int> ids;
    for (const auto& c : data) ids.push_back(c.id);
    std::sort(ids.begin(), ids.end());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(ids[i], static_cast<int>(i)) << Algo::name << " n=" << n;
}

// ---------------------------------------------------------------------------
// Sample data for the numeric types.

template <class T>
std::vector<T> random_values(std::size_t n, std::uint64_t seed, bool narrow = false) {
    std::mt19937_64 rng(seed);
    std::vector<T> out(n);
    for (T& x : out) {
        if constexpr (std::is_floating_point_v<T>) {
            std::uniform_real_distribution<double> d(-1e6, 1e6);
            x = static_cast<T>(narrow ? std::floor(d(rng) / 1e5) : d(rng));
        } else if (narrow) {
            x = static_cast<T>(rng() % 16);
        } else {
            x = static_cast<T>(rng());
        }
    }
    return out;
}

}  // namespace tembric::testing
