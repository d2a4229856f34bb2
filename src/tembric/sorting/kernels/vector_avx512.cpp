// The AVX-512 level of the vector kernels: the layer for AVX-512 F, DQ, BW
// and VL (vector_kernels.hpp lists what a layer provides), and the kernels
// built over it.
//
// Every function that uses AVX-512 carries the target attribute itself, so
// this file is compiled for the baseline CPU and nothing here runs before
// avx512_kernels() has found the instructions. Standard library templates are
// not instantiated under the attribute, so no AVX-512 copy of them can reach
// other files.
#include "vector_levels.hpp"

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#ifdef TEMBRIC_AVX512_TARGET  // a row of this architecture's level table
// GCC 12 reports the deliberately undefined pass-through operand inside its
// own AVX-512 intrinsics as uninitialised.
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)  // Clang has no -Wmaybe-uninitialized
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

namespace tembric::sorting::vector {

#ifdef TEMBRIC_AVX512_TARGET

namespace avx512 {
namespace {

using detail::left_then_right_table;

#define TEMBRIC_KERNEL __attribute__((target(TEMBRIC_AVX512_TARGET)))
#define TEMBRIC_INLINE_KERNEL TEMBRIC_KERNEL inline __attribute__((always_inline))

// ---------------------------------------------------------------------------
// The layer: one traits type per element type, with the operations listed in
// vector_kernels.hpp.

// A frequent pivot is partitioned three ways (its copies left in the middle):
// with the compress instructions that costs one more compare per vector, and
// sorts 1e5 elements of 8 or 100 distinct values 9 to 25 % faster than two
// partitions (one for the pivot's copies).
//
// Vectors per partition group: enough to hide the latency of the side choice
// and of the store positions, and few mispredicted side choices. Eight
// vectors of 64-bit lanes measured about 5 % faster than four at 1e4 to 1e6
// elements (64 elements per side choice); for 32-bit lanes eight were no
// faster than four.
struct Lanes32 {
    static constexpr int N = 16;
    using mask = __mmask16;
    TEMBRIC_INLINE_KERNEL static __m512i tally_add(__m512i t, mask m) {
        return _mm512_mask_sub_epi32(t, m, t, _mm512_set1_epi32(-1));
    }
    TEMBRIC_INLINE_KERNEL static std::uint32_t tally_reduce(__m512i t) {
        return static_cast<std::uint32_t>(_mm512_reduce_add_epi32(t));
    }
    static constexpr int kPartitionUnroll = 4;
    static constexpr bool kThreeWayPartition = true;
    // Sixteen lanes: a permutation table would need 65536 entries, so the
    // partition compresses each side. (Permuting each half by the table of
    // eight lanes measured no faster: the 32-bit partition is not bound by
    // the shuffle port.)
    static constexpr bool kTablePartition = false;
    static constexpr bool kColumnSort = false;
    TEMBRIC_INLINE_KERNEL static __m512i xor_index(int j) {
        return _mm512_xor_si512(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                _mm512_set1_epi32(j));
    }
    };

// For each set of the eight lanes that go right (bit i: lane i), the lane
// order that lists the other lanes first and those last, each in lane order.
// Compressing costs two shuffle operations per side; one permutation by this
// table serves both sides with one, on the port that bounds the partition.
alignas(64) constexpr auto kLeftThenRight64 = left_then_right_table<8, std::int64_t, 1>();

struct Lanes64 {
    static constexpr int N = 8;
    using mask = __mmask8;
    TEMBRIC_INLINE_KERNEL static __m512i tally_add(__m512i t, mask m) {
        return _mm512_mask_sub_epi64(t, m, t, _mm512_set1_epi64(-1));
    }
    TEMBRIC_INLINE_KERNEL static std::uint64_t tally_reduce(__m512i t) {
        return static_cast<std::uint64_t>(_mm512_reduce_add_epi64(t));
    }
    static constexpr int kPartitionUnroll = 8;
    static constexpr bool kThreeWayPartition = true;
    static constexpr bool kTablePartition = true;
    static constexpr bool kColumnSort = true;
    TEMBRIC_INLINE_KERNEL static __m512i xor_index(int j) {
        return _mm512_xor_si512(_mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7), _mm512_set1_epi64(j));
    }
    TEMBRIC_INLINE_KERNEL static __m512i left_then_right_bits(__m512i v, unsigned right) {
        return _mm512_permutexvar_epi64(_mm512_load_si512(kLeftThenRight64[right].lane), v);
    }
    // Eight registers of eight 64-bit lanes: row i lane j goes to row j lane i.
    TEMBRIC_INLINE_KERNEL static void transpose8_bits(__m512i* r) {
        __m512i t[8];
        // Pairs of rows: lanes (2k, 2k + 1) of rows i and i + 1.
#pragma GCC unroll 4
        for (int i = 0; i < 8; i += 2) {
            t[i] = _mm512_unpacklo_epi64(r[i], r[i + 1]);
            t[i + 1] = _mm512_unpackhi_epi64(r[i], r[i + 1]);
        }
        // 128-bit blocks: rows (i, i + 2) of each pair of pairs.
#pragma GCC unroll 2
        for (int i = 0; i < 8; i += 4) {
            r[i] = _mm512_shuffle_i64x2(t[i], t[i + 2], 0x88);
            r[i + 1] = _mm512_shuffle_i64x2(t[i + 1], t[i + 3], 0x88);
            r[i + 2] = _mm512_shuffle_i64x2(t[i], t[i + 2], 0xDD);
            r[i + 3] = _mm512_shuffle_i64x2(t[i + 1], t[i + 3], 0xDD);
        }
        // 256-bit halves: rows i and i + 4.
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            t[i] = _mm512_shuffle_i64x2(r[i], r[i + 4], 0x88);
            t[i + 4] = _mm512_shuffle_i64x2(r[i], r[i + 4], 0xDD);
        }
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) r[i] = t[i];
    }
};

// Operations every element type builds from the ones above. The order
// scan's tally adds one in the lanes of each compare's mask.
#define TEMBRIC_LAYER_COMMON                                                                            \
    using tally = __m512i;                                                                              \
    TEMBRIC_INLINE_KERNEL static tally tally_zero() { return _mm512_setzero_si512(); }                  \
    TEMBRIC_INLINE_KERNEL static tally tally_ge(tally t, reg a, reg b) {                                \
        return tally_add(t, ge(static_cast<mask>(~mask{0}), a, b));                                     \
    }                                                                                                   \
    TEMBRIC_INLINE_KERNEL static std::size_t tally_sum(tally t, std::size_t) {                          \
        return static_cast<std::size_t>(tally_reduce(t));                                               \
    }                                                                                                   \
    template <int J>                                                                                    \
    TEMBRIC_INLINE_KERNEL static reg permute_xor(reg v) {                                               \
        return permute(xor_index(J), v);                                                                \
    }                                                                                                   \
    TEMBRIC_INLINE_KERNEL static reg reverse(reg v) { return permute(xor_index(N - 1), v); }            \
    template <mask M>                                                                                   \
    TEMBRIC_INLINE_KERNEL static reg min_max(reg a, reg b) {                                            \
        return mask_max(min(a, b), M, a, b);                                                            \
    }                                                                                                   \
    /* only where the lanes have them (kTablePartition, kColumnSort) */                               \
    template <class L = lanes>                                                                          \
    TEMBRIC_INLINE_KERNEL static reg left_then_right(reg v, unsigned right) {                           \
        return from_bits(L::left_then_right_bits(bits(v), right));                                      \
    }                                                                                                   \
    template <class L = lanes>                                                                          \
    TEMBRIC_INLINE_KERNEL static void transpose8(reg* v) {                                              \
        __m512i r[8];                                                                                   \
        _Pragma("GCC unroll 8") for (int i = 0; i < 8; ++i) r[i] = bits(v[i]);                          \
        L::transpose8_bits(r);                                                                      \
        _Pragma("GCC unroll 8") for (int i = 0; i < 8; ++i) v[i] = from_bits(r[i]);                     \
    }

constexpr std::int32_t kSignBit32 = INT32_MIN;
constexpr std::int64_t kSignBit64 = INT64_MIN;

#define TEMBRIC_INT_TRAITS(Name, Type, Base, W, S, CMP)                                               \
    struct Name : Base {                                                                                \
        using lanes = Base;                                                                             \
        using T = Type;                                                                                 \
        using reg = __m512i;                                                                            \
        static constexpr T kMax = std::numeric_limits<T>::max();                                        \
        TEMBRIC_INLINE_KERNEL static reg loadu(const T* p) { return _mm512_loadu_si512(p); }            \
        TEMBRIC_INLINE_KERNEL static reg mask_loadu(reg src, mask m, const T* p) {                      \
            return _mm512_mask_loadu_epi##W(src, m, p);                                                 \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static void storeu(T* p, reg v) { _mm512_storeu_si512(p, v); }            \
        TEMBRIC_INLINE_KERNEL static void mask_storeu(T* p, mask m, reg v) {                            \
            _mm512_mask_storeu_epi##W(p, m, v);                                                         \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static reg set1(T x) { return _mm512_set1_epi##W(static_cast<S>(x)); }   \
        TEMBRIC_INLINE_KERNEL static reg min(reg a, reg b) { return _mm512_min_##CMP(a, b); }           \
        TEMBRIC_INLINE_KERNEL static reg max(reg a, reg b) { return _mm512_max_##CMP(a, b); }           \
        TEMBRIC_INLINE_KERNEL static reg mask_max(reg src, mask m, reg a, reg b) {                      \
            return _mm512_mask_max_##CMP(src, m, a, b);                                                 \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static mask ge(mask k, reg a, reg b) {                                    \
            return _mm512_mask_cmp_##CMP##_mask(k, a, b, _MM_CMPINT_NLT);                               \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static mask gt(mask k, reg a, reg b) {                                    \
            return _mm512_mask_cmp_##CMP##_mask(k, a, b, _MM_CMPINT_NLE);                               \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static reg permute(__m512i idx, reg v) {                                  \
            return _mm512_permutexvar_epi##W(idx, v);                                                   \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static reg compress(mask m, reg v) {                                      \
            return _mm512_maskz_compress_epi##W(m, v);                                                  \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static __m512i bits(reg v) { return v; }                                  \
        TEMBRIC_INLINE_KERNEL static reg from_bits(__m512i v) { return v; }                             \
        TEMBRIC_LAYER_COMMON                                                                            \
    };

TEMBRIC_INT_TRAITS(I32, std::int32_t, Lanes32, 32, int, epi32)
TEMBRIC_INT_TRAITS(U32, std::uint32_t, Lanes32, 32, int, epu32)
TEMBRIC_INT_TRAITS(I64, std::int64_t, Lanes64, 64, long long, epi64)
TEMBRIC_INT_TRAITS(U64, std::uint64_t, Lanes64, 64, long long, epu64)
#undef TEMBRIC_INT_TRAITS

#define TEMBRIC_FLOAT_TRAITS(Name, Type, Base, Reg, SFX, W)                                             \
    struct Name : Base {                                                                                \
        using lanes = Base;                                                                             \
        using T = Type;                                                                                 \
        using reg = Reg;                                                                                \
        static constexpr T kMax = std::numeric_limits<T>::infinity();                                   \
        TEMBRIC_INLINE_KERNEL static reg loadu(const T* p) { return _mm512_loadu_##SFX(p); }            \
        TEMBRIC_INLINE_KERNEL static reg mask_loadu(reg src, mask m, const T* p) {                      \
            return _mm512_mask_loadu_##SFX(src, m, p);                                                  \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static void storeu(T* p, reg v) { _mm512_storeu_##SFX(p, v); }            \
        TEMBRIC_INLINE_KERNEL static void mask_storeu(T* p, mask m, reg v) {                            \
            _mm512_mask_storeu_##SFX(p, m, v);                                                          \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static reg set1(T x) { return _mm512_set1_##SFX(x); }                     \
        TEMBRIC_INLINE_KERNEL static reg min(reg a, reg b) { return _mm512_min_##SFX(a, b); }           \
        TEMBRIC_INLINE_KERNEL static reg max(reg a, reg b) { return _mm512_max_##SFX(a, b); }           \
        TEMBRIC_INLINE_KERNEL static reg mask_max(reg src, mask m, reg a, reg b) {                      \
            return _mm512_mask_max_##SFX(src, m, a, b);                                                 \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static mask ge(mask k, reg a, reg b) {                                    \
            return _mm512_mask_cmp_##SFX##_mask(k, a, b, _CMP_GE_OQ);                                   \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static mask gt(mask k, reg a, reg b) {                                    \
            return _mm512_mask_cmp_##SFX##_mask(k, a, b, _CMP_GT_OQ);                                   \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static reg permute(__m512i idx, reg v) { return _mm512_permutexvar_##SFX(idx, v); } \
        TEMBRIC_INLINE_KERNEL static reg compress(mask m, reg v) { return _mm512_maskz_compress_##SFX(m, v); } \
        TEMBRIC_INLINE_KERNEL static __m512i bits(reg v) { return _mm512_cast##SFX##_si512(v); }        \
        TEMBRIC_INLINE_KERNEL static reg from_bits(__m512i v) { return _mm512_castsi512_##SFX(v); }     \
        TEMBRIC_LAYER_COMMON                                                                            \
        /* NaN lanes, and lanes with the bits of +0.0 and of -0.0 (the sign alone) */                  \
        struct seen {                                                                                   \
            mask nan, positive_zero, negative_zero;                                                     \
        };                                                                                              \
        TEMBRIC_INLINE_KERNEL static seen seen_none() { return {0, 0, 0}; }                             \
        TEMBRIC_INLINE_KERNEL static seen see(seen s, reg v) {                                          \
            constexpr mask all = static_cast<mask>(~mask{0});                                           \
            const __m512i sign = _mm512_set1_epi##W(kSignBit##W);                                       \
            s.nan |= _mm512_mask_cmp_##SFX##_mask(all, v, v, _CMP_UNORD_Q);                             \
            s.positive_zero |= _mm512_mask_cmpeq_epi##W##_mask(all, bits(v), _mm512_setzero_si512());   \
            s.negative_zero |= _mm512_mask_cmpeq_epi##W##_mask(all, bits(v), sign);                     \
            return s;                                                                                   \
        }                                                                                               \
        TEMBRIC_INLINE_KERNEL static bool unique(seen s) {                                              \
            return s.nan == 0 && (s.positive_zero == 0 || s.negative_zero == 0);                        \
        }                                                                                               \
    };

TEMBRIC_FLOAT_TRAITS(F32, float, Lanes32, __m512, ps, 32)
TEMBRIC_FLOAT_TRAITS(F64, double, Lanes64, __m512d, pd, 64)
#undef TEMBRIC_FLOAT_TRAITS
#undef TEMBRIC_LAYER_COMMON

#include "vector_kernels.hpp"

#undef TEMBRIC_KERNEL
#undef TEMBRIC_INLINE_KERNEL

bool cpu_runs() noexcept {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

}  // namespace
}  // namespace avx512

const detail::Kernels* detail::avx512_kernels() noexcept {
    static const bool runs = avx512::cpu_runs();
    return runs ? &avx512::kKernels : nullptr;
}

#endif

}  // namespace tembric::sorting::vector
