// The value-based sorts (counting, pigeonhole, bucket, LSD and MSD radix):
// extremes of each integer type, the shared shapes and sizes over the width of
// each type, the count-table limits, stability of the keyed passes on the
// shared shapes with either count width, the bucket distribution, and the
// inputs that must not allocate.
#include <atomic>
#include <cstdlib>

#include "replaced_allocator.hpp"
#include "support.hpp"

// Counts the calls of the global allocation functions, so that tests can tell
// that a call allocated nothing.
namespace {
std::atomic<std::size_t> g_allocations{0};
}

void* test_allocate(std::size_t bytes) noexcept {
    ++g_allocations;
    return std::malloc(bytes ? bytes : 1);
}

namespace tembric::testing {
namespace {

using sorting::BucketSort;
using sorting::CountingSort;
using sorting::PigeonholeSort;
using sorting::RadixSortLSD;
using sorting::RadixSortMSD;

using IntegerElements = TypeList<std::int32_t, std::uint32_t, std::int64_t, std::uint64_t>;
using ValueSorts = TypeList<CountingSort, PigeonholeSort, RadixSortLSD, RadixSortMSD, BucketSort>;

template <class Algo>
constexpr bool counts_each_value = std::is_same_v<Algo, CountingSort> || std::is_same_v<Algo, PigeonholeSort>;

// Inputs that tell the value-based sorts' faults apart: extremes of the type,
// signed values across zero, unsigned values with the top bit set, digits that
// differ in one byte only, and the bucket counts' boundaries (19, 20, 100).
// `wide` marks inputs whose range is too wide for a table of every value.
template <class T>
struct EdgeInput {
    std::string label;
    std::vector<T> values;
    bool wide;
};

template <class T>
std::vector<EdgeInput<T>> edge_inputs() {
    using L = std::numeric_limits<T>;
    constexpr T lo = L::min();
    constexpr T hi = L::max();
    using U = std::make_unsigned_t<T>;
    constexpr unsigned width = std::numeric_limits<U>::digits;
    constexpr U top_bit = U{1} << (width - 1);
    std::vector<EdgeInput<T>> out{
        {"empty", {}, false},
        {"one", {hi}, false},
        {"across zero", {T(3), T(-2), T(0), T(-2)}, !L::is_signed},  // unsigned: -2 wraps to the top
        {"near the top", {hi, T(hi - 2), hi, T(hi - 1), T(hi - 5)}, false},
        {"near the bottom", {T(lo + 3), lo, T(lo + 1), lo}, false},
        {"extremes", {T(5), T(-1), T(0), lo, hi, T(top_bit), T(top_bit - 1), T(1)}, true},
        {"all equal", std::vector<T>(50, T(hi - 7)), false},
    };
    std::mt19937_64 rng(7);
    std::vector<T> low_byte;  // one value per low byte, the upper bytes shared
    for (unsigned d = 0; d < 256; ++d) low_byte.push_back(static_cast<T>(U{0x5A5A5A00} | d));
    std::shuffle(low_byte.begin(), low_byte.end(), rng);
    out.push_back({"low byte only", low_byte, false});
    std::vector<T> top_byte;  // distinct top bytes, arbitrary lower bytes
    for (unsigned d = 0; d < 256; ++d) top_byte.push_back(static_cast<T>((U(d) << (width - 8)) | U(rng() & 0xFFFF)));
    std::shuffle(top_byte.begin(), top_byte.end(), rng);
    out.push_back({"top byte distinct", top_byte, true});
    for (std::size_t n : {19u, 20u, 100u}) {
        std::vector<T> v;
        for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<T>(i % 10 == 9 ? 99 : i % 97));
        std::shuffle(v.begin(), v.end(), rng);
        out.push_back({"bucket boundary n=" + std::to_string(n), v, false});
    }
    std::vector<T> spread(1000);
    for (T& x : spread) x = static_cast<T>(rng());
    spread[0] = lo;
    spread[1] = hi;
    out.push_back({"full range", spread, true});
    return out;
}

// A shape's rank in [0, 2^20) spread over the whole width of T, order kept:
// the rank in the top 20 bits, the bits below filled from a multiple of it,
// and across zero for the signed types.
template <class T>
T wide_value(std::int64_t rank) {
    using U = std::make_unsigned_t<T>;
    constexpr unsigned width = std::numeric_limits<U>::digits;
    const U top = static_cast<U>(static_cast<U>(rank) << (width - 20));
    const U low = static_cast<U>(static_cast<U>(rank) * static_cast<U>(0x9E37'79B9'7F4A'7C15u)) >> 20;
    return static_cast<T>(static_cast<U>(top | low) ^ (std::is_signed_v<T> ? U{1} << (width - 1) : U{0}));
}

template <class C>
class ValueSort : public ::testing::Test {};
using ValueSortCases = to_gtest_types<cross<ValueSorts, IntegerElements>::type>::type;
TYPED_TEST_SUITE(ValueSort, ValueSortCases);

TYPED_TEST(ValueSort, SortsTheEdgesOfEveryIntegerType) {
    using Algo = typename TypeParam::Algorithm;
    using T = typename TypeParam::Element;
    for (const EdgeInput<T>& in : edge_inputs<T>()) {
        if (counts_each_value<Algo> && in.wide) continue;  // the length-error test covers these
        std::vector<T> data = in.values;
        std::vector<T> expected = in.values;
        std::sort(expected.begin(), expected.end());
        Algo{}.sort(std::span<T>(data));
        EXPECT_TRUE(same_bits(data, expected)) << Algo::name << ": " << in.label;
    }
}

// The shared shapes and sizes over the whole width of the type, so that every
// digit of the radix sorts and the bucket distribution see them. The sorts
// with a table of every value see the shapes in their narrow range in the
// tests of the whole table (test_sorting_family.cpp).
TYPED_TEST(ValueSort, SortsEveryShapeAndSizeAcrossTheWidthOfTheType) {
    using Algo = typename TypeParam::Algorithm;
    using T = typename TypeParam::Element;
    if constexpr (!counts_each_value<Algo>) {
        for (Shape shape : kShapes) {
            for (std::size_t n : kShapeSizes) {
                std::vector<T> data;
                for (std::int64_t r : shape_ranks(shape, n)) data.push_back(wide_value<T>(r));
                std::vector<T> expected = data;
                std::sort(expected.begin(), expected.end());
                Algo{}.sort(std::span<T>(data));
                EXPECT_TRUE(same_bits(data, expected)) << Algo::name << ' ' << shape_name(shape) << " n=" << n;
            }
        }
    }
}

TYPED_TEST(ValueSort, EmptyInputAllocatesNothing) {
    using Algo = typename TypeParam::Algorithm;
    using T = typename TypeParam::Element;
    std::vector<T> empty;
    const std::size_t before = g_allocations;
    Algo{}.sort(std::span<T>(empty));
    EXPECT_EQ(g_allocations - before, 0u);
}

TEST(ValueSort, MsdOfOneElementAndBucketOfEqualElementsAllocateNothing) {
    std::vector<std::int64_t> one{-4};
    std::vector<std::uint32_t> equal(500, 42u);
    const std::size_t before = g_allocations;
    RadixSortMSD{}.sort(std::span<std::int64_t>(one));
    BucketSort{}.sort(std::span<std::uint32_t>(equal));
    EXPECT_EQ(g_allocations - before, 0u);
    EXPECT_EQ(one, std::vector<std::int64_t>{-4});
    EXPECT_EQ(equal, std::vector<std::uint32_t>(500, 42u));
}

// ---------------------------------------------------------------------------
// Count tables: one entry per value between min and max, checked against the
// container's limit without wrapping.

template <class C>
class CountTableLimit : public ::testing::Test {};
using TableCases =
    to_gtest_types<cross<TypeList<CountingSort, PigeonholeSort>, TypeList<std::int64_t, std::uint64_t>>::type>::type;
TYPED_TEST_SUITE(CountTableLimit, TableCases);

template <class Algo, class T>
void expect_length_error_and_unchanged(const std::vector<T>& input) {
    std::vector<T> data = input;
    EXPECT_THROW(Algo{}.sort(std::span<T>(data)), std::length_error) << Algo::name;
    EXPECT_EQ(data, input);
}

TYPED_TEST(CountTableLimit, WholeSixtyFourBitRangeRaisesTheLengthErrorInsteadOfWrapping) {
    using Algo = typename TypeParam::Algorithm;
    using T = typename TypeParam::Element;
    using L = std::numeric_limits<T>;
    // max - min + 1 is 2^64 here: wrapped to 0 it would build an empty table.
    expect_length_error_and_unchanged<Algo>(std::vector<T>{L::max(), T(0), L::min(), T(1)});
}

TYPED_TEST(CountTableLimit, OneEntryBeyondTheContainerLimitRaisesAndTheLimitItselfIsTried) {
    using Algo = typename TypeParam::Algorithm;
    using T = typename TypeParam::Element;
    // Fewer than 2^32 elements count in 32 bits.
    const std::uint64_t limit = sorting::CountTable<std::uint32_t>().max_size();
    const T base = std::numeric_limits<T>::min();
    expect_length_error_and_unchanged<Algo>(std::vector<T>{base, static_cast<T>(base + limit)});
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a failed allocation is fatal under AddressSanitizer";
#else
    // limit entries pass the length check; 2^63 bytes cannot be had.
    const std::vector<T> input{static_cast<T>(base + limit - 1), base};
    std::vector<T> data = input;
    EXPECT_THROW(Algo{}.sort(std::span<T>(data)), std::bad_alloc);
    EXPECT_EQ(data, input);
#endif
}

// ---------------------------------------------------------------------------
// The keyed passes behind counting and radix sort, run on tagged elements so
// that stability shows, with both count widths.

template <class K>
struct Tagged {
    K key;
    int id;
    bool operator==(const Tagged&) const = default;
};

template <class K>
std::ostream& operator<<(std::ostream& os, const Tagged<K>& t) {
    return os << '{' << +t.key << ',' << t.id << '}';
}

// The shared shapes as keys that differ only in the bytes of mask, so that
// each mask leaves a different set of radix passes with work (none, one, two,
// ... all of them): equal ranks give equal keys, and the mask makes more.
template <class K>
std::vector<Tagged<K>> tagged(Shape shape, std::size_t n, K mask) {
    std::vector<Tagged<K>> out;
    int id = 0;
    for (std::int64_t r : shape_ranks(shape, n))
        out.push_back({static_cast<K>(static_cast<K>(r * 0x9E37'79B9'7F4A'7C15) & mask), id++});
    return out;
}

template <class K>
std::vector<Tagged<K>> stable_by_key(std::vector<Tagged<K>> v) {
    std::stable_sort(v.begin(), v.end(), [](const Tagged<K>& a, const Tagged<K>& b) { return a.key < b.key; });
    return v;
}

template <class C, class K>
void expect_keyed_sorts_stable() {
    const auto key_of = [](const Tagged<K>& t) { return t.key; };
    const std::vector<K> masks{K(0), K(0xFF), K(0xFF00FF), K(0xFFFF00FF), static_cast<K>(~K(0))};
    for (K mask : masks) {
        for (Shape shape : kShapes) {
            for (std::size_t n : kShapeSizes) {
                const auto input = tagged<K>(shape, n, mask);
                const auto expected = stable_by_key(input);
                std::vector<Tagged<K>> buffer(n);
                const std::string label = std::string(shape_name(shape)) + " n=" + std::to_string(n) + " mask=";

                auto lsd = input;
                sorting::lsd_radix_sort_by_key<C>(std::span(lsd), std::span(buffer), key_of);
                EXPECT_EQ(lsd, expected) << "LSD " << label << +mask;

                auto msd = input;
                sorting::msd_radix_sort_by_key<C>(std::span(msd), std::span(buffer),
                                                  std::numeric_limits<K>::digits - sorting::kDigitBits, key_of);
                EXPECT_EQ(msd, expected) << "MSD " << label << +mask;

                // A table of every key: only narrow keys; the table of 2^24 keys,
                // which costs more than any input here, for short random ones.
                if (mask <= 0xFF || (mask <= 0xFF00FF && shape == Shape::Random && n <= 300)) {
                    auto counting = input;
                    sorting::counting_sort_by_offset<C>(std::span(counting), mask, key_of);
                    EXPECT_EQ(counting, expected) << "counting " << label << +mask;
                }
            }
        }
    }
}

template <class C>
class KeyedPasses : public ::testing::Test {};
using CountTypes = ::testing::Types<std::uint32_t, std::uint64_t>;
TYPED_TEST_SUITE(KeyedPasses, CountTypes);

TYPED_TEST(KeyedPasses, KeepEqualKeysInInputOrder) {
    expect_keyed_sorts_stable<TypeParam, std::uint32_t>();
    expect_keyed_sorts_stable<TypeParam, std::uint64_t>();
}

TEST(KeyedPasses, CountsWidenWhenTheElementsOutnumberThirtyTwoBits) {
    const auto width = [](std::size_t n) {
        return sorting::with_count_type(n, []<class C>(std::type_identity<C>) { return sizeof(C); });
    };
    EXPECT_EQ(width(0xFFFF'FFFFu), 4u);
    EXPECT_EQ(width(std::size_t{1} << 32), 8u);
}

// ---------------------------------------------------------------------------
// Bucket distribution.

TEST(BucketSort, BucketsAreATenthOfTheInputAndOnlyTheMaximumReachesTheLast) {
    using sorting::bucket_count;
    using sorting::bucket_index;
    EXPECT_EQ(bucket_count(0), 1u);
    EXPECT_EQ(bucket_count(19), 1u);
    EXPECT_EQ(bucket_count(20), 2u);
    EXPECT_EQ(bucket_count(100), 10u);

    // n = 100, values 0..99: value v goes to floor(v / 99 * 9); bucket 9 holds 99 alone.
    std::vector<std::size_t> sizes(10);
    for (std::uint64_t v = 0; v < 100; ++v) ++sizes[bucket_index(v, 99, 10)];
    EXPECT_EQ(sizes, (std::vector<std::size_t>{11, 11, 11, 11, 11, 11, 11, 11, 11, 1}));

    // Two buckets over a 32-bit span: offsets convert exactly, so the second takes the maximum only.
    EXPECT_EQ(bucket_index(0xFFFF'FFFEu, 0xFFFF'FFFFu, 2), 0u);
    EXPECT_EQ(bucket_index(0xFFFF'FFFFu, 0xFFFF'FFFFu, 2), 1u);
    // 64-bit offsets are rounded to doubles first: one below the maximum rounds to the top.
    EXPECT_EQ(bucket_index(~std::uint64_t{0} - 1, ~std::uint64_t{0}, 2), 1u);
}

}  // namespace
}  // namespace tembric::testing
