// The fixed-key sorts of half-precision, boolean and complex arrays, checked
// bit for bit against a stable sort by the same keys: the public entry points
// and each internal path (small, radix at every digit width, vector kernels)
// on the shared named shapes and sizes, with NaN payloads, both zeros and
// infinities mixed in.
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
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"
#include "tembric/sorting/fixed_key/fixed_key_sorts.hpp"

namespace tembric::testing {
namespace {

using sorting::complex_key;
using sorting::half_from_key;
using sorting::half_key;

// Lengths around the switches from the general sort to radix or counting.
constexpr std::size_t path_lengths[] = {0, 1, 2, 255, 256, 257, 4096, 65535, 65536, 70001};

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

// ---------------------------------------------------------------------------
// Named shapes: every path against the stable sort by key

// Specials put at every 37th position: NaNs with payloads and both signs (a
// signalling one among them), both zeros, both infinities, the extremes.
constexpr std::uint32_t float_specials[] = {0x7FC0'0001, 0xFFC1'2345, 0x7F80'0001, 0xFF80'0000, 0x7F80'0000,
                                            0x0000'0000, 0x8000'0000, 0x0000'0001, 0xFF7F'FFFF, 0x7F7F'FFFF};
constexpr std::uint16_t half_specials[] = {0x7E01, 0xFE12, 0x7C01, 0xFC00, 0x7C00, 0x0000, 0x8000, 0x0001, 0xFBFF};
constexpr std::uint64_t double_specials[] = {0x7FF8'0000'0000'0001, 0xFFF8'0000'1234'5678, 0x7FF0'0000'0000'0001,
                                             0xFFF0'0000'0000'0000, 0x7FF0'0000'0000'0000, 0x0000'0000'0000'0000,
                                             0x8000'0000'0000'0000, 0x0000'0000'0000'0001, 0x3FF0'0000'0000'0001};
constexpr bool special_at(std::size_t i) { return i % 37 == 5; }

// A key that follows the shape's ranks (so sorted data stays sorted in key
// order and equal ranks give equal keys) and varies in every digit.
std::uint64_t shaped_key(std::int64_t rank) {
    const auto r = static_cast<std::uint64_t>(rank);
    return (r << 44) | ((r * 0x9E37'79B9'7F4A'7C15ull) >> 20);
}

std::vector<std::uint16_t> shaped_halves(Shape shape, std::size_t n) {
    std::vector<std::uint16_t> out;
    for (const std::int64_t r : shape_ranks(shape, n)) {
        const std::size_t i = out.size();
        out.push_back(special_at(i) ? half_specials[i % std::size(half_specials)]
                                    : half_from_key(static_cast<std::uint16_t>(r >> 4)));
    }
    return out;
}

// complex<float> values with the shape's keys; complex<double> ones widen them
// and add a tag below binary32 precision (equal keys, different values, so the
// order among them shows stability).
template <class T>
std::vector<std::complex<T>> shaped_complex(Shape shape, std::size_t n) {
    std::vector<std::complex<T>> out;
    for (const std::int64_t r : shape_ranks(shape, n)) {
        const std::size_t i = out.size();
        const std::complex<float> z = sorting::complex_from_key(shaped_key(r));
        if constexpr (std::is_same_v<T, float>) {
            if (special_at(i)) {
                out.emplace_back(std::bit_cast<float>(float_specials[i % std::size(float_specials)]),
                                 std::bit_cast<float>(float_specials[(i / 37) % std::size(float_specials)]));
            } else {
                out.push_back(z);
            }
        } else {
            if (special_at(i)) {
                out.emplace_back(std::bit_cast<double>(double_specials[i % std::size(double_specials)]),
                                 std::bit_cast<double>(double_specials[(i / 37) % std::size(double_specials)]));
            } else {
                out.emplace_back(tagged<double>(z.real(), i % 5), tagged<double>(z.imag(), i % 3));
            }
        }
    }
    return out;
}

TEST(HalfSort, NamedShapesMatchAStableSortByKey) {
    const auto by_key = [](std::uint16_t a, std::uint16_t b) { return half_key(a) < half_key(b); };
    for (const Shape shape : kShapes) {
        for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{255}, std::size_t{256},
                                    std::size_t{10001}, std::size_t{65535}, std::size_t{65536}, std::size_t{70001}}) {
            auto data = shaped_halves(shape, n);
            auto expected = data;
            std::stable_sort(expected.begin(), expected.end(), by_key);
            sorting::sort_half(data);
            EXPECT_TRUE(same_bits(data, expected)) << shape_name(shape) << " n=" << n;
        }
    }
}

// One way of sorting complex<T> spans: a name, the sizes it takes, and the
// call. A path that may decline (the complex<double> vector path) returns
// false and must then have left the input as it was.
template <class T>
struct ComplexPath {
    const char* name;
    std::size_t min_n;
    std::size_t max_n;
    bool (*sort)(std::span<std::complex<T>>);
};

template <class T, unsigned Bits>
bool radix_path(std::span<std::complex<T>> a) {
    using Tables = sorting::RadixTables<std::uint32_t, std::uint64_t, Bits>;
    if constexpr (std::is_same_v<T, float>)
        sorting::fixed_key_detail::complex64_radix_sort<Tables>(a);
    else
        sorting::fixed_key_detail::complex128_radix_sort<Tables>(a);
    return true;
}

template <class T>
std::vector<ComplexPath<T>> complex_paths() {
    constexpr std::size_t any = std::numeric_limits<std::size_t>::max();
    std::vector<ComplexPath<T>> paths{
        {"sort_complex", 0, any, [](std::span<std::complex<T>> a) { sorting::sort_complex(a); return true; }},
        {"small", 0, sorting::kFixedKeySmallLimit - 1,
         [](std::span<std::complex<T>> a) { sorting::fixed_key_detail::complex_sort_small(a); return true; }},
        {"radix 8", 1, any, radix_path<T, 8>},
        {"radix 11", 1, any, radix_path<T, 11>},
        {"radix 16", 1, any, radix_path<T, 16>},
    };
#if defined(__x86_64__)
    if (sorting::fixed_key_detail::complex_vector_paths()) {
        if constexpr (std::is_same_v<T, float>)
            paths.push_back({"vector", 0, any, [](std::span<std::complex<float>> a) {
                                 sorting::fixed_key_detail::complex64_vector_sort(a);
                                 return true;
                             }});
        else
            paths.push_back({"vector", 2, any, sorting::fixed_key_detail::complex128_vector_sort});
    }
#endif
    return paths;
}

// Runs path on data and checks it against the stable sort by key. Returns
// whether the path sorted (false: it declined, and data is unchanged).
template <class T>
bool expect_path_sorts(const ComplexPath<T>& path, std::vector<std::complex<T>> data, const std::string& what) {
    const auto input = data;
    const auto expected = stable_by_key(data);
    if (!path.sort(std::span(data))) {
        EXPECT_TRUE(same_bits(data, input)) << path.name << " declined but wrote, " << what;
        return false;
    }
    EXPECT_TRUE(same_bits(data, expected)) << path.name << ' ' << what;
    return true;
}

TYPED_TEST(ComplexSort, EveryPathOnNamedShapesMatchesAStableSortByKey) {
    using T = TypeParam;
    for (const auto& path : complex_paths<T>()) {
        for (const Shape shape : kShapes) {
            for (const std::size_t n : kShapeSizes) {
                if (n < path.min_n || n > path.max_n) continue;
                expect_path_sorts(path, shaped_complex<T>(shape, n),
                                  std::string(shape_name(shape)) + " n=" + std::to_string(n));
            }
        }
    }
}

TYPED_TEST(ComplexSort, EveryPathOnKeysThatVaryInSomeDigitsOnly) {
    using T = TypeParam;
    // Masks under which 0, 1, 2, 3 and 4 of the 16-bit digits vary.
    for (const auto& path : complex_paths<T>()) {
        for (const std::uint32_t mask : {0x0u, 0xFFu, 0xFFFFu, 0xFF'FFFFu, 0xFFFF'FFFFu}) {
            for (const std::size_t n : {std::size_t{200}, std::size_t{3000}}) {
                if (n < path.min_n || n > path.max_n) continue;
                std::stringstream what;
                what << "mask=" << std::hex << mask << std::dec << " n=" << n;
                expect_path_sorts(path, complex_sample<T>(n, mask, mask), what.str());
            }
        }
    }
}

TEST(ComplexSort, DoubleVectorPathSortsRunsOfSharedUpperBitsAndDeclinesWhenTheyDominate) {
#if defined(__x86_64__)
    if (!sorting::fixed_key_detail::complex_vector_paths()) GTEST_SKIP() << "no vector kernels here";
    const ComplexPath<double> path{"vector", 2, 0, sorting::fixed_key_detail::complex128_vector_sort};
    // Keys that differ only in their lowest bits, where the input positions
    // take the key's place: with a spread value at the front the varying
    // bits reach the top, so every element of the cluster is in one run.
    for (const std::size_t cluster : {std::size_t{10}, std::size_t{100}, std::size_t{900}}) {
        const std::size_t n = 1000;
        std::vector<std::complex<double>> data(n);
        std::mt19937 rng(static_cast<std::uint32_t>(cluster));
        for (std::size_t i = 0; i < n; ++i) {
            const float spread = std::bit_cast<float>(0x3F80'0000u + static_cast<std::uint32_t>(rng() % 16) * 0x1'0000u);
            const float close = std::bit_cast<float>(0x4000'0000u + static_cast<std::uint32_t>(rng() % 8));
            data[i] = {i < cluster ? close : spread, 0.5};
        }
        data[0] = {-3.0e38, 1.0e38};
        const bool sorted = expect_path_sorts(path, data, "cluster=" + std::to_string(cluster));
        EXPECT_EQ(sorted, cluster <= n / sorting::fixed_key_detail::kComplex128RunShare) << cluster;
        // The public entry point sorts either way.
        expect_path_sorts(complex_paths<double>().front(), data, "cluster=" + std::to_string(cluster));
    }
#else
    GTEST_SKIP() << "no vector kernels here";
#endif
}

TEST(ComplexSort, BitManipulationKeysAgreeWithTheShiftedOnes) {
#if defined(__x86_64__)
    if (!sorting::fixed_key_detail::complex_vector_paths()) GTEST_SKIP() << "no BMI2 here";
    std::mt19937_64 rng(3);
    std::vector<std::uint64_t> keys(std::begin(float_specials), std::end(float_specials));
    for (int i = 0; i < 20000; ++i) keys.push_back(rng());
    for (const std::uint64_t bits : keys) {
        const float re = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        const float im = std::bit_cast<float>(static_cast<std::uint32_t>(bits >> 32));
        const std::uint64_t k = complex_key(std::complex<float>(re, im));
        ASSERT_EQ(sorting::fixed_key_detail::complex_key_bmi2(re, im), k) << std::hex << bits;
        const std::complex<float> back = sorting::fixed_key_detail::complex_from_key_bmi2(k);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(std::complex<float>(re, im)));
        ASSERT_EQ(std::bit_cast<std::uint64_t>(sorting::complex_from_key(k)), std::bit_cast<std::uint64_t>(back));
    }
#else
    GTEST_SKIP() << "no BMI2 here";
#endif
}

TEST(ComplexSort, FloatArrayNotAlignedForWordsTakesTheRadixPath) {
    // complex<float> needs 4-byte alignment only: a span one float into a
    // buffer cannot hold its keys in place as 64-bit words.
    const auto source = shaped_complex<float>(Shape::Random, 1001);
    std::vector<float> storage(2 * source.size() + 2);
    auto* const start = reinterpret_cast<std::complex<float>*>(storage.data() + 1);
    std::memcpy(static_cast<void*>(start), source.data(), source.size() * sizeof(source[0]));
    sorting::sort_complex(std::span(start, source.size()));
    std::vector<std::complex<float>> result(source.size());
    std::memcpy(static_cast<void*>(result.data()), start, source.size() * sizeof(source[0]));
    EXPECT_TRUE(same_bits(result, stable_by_key(source)));
}

}  // namespace
}  // namespace tembric::testing
