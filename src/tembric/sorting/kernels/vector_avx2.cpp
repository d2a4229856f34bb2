// The AVX2 level of the vector kernels (x86-64-v3: AVX2, BMI2, POPCNT): the
// layer (vector_kernels.hpp lists what a layer provides), and the kernels
// built over it.
//
// AVX2 has no mask registers, no compress and no 64-bit minimum, maximum or
// unsigned compare, so the layer builds them: masks are the bit masks that
// movemask gives, a compress or a partition step permutes by a table of lane
// orders, 64-bit minima and maxima flip lanes by a compare, unsigned compares flip
// the sign bits first, and masked loads blend what maskload read with the
// fill.
//
// As in the AVX-512 level, every function that uses AVX2 carries the target
// attribute itself, this file is compiled for the baseline CPU, and no
// standard library template is instantiated under the attribute.
#include "vector_levels.hpp"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#ifdef TEMBRIC_AVX2_TARGET  // a row of this architecture's level table
// GCC 12 cannot see that the partition reads only the registers of a group
// that load_group filled (both loops stop at its count).
#if !defined(__clang__)  // Clang has no -Wmaybe-uninitialized
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

namespace tembric::sorting::vector {

#ifdef TEMBRIC_AVX2_TARGET

namespace avx2 {
namespace {

using detail::left_then_right_table;

#define TEMBRIC_KERNEL __attribute__((target(TEMBRIC_AVX2_TARGET)))
#define TEMBRIC_INLINE_KERNEL TEMBRIC_KERNEL inline __attribute__((always_inline))

// ---------------------------------------------------------------------------
// The layer. Lanes32 and Lanes64 hold the operations on the bits of a
// register of eight 32-bit or four 64-bit lanes; the element types add their
// loads, stores and comparisons.

// Lane orders for a partition step or a compress, by permutevar8x32: eight
// 32-bit lanes (8 KiB), or four 64-bit lanes as pairs of 32-bit lanes.
alignas(64) constexpr auto kLeftThenRight32 = left_then_right_table<8, std::int32_t, 1>();
alignas(64) constexpr auto kLeftThenRight64 = left_then_right_table<4, std::int32_t, 2>();

// Vectors per partition group: 64 elements of 32 bits, 32 of 64 bits per
// side choice, as in the AVX-512 level.
//
// No partition three ways: each side takes a permutation of its own (and
// 64-bit lanes a second compare on the shuffle port); with 1e5 elements of 8
// distinct values int32 gained 12 %, int64 and double lost 12 %, and with 100
// values all lost up to 5 %.
struct Lanes32 {
    static constexpr int N = 8;
    using mask = unsigned;
    static constexpr int kPartitionUnroll = 8;
    static constexpr bool kThreeWayPartition = false;
    static constexpr bool kTablePartition = true;
    static constexpr bool kColumnSort = true;

    // The lanes of m, each all ones.
    TEMBRIC_INLINE_KERNEL static __m256i lane_mask(mask m) {
        const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
        return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(m)), bit), bit);
    }
    TEMBRIC_INLINE_KERNEL static mask movemask(__m256i v) {
        return static_cast<mask>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
    }
    // The lanes of a, those of b where k (a compare's result: all ones or all
    // zeros per lane) is set. By the lane's sign bit: GCC 12 turns a byte
    // blend of such a mask into a blend behind one more compare.
    TEMBRIC_INLINE_KERNEL static __m256i select(__m256i a, __m256i b, __m256i k) {
        return _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(k)));
    }
    template <int J>
    TEMBRIC_INLINE_KERNEL static __m256i permute_xor_bits(__m256i v) {
        if constexpr (J == 1) return _mm256_shuffle_epi32(v, 0xB1);
        else if constexpr (J == 2) return _mm256_shuffle_epi32(v, 0x4E);
        else return _mm256_permute4x64_epi64(v, 0x4E);
    }
    TEMBRIC_INLINE_KERNEL static __m256i reverse_bits(__m256i v) {
        return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    }
    template <mask M>
    TEMBRIC_INLINE_KERNEL static __m256i blend_bits(__m256i a, __m256i b) {
        return _mm256_blend_epi32(a, b, M);
    }
    TEMBRIC_INLINE_KERNEL static __m256i left_then_right_bits(__m256i v, unsigned right) {
        return _mm256_permutevar8x32_epi32(
            v, _mm256_load_si256(reinterpret_cast<const __m256i*>(kLeftThenRight32[right].lane)));
    }
    // Eight registers of eight 32-bit lanes: row i lane j goes to row j lane i.
    TEMBRIC_INLINE_KERNEL static void transpose8_bits(__m256i* r) {
        __m256i t[8], u[8];
        // Pairs of rows, within each 128-bit half: lanes (k, k) of rows i, i + 1.
#pragma GCC unroll 4
        for (int i = 0; i < 8; i += 2) {
            t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
            t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
        }
        // Four rows, within each 128-bit half: lane k of rows i .. i + 3.
#pragma GCC unroll 2
        for (int i = 0; i < 8; i += 4) {
            u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
            u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
            u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
            u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
        }
        // 128-bit halves: rows 0 .. 3 and 4 .. 7.
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
            r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
        }
    }
};

// Each of the four mask bits stands for two 32-bit lanes.
constexpr int widen_mask(unsigned m) {
    int w = 0;
    for (int i = 0; i < 4; ++i)
        if (m >> i & 1) w |= 3 << (2 * i);
    return w;
}

struct Lanes64 {
    static constexpr int N = 4;
    using mask = unsigned;
    static constexpr int kPartitionUnroll = 8;
    static constexpr bool kThreeWayPartition = false;
    static constexpr bool kTablePartition = true;
    static constexpr bool kColumnSort = false;

    TEMBRIC_INLINE_KERNEL static __m256i lane_mask(mask m) {
        const __m256i bit = _mm256_setr_epi64x(1, 2, 4, 8);
        return _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(m), bit), bit);
    }
    TEMBRIC_INLINE_KERNEL static mask movemask(__m256i v) {
        return static_cast<mask>(_mm256_movemask_pd(_mm256_castsi256_pd(v)));
    }
    TEMBRIC_INLINE_KERNEL static __m256i select(__m256i a, __m256i b, __m256i k) {
        return _mm256_castpd_si256(
            _mm256_blendv_pd(_mm256_castsi256_pd(a), _mm256_castsi256_pd(b), _mm256_castsi256_pd(k)));
    }
    template <int J>
    TEMBRIC_INLINE_KERNEL static __m256i permute_xor_bits(__m256i v) {
        if constexpr (J == 1) return _mm256_shuffle_epi32(v, 0x4E);
        else return _mm256_permute4x64_epi64(v, 0x4E);
    }
    TEMBRIC_INLINE_KERNEL static __m256i reverse_bits(__m256i v) { return _mm256_permute4x64_epi64(v, 0x1B); }
    template <mask M>
    TEMBRIC_INLINE_KERNEL static __m256i blend_bits(__m256i a, __m256i b) {
        return _mm256_blend_epi32(a, b, widen_mask(M));
    }
    TEMBRIC_INLINE_KERNEL static __m256i left_then_right_bits(__m256i v, unsigned right) {
        return _mm256_permutevar8x32_epi32(
            v, _mm256_load_si256(reinterpret_cast<const __m256i*>(kLeftThenRight64[right].lane)));
    }
    TEMBRIC_INLINE_KERNEL static void transpose8_bits(__m256i*) {}
};

// Operations every element type builds from its own and its lanes' ones.
// The order scan's tally counts in lanes of the element's width, one
// subtraction per vector, where counting each compare's bit mask takes a
// movemask, a popcount and an addition: the scan of 1e4 doubles took 0.43 ns
// per element that way.
#define TEMBRIC_LAYER_COMMON                                                                            \
    static constexpr mask kAll = (1u << N) - 1;                                                         \
    using tally = __m256i;                                                                              \
    TEMBRIC_INLINE_KERNEL static tally tally_zero() { return _mm256_setzero_si256(); }                  \
    /* the sum of the tally's lanes */                                                                  \
    TEMBRIC_INLINE_KERNEL static std::size_t lane_sum(tally t) {                                        \
        TallyLane lanes_out[N];                                                                         \
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes_out), t);                                  \
        std::size_t sum = 0;                                                                            \
        _Pragma("GCC unroll 8") for (int i = 0; i < N; ++i) sum += static_cast<std::size_t>(lanes_out[i]); \
        return sum;                                                                                     \
    }                                                                                                   \
    TEMBRIC_INLINE_KERNEL static reg mask_loadu(reg src, mask m, const T* p) {                          \
        const __m256i k = lanes::lane_mask(m);                                                          \
        return from_bits(lanes::select(bits(src), bits(masked_load(p, k)), k));                   \
    }                                                                                                   \
    TEMBRIC_INLINE_KERNEL static mask ge(mask k, reg a, reg b) { return k & ge_lanes(a, b); }           \
    TEMBRIC_INLINE_KERNEL static mask gt(mask k, reg a, reg b) { return k & lanes::movemask(cmp_gt(a, b)); } \
    template <int J>                                                                                    \
    TEMBRIC_INLINE_KERNEL static reg permute_xor(reg v) {                                               \
        return from_bits(lanes::template permute_xor_bits<J>(bits(v)));                                 \
    }                                                                                                   \
    TEMBRIC_INLINE_KERNEL static reg reverse(reg v) { return from_bits(lanes::reverse_bits(bits(v))); } \
    template <mask M>                                                                                   \
    TEMBRIC_INLINE_KERNEL static reg min_max(reg a, reg b) {                                            \
        return from_bits(lanes::template blend_bits<M>(bits(min(a, b)), bits(max(a, b))));             \
    }                                                                                                   \
    TEMBRIC_INLINE_KERNEL static reg left_then_right(reg v, unsigned right) {                           \
        return from_bits(lanes::left_then_right_bits(bits(v), right));                                  \
    }                                                                                                   \
    /* the lanes of m first: the lanes outside m's complement */                                        \
    TEMBRIC_INLINE_KERNEL static reg compress(mask m, reg v) { return left_then_right(v, ~m & kAll); }  \
    TEMBRIC_INLINE_KERNEL static void transpose8(reg* v) {                                              \
        __m256i r[8];                                                                                   \
        _Pragma("GCC unroll 8") for (int i = 0; i < 8; ++i) r[i] = bits(v[i]);                          \
        lanes::transpose8_bits(r);                                                                      \
        _Pragma("GCC unroll 8") for (int i = 0; i < 8; ++i) v[i] = from_bits(r[i]);                     \
    }

// Integers. Bias: what to flip so that a signed compare orders them (the sign
// bit for unsigned types). A 64-bit minimum or maximum blends by a compare.
#define TEMBRIC_INT_TRAITS(Name, Type, Base, W, Bias)                                                   \
    struct Name : Base {                                                                                \
        using lanes = Base;                                                                             \
        using T = Type;                                                                                 \
        using reg = __m256i;                                                                            \
        static constexpr T kMax = std::numeric_limits<T>::max();                                        \
        TEMBRIC_INLINE_KERNEL static __m256i bits(reg v) { return v; }                                  \
        TEMBRIC_INLINE_KERNEL static reg from_bits(__m256i v) { return v; }                             \
        TEMBRIC_INLINE_KERNEL static reg loadu(const T* p) {                                            \
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));                             \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static void storeu(T* p, reg v) {                                         \
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);                                      \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static reg masked_load(const T* p, __m256i k) {                           \
            return _mm256_maskload_epi##W(reinterpret_cast<const Word##W*>(p), k);                      \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static void mask_storeu(T* p, mask m, reg v) {                            \
            _mm256_maskstore_epi##W(reinterpret_cast<Word##W*>(p), lanes::lane_mask(m), v);             \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static reg set1(T x) { return set1_##W(static_cast<Word##W>(x)); }         \
        TEMBRIC_INLINE_KERNEL static __m256i cmp_gt(reg a, reg b) {                                     \
            const reg bias = set1_##W(Bias);                                                            \
            return _mm256_cmpgt_epi##W(_mm256_xor_si256(a, bias), _mm256_xor_si256(b, bias));           \
        }                                                                                               \
        /* a >= b where not b > a: the mask's complement, no vector negation */                       \
        TEMBRIC_INLINE_KERNEL static mask ge_lanes(reg a, reg b) { return ~lanes::movemask(cmp_gt(b, a)); } \
        /* the tally counts the lanes where b > a, the others are counted at the end */               \
        using TallyLane = std::uint##W##_t;                                                             \
        TEMBRIC_INLINE_KERNEL static __m256i tally_ge(__m256i t, reg a, reg b) {                        \
            return _mm256_sub_epi##W(t, cmp_gt(b, a));                                                  \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static std::size_t tally_sum(__m256i t, std::size_t vectors) {            \
            return vectors * N - lane_sum(t);                                                           \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static reg min(reg a, reg b) { return min_##Name(a, b); }                 \
        TEMBRIC_INLINE_KERNEL static reg max(reg a, reg b) { return max_##Name(a, b); }                 \
        TEMBRIC_LAYER_COMMON                                                                            \
    };

using Word32 = int;
using Word64 = long long;
TEMBRIC_INLINE_KERNEL __m256i set1_32(int x) { return _mm256_set1_epi32(x); }
TEMBRIC_INLINE_KERNEL __m256i set1_64(long long x) { return _mm256_set1_epi64x(x); }
TEMBRIC_INLINE_KERNEL __m256i min_I32(__m256i a, __m256i b) { return _mm256_min_epi32(a, b); }
TEMBRIC_INLINE_KERNEL __m256i max_I32(__m256i a, __m256i b) { return _mm256_max_epi32(a, b); }
TEMBRIC_INLINE_KERNEL __m256i min_U32(__m256i a, __m256i b) { return _mm256_min_epu32(a, b); }
TEMBRIC_INLINE_KERNEL __m256i max_U32(__m256i a, __m256i b) { return _mm256_max_epu32(a, b); }
// 64 bits: no minimum or maximum instruction. Where a > b (all ones in the
// lane of the compare) the smaller is b and the larger a: both flip by the
// lanes' difference, (a ^ b) & greater, which the minimum and maximum of one
// pair share. Four single-operation instructions after the compare, where
// two blends cost six on Intel's recent cores: 14 % of a sort of 1e4 int64.
TEMBRIC_INLINE_KERNEL __m256i flip_where(__m256i v, __m256i a, __m256i b, __m256i greater) {
    return _mm256_xor_si256(v, _mm256_and_si256(_mm256_xor_si256(a, b), greater));
}
TEMBRIC_INLINE_KERNEL __m256i min_I64(__m256i a, __m256i b) { return flip_where(a, a, b, _mm256_cmpgt_epi64(a, b)); }
TEMBRIC_INLINE_KERNEL __m256i max_I64(__m256i a, __m256i b) { return flip_where(b, a, b, _mm256_cmpgt_epi64(a, b)); }
TEMBRIC_INLINE_KERNEL __m256i unsigned_gt64(__m256i a, __m256i b) {
    const __m256i sign = _mm256_set1_epi64x(LLONG_MIN);
    return _mm256_cmpgt_epi64(_mm256_xor_si256(a, sign), _mm256_xor_si256(b, sign));
}
TEMBRIC_INLINE_KERNEL __m256i min_U64(__m256i a, __m256i b) { return flip_where(a, a, b, unsigned_gt64(a, b)); }
TEMBRIC_INLINE_KERNEL __m256i max_U64(__m256i a, __m256i b) { return flip_where(b, a, b, unsigned_gt64(a, b)); }

TEMBRIC_INT_TRAITS(I32, std::int32_t, Lanes32, 32, 0)
TEMBRIC_INT_TRAITS(U32, std::uint32_t, Lanes32, 32, INT_MIN)
TEMBRIC_INT_TRAITS(I64, std::int64_t, Lanes64, 64, 0)
TEMBRIC_INT_TRAITS(U64, std::uint64_t, Lanes64, 64, LLONG_MIN)
#undef TEMBRIC_INT_TRAITS

#define TEMBRIC_FLOAT_TRAITS(Name, Type, Base, Reg, SFX, W, ISFX)                                       \
    struct Name : Base {                                                                                \
        using lanes = Base;                                                                             \
        using T = Type;                                                                                 \
        using reg = Reg;                                                                                \
        static constexpr T kMax = std::numeric_limits<T>::infinity();                                   \
        TEMBRIC_INLINE_KERNEL static __m256i bits(reg v) { return _mm256_cast##SFX##_si256(v); }        \
        TEMBRIC_INLINE_KERNEL static reg from_bits(__m256i v) { return _mm256_castsi256_##SFX(v); }     \
        TEMBRIC_INLINE_KERNEL static reg loadu(const T* p) { return _mm256_loadu_##SFX(p); }            \
        TEMBRIC_INLINE_KERNEL static void storeu(T* p, reg v) { _mm256_storeu_##SFX(p, v); }            \
        TEMBRIC_INLINE_KERNEL static reg masked_load(const T* p, __m256i k) {                           \
            return _mm256_maskload_##SFX(p, k);                                                         \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static void mask_storeu(T* p, mask m, reg v) {                            \
            _mm256_maskstore_##SFX(p, lanes::lane_mask(m), v);                                          \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static reg set1(T x) { return _mm256_set1_##SFX(x); }                     \
        TEMBRIC_INLINE_KERNEL static reg min(reg a, reg b) { return _mm256_min_##SFX(a, b); }           \
        TEMBRIC_INLINE_KERNEL static reg max(reg a, reg b) { return _mm256_max_##SFX(a, b); }           \
        TEMBRIC_INLINE_KERNEL static mask ge_lanes(reg a, reg b) {                                      \
            return lanes::movemask(bits(_mm256_cmp_##SFX(a, b, _CMP_GE_OQ)));                           \
        }                                                                                               \
        using TallyLane = std::uint##W##_t;                                                             \
        TEMBRIC_INLINE_KERNEL static __m256i tally_ge(__m256i t, reg a, reg b) {                        \
            return _mm256_sub_epi##W(t, bits(_mm256_cmp_##SFX(a, b, _CMP_GE_OQ)));                      \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static std::size_t tally_sum(__m256i t, std::size_t) { return lane_sum(t); } \
        /* NaN lanes, and lanes with the bits of +0.0 and of -0.0 (the sign alone) */                  \
        struct seen {                                                                                   \
            __m256i nan, positive_zero, negative_zero;                                                  \
        };                                                                                              \
        TEMBRIC_INLINE_KERNEL static seen seen_none() {                                                 \
            return {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};            \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static seen see(seen s, reg v) {                                          \
            return {_mm256_or_si256(s.nan, bits(_mm256_cmp_##SFX(v, v, _CMP_UNORD_Q))),                 \
                    _mm256_or_si256(s.positive_zero, _mm256_cmpeq_##ISFX(bits(v), _mm256_setzero_si256())), \
                    _mm256_or_si256(s.negative_zero, _mm256_cmpeq_##ISFX(bits(v), set1_##W(kSignBit##W)))}; \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static bool unique(seen s) {                                              \
            return _mm256_testz_si256(s.nan, s.nan) &&                                                  \
                   (_mm256_testz_si256(s.positive_zero, s.positive_zero) ||                             \
                    _mm256_testz_si256(s.negative_zero, s.negative_zero));                              \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static __m256i cmp_gt(reg a, reg b) {                                     \
            return bits(_mm256_cmp_##SFX(a, b, _CMP_GT_OQ));                                            \
        }                                                                                               \
        TEMBRIC_LAYER_COMMON                                                                            \
    };

constexpr int kSignBit32 = INT_MIN;
constexpr long long kSignBit64 = LLONG_MIN;
TEMBRIC_FLOAT_TRAITS(F32, float, Lanes32, __m256, ps, 32, epi32)
TEMBRIC_FLOAT_TRAITS(F64, double, Lanes64, __m256d, pd, 64, epi64)
#undef TEMBRIC_FLOAT_TRAITS
#undef TEMBRIC_LAYER_COMMON

#include "vector_kernels.hpp"

#undef TEMBRIC_KERNEL
#undef TEMBRIC_INLINE_KERNEL

bool cpu_runs() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

}  // namespace
}  // namespace avx2

const detail::Kernels* detail::avx2_kernels() noexcept {
    static const bool runs = avx2::cpu_runs();
    return runs ? &avx2::kKernels : nullptr;
}

#endif

}  // namespace tembric::sorting::vector
