// Shared fixtures of the C++ tests: the numeric element types as a typed-test
// list, an instrumented element that records every relation call, adversarial
// elements whose relations contradict one another, and helpers that check a
// result is a sorted permutation of the input.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "tembric/sorting/algorithms.hpp"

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

using NumericElements = TypeList<std::int32_t, std::uint32_t, float, double, std::int64_t, std::uint64_t>;
using NumericTypes = to_gtest_types<NumericElements>::type;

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

// Sorts n Chaos elements with Algo and checks that the result is a permutation
// of the input: nothing lost, nothing duplicated, nothing read from outside
// (ASan catches the reads). Lengths that Algo refuses are skipped.
template <class Algo, ChaosMode Mode>
void expect_chaos_permutation(std::size_t n) {
    std::vector<Chaos<Mode>> data(n);
    for (std::size_t i = 0; i < n; ++i) data[i].id = static_cast<int>(i);
    try {
        Algo{}.sort(std::span<Chaos<Mode>>(data));
    } catch (const std::invalid_argument&) {
        return;  // a length the algorithm refuses (bitonic sort)
    }
    std::vector<int> ids;
    for (const auto& c : data) ids.push_back(c.id);
    std::sort(ids.begin(), ids.end());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(ids[i], static_cast<int>(i)) << "n=" << n;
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

// Bitwise comparison, so that NaN payloads and signed zeros count.
template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

}  // namespace tembric::testing
