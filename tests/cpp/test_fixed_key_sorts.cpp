// The fixed-key sorts of half-precision, boolean and complex arrays, checked
// against a stable sort by the same keys on every size path.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <span>
#include <vector>

#include "tembric/sorting/fixed_key_sorts.hpp"

namespace tembric::testing {
namespace {

using sorting::complex_key;
using sorting::half_from_key;
using sorting::half_key;

// Lengths around the switches from the general sort to radix or counting.
constexpr std::size_t path_lengths[] = {0, 1, 2, 255, 256, 257, 4096, 65535, 65536, 70001};

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// ---------------------------------------------------------------------------
// Half precision

TEST(HalfKey, InverseRoundTripsEveryPattern) {
    for (std::uint32_t h = 0; h < 65536; ++h) {
        const auto pattern = static_cast<std::uint16_t>(h);
        ASSERT_EQ(half_from_key(half_key(pattern)), pattern) << h;
    }
}

// Random patterns (every NaN, zero and infinity among them) plus the special
// values at the front, so each path meets them.
std::vector<std::uint16_t> half_sample(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint16_t> v(n);
    for (auto& h : v) h = static_cast<std::uint16_t>(rng());
    const std::uint16_t specials[] = {0x7E00, 0xFE00, 0x7C00, 0xFC00, 0x0000, 0x8000, 0x7C01, 0xFFFF, 0x3C00};
    for (std::size_t i = 0; i < n && i < std::size(specials); ++i) v[n - 1 - i] = specials[i];
    return v;
}

class HalfSortPaths : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HalfSortPaths, MatchesAStableSortByKey) {
    const std::size_t n = GetParam();
    const auto by_key = [](std::uint16_t a, std::uint16_t b) { return half_key(a) < half_key(b); };
    // Random patterns; many repeats of few values; long runs of equal values.
    for (const int shape : {0, 1, 2}) {
        auto data = half_sample(n, static_cast<std::uint32_t>(n));
        if (shape > 0)
            for (auto& h : data) h = static_cast<std::uint16_t>(0xBC00 + (h % 7));
        if (shape == 2) std::sort(data.begin(), data.end());
        auto expected = data;
        std::stable_sort(expected.begin(), expected.end(), by_key);
        sorting::sort_half(data);
        EXPECT_TRUE(same_bits(data, expected)) << "n=" << n << " shape=" << shape;
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, HalfSortPaths, ::testing::ValuesIn(path_lengths));

TEST(HalfSort, EveryPatternOnceComesOutInKeyOrder) {
    std::vector<std::uint16_t> data(65536);
    std::iota(data.begin(), data.end(), std::uint16_t{0});
    std::shuffle(data.begin(), data.end(), std::mt19937(5));
    sorting::sort_half(data);
    for (std::uint32_t k = 0; k < 65536; ++k) ASSERT_EQ(half_key(data[k]), k);
    // Sign-set NaNs first, then -inf; sign-clear NaNs last, after +inf.
    EXPECT_EQ(data.front(), 0xFFFF);
    EXPECT_EQ(data[0x03FE], 0xFC01);
    EXPECT_EQ(data[0x03FF], 0xFC00);
    EXPECT_EQ(data[0x7FFF], 0x8000);  // -0 just before +0
    EXPECT_EQ(data[0x8000], 0x0000);
    EXPECT_EQ(data[0xFC00], 0x7C00);
    EXPECT_EQ(data[0xFC01], 0x7C01);
    EXPECT_EQ(data.back(), 0x7FFF);
}

TEST(HalfSort, CountingPathWritesRunsOfEveryLength) {
    // Every pattern once, and patterns 0x3C00 + k (k = 1 to 40) k times more.
    std::vector<std::uint16_t> data(65536);
    std::iota(data.begin(), data.end(), std::uint16_t{0});
    for (std::uint16_t k = 1; k <= 40; ++k) data.insert(data.end(), k, static_cast<std::uint16_t>(0x3C00 + k));
    std::shuffle(data.begin(), data.end(), std::mt19937(6));
    auto expected = data;
    std::sort(expected.begin(), expected.end(),
              [](std::uint16_t a, std::uint16_t b) { return half_key(a) < half_key(b); });
    sorting::sort_half(data);
    EXPECT_TRUE(same_bits(data, expected));
}

TEST(HalfSort, OddAddressIsRefusedBeforeAnythingElse) {
    alignas(4) std::uint8_t bytes[9] = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    const std::vector<std::uint8_t> before(std::begin(bytes), std::end(bytes));
    // Only the address is used: the check comes before any element is read.
    auto* odd = reinterpret_cast<std::uint16_t*>(bytes + 1);
    for (const std::size_t n : {std::size_t{0}, std::size_t{4}}) {
        try {
            sorting::sort_half(std::span<std::uint16_t>(odd, n));
            ADD_FAILURE() << "no exception for n=" << n;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(),
                         "Input array memory buffer is not aligned to alignof(uint16_t). "
                         "Use np.require(arr, requirements=['A']) in Python.");
        }
    }
    EXPECT_EQ(std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes)), before);
}

// ---------------------------------------------------------------------------
// Booleans

TEST(BoolSort, ZerosThenOnesWhateverTheTrueBytes) {
    // The second length spans two blocks of the zero count.
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{4}, (std::size_t{1} << 20) + 3}) {
        std::vector<std::uint8_t> data(n);
        std::mt19937 rng(static_cast<std::uint32_t>(n));
        for (auto& b : data) b = (rng() % 3 == 0) ? 0 : static_cast<std::uint8_t>(rng());
        const auto zeros = static_cast<std::size_t>(std::count(data.begin(), data.end(), 0));
        sorting::sort_bool(data);
        ASSERT_EQ(data.size(), n);
        EXPECT_EQ(std::count(data.begin(), data.begin() + zeros, 0), static_cast<std::ptrdiff_t>(zeros));
        EXPECT_EQ(std::count(data.begin() + zeros, data.end(), 1), static_cast<std::ptrdiff_t>(n - zeros));
    }
    std::vector<std::uint8_t> example{3, 0, 7, 0, 255};
    sorting::sort_bool(example);
    EXPECT_EQ(example, (std::vector<std::uint8_t>{0, 0, 1, 1, 1}));
}

// ---------------------------------------------------------------------------
// Complex

template <class T>
std::vector<std::complex<T>> stable_by_key(std::vector<std::complex<T>> v) {
    std::stable_sort(v.begin(), v.end(),
                     [](const std::complex<T>& a, const std::complex<T>& b) { return complex_key(a) < complex_key(b); });
    return v;
}

// A binary32 value widened so that it carries a tag i below binary32
// precision: it rounds back to f, yet its bits tell the elements apart.
template <class T>
T tagged(float f, std::size_t i) {
    if constexpr (std::is_same_v<T, float>) {
        return f;
    } else {
        if (!std::isfinite(f) || f == 0.0f) return f;
        return static_cast<double>(f) * (1.0 + static_cast<double>(i) * 0x1p-45);
    }
}

// Parts whose binary32 patterns are `base` with the bits of `mask` random:
// only the Morton digits covering those bits vary, so the radix passes of the
// other digits are skipped.
template <class T>
std::vector<std::complex<T>> complex_sample(std::size_t n, std::uint32_t mask, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::complex<T>> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float re = std::bit_cast<float>(0x3F80'0000u ^ (static_cast<std::uint32_t>(rng()) & mask));
        const float im = std::bit_cast<float>(0xC000'0000u ^ (static_cast<std::uint32_t>(rng()) & mask));
        v[i] = {tagged<T>(re, i), tagged<T>(im, n - i)};
    }
    return v;
}

template <class T>
class ComplexSort : public ::testing::Test {};
using ComplexParts = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ComplexSort, ComplexParts);

TYPED_TEST(ComplexSort, MatchesAStableSortByKeyOnEveryPath) {
    using T = TypeParam;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::complex<T> specials[] = {{nan, 0}, {-nan, 0}, {0, -nan}, {inf, -inf}, {-inf, 1},
                                        {-0.0f, 0}, {0.0f, -0.0f}, {0, 0}, {1, 1}, {-1, -1}};
    for (const std::size_t n : path_lengths) {
        for (const bool narrow : {false, true}) {  // narrow: few distinct binary32 values
            auto data = complex_sample<T>(n, narrow ? 0x3u : 0xFFFF'FFFFu, static_cast<std::uint32_t>(n));
            for (std::size_t i = 0; i < n && i < std::size(specials); ++i) data[i * n / std::size(specials)] = specials[i];
            const auto expected = stable_by_key(data);
            sorting::sort_complex(std::span(data));
            EXPECT_TRUE(same_bits(data, expected)) << "n=" << n << " narrow=" << narrow;
        }
    }
}

TYPED_TEST(ComplexSort, SkippedPassesLeaveTheSameResult) {
    // Masks under which 0, 1, 2, 3 and 4 of the 16-bit digits vary.
    for (const std::uint32_t mask : {0x0u, 0xFFu, 0xFFFFu, 0xFF'FFFFu, 0xFFFF'FFFFu}) {
        auto data = complex_sample<TypeParam>(3000, mask, mask);
        const auto expected = stable_by_key(data);
        sorting::sort_complex(std::span(data));
        EXPECT_TRUE(same_bits(data, expected)) << std::hex << mask;
    }
}

TEST(ComplexSort, OrderIsZOrderOfTheParts) {
    // The imaginary part's sign decides first, then the real part's.
    std::vector<std::complex<float>> data{{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    sorting::sort_complex(std::span(data));
    EXPECT_EQ(data, (std::vector<std::complex<float>>{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}));
    std::vector<std::complex<float>> z{{2, 2}, {3, 0}, {1, 1}, {0, 1}, {1, 0}, {0, 0}, {-1, 0}};
    sorting::sort_complex(std::span(z));
    EXPECT_EQ(z, (std::vector<std::complex<float>>{{-1, 0}, {0, 0}, {1, 0}, {0, 1}, {1, 1}, {3, 0}, {2, 2}}));
}

TEST(ComplexSort, DoublePartsTieBelowSinglePrecisionAndKeepInputOrder) {
    for (const std::size_t n : {std::size_t{255}, std::size_t{256}, std::size_t{5000}}) {
        std::vector<std::complex<double>> data(n);
        for (std::size_t i = 0; i < n; ++i)
            data[i] = {1.0 + static_cast<double>((n - i) % 3) + static_cast<double>(i) * 0x1p-40, 0.5};
        sorting::sort_complex(std::span(data));
        for (std::size_t i = 1; i < n; ++i) {
            ASSERT_LE(complex_key(data[i - 1]), complex_key(data[i]));
            if (complex_key(data[i - 1]) == complex_key(data[i])) {
                ASSERT_LT(data[i - 1].real(), data[i].real()) << n;
            }
        }
    }
}

}  // namespace
}  // namespace tembric::testing
