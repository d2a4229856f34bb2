// The vector quicksort, written once over a per-instruction-set layer.
//
// This file is included by each level's source (vector_avx512.cpp,
// vector_avx2.cpp), inside that level's own unnamed namespace, after the
// level has defined:
//   TEMBRIC_KERNEL, TEMBRIC_INLINE_KERNEL: the target attribute of its
//       instruction set (plain and forced-inline), carried by every function
//       here that runs vector instructions;
//   the layers I32, U32, I64, U64, F32 and F64 (below) of the six element
//       types int32_t, uint32_t, int64_t, uint64_t, float and double;
// and included the standard headers it needs (<array>, <cstddef>,
// <cstdint>, <type_traits>, <utility>). No standard library function is
// called here under the attribute, so no copy of one built for the level's
// instructions can reach other files.
//
// A layer Tr for element type T provides:
//   T, reg (one register), mask (an unsigned bit mask, bit i: lane i), N (lanes),
//   kMax (the greatest value: fills unused lanes),
//   loadu, storeu, mask_loadu(src, m, p) (lanes outside m from src),
//   mask_storeu(p, m, v) (writes only the lanes in m), set1, min, max,
//   ge(k, a, b), gt(k, a, b): the lanes of k where a >= b, a > b,
//   permute_xor<J>(v): lane i takes lane i ^ J; reverse(v),
//   min_max<M>(a, b): lanes in M take max(a, b), the others min(a, b),
//   compress(m, v): the lanes of m first, in lane order,
//   kTablePartition and left_then_right(v, m): the lanes outside m first,
//       then those in m, both in lane order (one permutation for both sides
//       of the partition, where the layer permutes by a table),
//   kColumnSort and transpose8(reg*): transposes eight registers of eight
//       lanes (for sorting the columns of a block with min and max alone),
//   kPartitionUnroll (vectors per partition group), kThreeWayPartition
//       (whether a frequent pivot is partitioned three ways, see quicksort);
//   tally, tally_zero(), tally_ge(t, a, b) (counts the lanes where a >= b) and
//   tally_sum(t, vectors) (the count after `vectors` calls): lane counters
//   in a register, for the order scan;
//   for floats also seen, seen_none(), see(s, v) (notes NaN lanes and the
//   bits of +0.0 and -0.0) and unique(s) (no NaN, not both zeros).
//
// The kernels sort correctly only data whose ascending order is unique bit
// for bit, and stay inside the array whatever they read (see
// vector_sort.hpp).

// The layer of each element type.
template <class T> struct TraitsOf;
template <> struct TraitsOf<std::int32_t> { using type = I32; };
template <> struct TraitsOf<std::uint32_t> { using type = U32; };
template <> struct TraitsOf<std::int64_t> { using type = I64; };
template <> struct TraitsOf<std::uint64_t> { using type = U64; };
template <> struct TraitsOf<float> { using type = F32; };
template <> struct TraitsOf<double> { using type = F64; };

// The mask of the first k lanes, k in [0, N].
template <class Tr>
TEMBRIC_INLINE_KERNEL typename Tr::mask first_lanes(std::size_t k) {
    return static_cast<typename Tr::mask>((1u << k) - 1u);
}

// ---------------------------------------------------------------------------
// Bitonic networks inside one register. Stage (K, J) compares lane i with lane
// i ^ J; lane i keeps the larger value when its bit J and bit K differ (the
// blocks of K lanes alternate direction; K = N sorts ascending).

constexpr unsigned takes_max(int n, int k, int j) {
    unsigned m = 0;
    for (int i = 0; i < n; ++i)
        if (((i & j) != 0) != ((i & k) != 0)) m |= 1u << i;
    return m;
}

template <class Tr, int K, int J>
TEMBRIC_INLINE_KERNEL typename Tr::reg exchange(typename Tr::reg v) {
    constexpr auto m = static_cast<typename Tr::mask>(takes_max(Tr::N, K, J));
    return Tr::template min_max<m>(v, Tr::template permute_xor<J>(v));
}

// Sorts the lanes of each of v[From, To) ascending, one stage across all
// registers at a time (so each stage's mask is loaded once).
template <class Tr, int R, int From, int To, int K = 2, int J = 1>
TEMBRIC_INLINE_KERNEL void sort_lanes(typename Tr::reg (&v)[R]) {
#pragma GCC unroll 16
    for (int i = From; i < To; ++i) v[i] = exchange<Tr, K, J>(v[i]);
    if constexpr (J > 1) sort_lanes<Tr, R, From, To, K, J / 2>(v);
    else if constexpr (K < Tr::N) sort_lanes<Tr, R, From, To, 2 * K, K>(v);
}

// Sorts the lanes of each bitonic register of v[From, To) ascending (the
// half-cleaners N/2 ... 1).
template <class Tr, int R, int From, int To, int J = Tr::N / 2>
TEMBRIC_INLINE_KERNEL void merge_lanes(typename Tr::reg (&v)[R]) {
#pragma GCC unroll 16
    for (int i = From; i < To; ++i) v[i] = exchange<Tr, Tr::N, J>(v[i]);
    if constexpr (J > 1) merge_lanes<Tr, R, From, To, J / 2>(v);
}

// Merges the sorted blocks v[B, B + W) and v[B + W, B + 2W) into one sorted
// block. The flip compares element e with element 2WN - 1 - e; the lower
// results form the first half, in order, and the upper results the second,
// both bitonic, which the half-cleaners sort. A full block keeps the upper
// results in reverse order (a reversed bitonic sequence is bitonic), saving
// a permutation each. Registers from Used on hold only the greatest value
// and are left out: every exchange with them leaves both sides as they are,
// so in a block that reaches them the upper results go back in order, which
// keeps the padding at the top.
template <class Tr, int R, int Used, int B, int W>
TEMBRIC_INLINE_KERNEL void merge_blocks(typename Tr::reg (&v)[R]) {
    using reg = typename Tr::reg;
    constexpr bool full = B + 2 * W <= Used;
    constexpr int End = full ? B + 2 * W : Used;
    reg upper[W];
#pragma GCC unroll 8
    for (int i = 0; i < W; ++i) {
        const int j = B + 2 * W - 1 - i;
        if (j >= Used) continue;
        const reg r = Tr::reverse(v[j]);
        upper[i] = Tr::max(v[B + i], r);
        v[B + i] = Tr::min(v[B + i], r);
    }
#pragma GCC unroll 8
    for (int i = 0; i < W; ++i) {
        const int j = B + 2 * W - 1 - i;
        if (j >= Used) continue;
        if (full) v[B + W + i] = upper[i];
        else v[j] = Tr::reverse(upper[i]);
    }
#pragma GCC unroll 4
    for (int d = W / 2; d >= 1; d /= 2) {
#pragma GCC unroll 16
        for (int i = B; i < B + 2 * W; ++i) {
            if (((i - B) & d) || i + d >= Used) continue;
            const reg lo = Tr::min(v[i], v[i + d]);
            const reg hi = Tr::max(v[i], v[i + d]);
            v[i] = lo;
            v[i + d] = hi;
        }
    }
    merge_lanes<Tr, R, B, End>(v);
}

template <class Tr, int R, int Used, int W, int B = 0>
TEMBRIC_INLINE_KERNEL void merge_level(typename Tr::reg (&v)[R]) {
    merge_blocks<Tr, R, Used, B, W>(v);
    if constexpr (B + 2 * W < Used) merge_level<Tr, R, Used, W, B + 2 * W>(v);
}

// The comparators of Batcher's odd-even merge sort of 8 inputs (19, the
// fewest any network of 8 inputs needs), in an order that keeps each layer's
// comparators together.
struct Comparator {
    int i, j;
};
inline constexpr Comparator kColumnNetwork8[] = {
    {0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {1, 2}, {5, 6},
    {0, 4}, {1, 5}, {2, 6}, {3, 7}, {2, 4}, {3, 5}, {1, 2}, {3, 4}, {5, 6}};

// Sorts the lanes of v[B, B + 8), eight registers of eight lanes: the network
// sorts each column (lane j of the eight registers) with min and max alone,
// and a transposition (the layer's transpose8) turns the columns into the
// registers. That takes 38
// minima and maxima and 24 shuffles where sorting each register on its own
// takes 48 shuffles and 96 minima and maxima.
template <class Tr, int R, int B>
TEMBRIC_INLINE_KERNEL void sort_lanes_by_columns(typename Tr::reg (&v)[R]) {
    static_assert(Tr::N == 8);
#pragma GCC unroll 19
    for (const Comparator c : kColumnNetwork8) {
        const typename Tr::reg lo = Tr::min(v[B + c.i], v[B + c.j]);
        v[B + c.j] = Tr::max(v[B + c.i], v[B + c.j]);
        v[B + c.i] = lo;
    }
    Tr::transpose8(&v[B]);
}

// Sorts the lanes of each register of v[0, Used): by columns for each whole
// block of eight registers of eight lanes where the layer can transpose them,
// one by one otherwise.
template <class Tr, int R, int Used, int B = 0>
TEMBRIC_INLINE_KERNEL void sort_each_register(typename Tr::reg (&v)[R]) {
    if constexpr (Tr::kColumnSort && B + 8 <= Used) {
        sort_lanes_by_columns<Tr, R, B>(v);
        sort_each_register<Tr, R, Used, B + 8>(v);
    } else if constexpr (B < Used) {
        sort_lanes<Tr, R, B, Used>(v);
    }
}

// Sorts the R * N elements of v[0, R) (R a power of two), v[0] first: each
// register on its own, then blocks of w registers merged pairwise.
template <class Tr, int R, int Used = R, int W = 1>
TEMBRIC_INLINE_KERNEL void sort_registers(typename Tr::reg (&v)[R]) {
    if constexpr (W == 1) sort_each_register<Tr, R, Used>(v);
    if constexpr (W < R) {
        merge_level<Tr, R, Used, W>(v);
        sort_registers<Tr, R, Used, 2 * W>(v);
    }
}

constexpr int power_of_two_at_least(int k) {
    int p = 1;
    while (p < k) p *= 2;
    return p;
}

// Sorts a[0, n), (Used - 1) * N < n <= Used * N, in registers: lanes past n
// hold the greatest value, which sorts last and is never stored.
template <class Tr, int Used>
TEMBRIC_KERNEL void sort_small(typename Tr::T* a, std::size_t n) {
    using reg = typename Tr::reg;
    constexpr std::size_t N = Tr::N;
    constexpr int R = power_of_two_at_least(Used);
    reg v[R];
#pragma GCC unroll 16
    for (int i = 0; i < Used; ++i) {
        const std::size_t at = i * N;
        if (i + 1 < Used) v[i] = Tr::loadu(a + at);
        else v[i] = Tr::mask_loadu(Tr::set1(Tr::kMax), first_lanes<Tr>(n - at), a + at);
    }
    sort_registers<Tr, R, Used>(v);
#pragma GCC unroll 16
    for (int i = 0; i < Used; ++i) {
        const std::size_t at = i * N;
        if (i + 1 < Used) Tr::storeu(a + at, v[i]);
        else Tr::mask_storeu(a + at, first_lanes<Tr>(n - at), v[i]);
    }
}

// Ranges of at most this many elements are sorted in registers.
template <class Tr>
constexpr std::size_t kSmall = 16 * Tr::N;

template <class Tr, int... Used>
TEMBRIC_KERNEL void sort_small_dispatch(typename Tr::T* a, std::size_t n, std::integer_sequence<int, Used...>) {
    using Sorter = void (*)(typename Tr::T*, std::size_t);
    static constexpr Sorter sorters[] = {&sort_small<Tr, Used + 1>...};
    sorters[(n - 1) / Tr::N](a, n);
}

template <class Tr>
TEMBRIC_KERNEL void sort_registers_range(typename Tr::T* a, std::size_t n) {
    if (n <= 1) return;
    sort_small_dispatch<Tr>(a, n, std::make_integer_sequence<int, kSmall<Tr> / Tr::N>{});
}

// ---------------------------------------------------------------------------
// The order scan: for each i in [1, n) the pair (a[i - 1], a[i]) is in order
// when a[i] >= a[i - 1] and in reverse order when a[i - 1] >= a[i] (false with
// a NaN on either side, like Relations<T>::in_order), tested one vector of pairs at a time from two
// loads one element apart; for the floats, each element is also checked for
// a NaN and for the bits of +0.0 and -0.0.

// Whether the elements seen hold a NaN or zeros of both signs: the layer's
// `seen` record for floats; integers always have a unique order.
template <class Tr, bool = std::is_floating_point_v<typename Tr::T>>
struct ScanFlags {
    TEMBRIC_INLINE_KERNEL void see(typename Tr::reg) {}
    bool unique() const { return true; }
};

template <class Tr>
struct ScanFlags<Tr, true> {
    typename Tr::seen seen;
    TEMBRIC_INLINE_KERNEL ScanFlags() : seen(Tr::seen_none()) {}
    TEMBRIC_INLINE_KERNEL void see(typename Tr::reg v) { seen = Tr::see(seen, v); }
    TEMBRIC_INLINE_KERNEL bool unique() const { return Tr::unique(seen); }
};

// Vectors counted per tally before it is summed: lane counters stay far
// below 2^31 whatever n.
inline constexpr std::size_t kTallyBlock = std::size_t{1} << 28;

template <class Tr>
TEMBRIC_KERNEL OrderScan scan_order_impl(const typename Tr::T* a, std::size_t n) {
    using mask = typename Tr::mask;
    using reg = typename Tr::reg;
    constexpr std::size_t N = Tr::N;
    if (n == 0) return {};
    // The first element, read once, also fills the lanes past the end of the
    // last vector: a value already seen changes no flag.
    const reg fill = Tr::set1(a[0]);
    ScanFlags<Tr> flags;
    flags.see(fill);
    std::size_t ordered = 0, descending = 0;
    std::size_t i = 1;
    while (n - i >= N) {
        const std::size_t left = (n - i) / N;
        const std::size_t vectors = left < kTallyBlock ? left : kTallyBlock;
        typename Tr::tally forward = Tr::tally_zero(), backward = Tr::tally_zero();
#pragma GCC unroll 4
        for (std::size_t v = 0; v < vectors; ++v, i += N) {
            const reg cur = Tr::loadu(a + i);
            const reg prev = Tr::loadu(a + i - 1);
            forward = Tr::tally_ge(forward, cur, prev);
            backward = Tr::tally_ge(backward, prev, cur);
            flags.see(cur);
        }
        ordered += Tr::tally_sum(forward, vectors);
        descending += Tr::tally_sum(backward, vectors);
    }
    if (i < n) {
        const mask k = first_lanes<Tr>(n - i);
        const reg cur = Tr::mask_loadu(fill, k, a + i);
        const reg prev = Tr::mask_loadu(fill, k, a + i - 1);
        ordered += static_cast<std::size_t>(__builtin_popcount(Tr::ge(k, cur, prev)));
        descending += static_cast<std::size_t>(__builtin_popcount(Tr::ge(k, prev, cur)));
        flags.see(cur);
    }
    return {ordered, descending, flags.unique()};
}

// ---------------------------------------------------------------------------
// Heapsort for a range whose depth budget is spent: positions come from
// indices alone, so it stays in the range whatever it reads.

template <class T>
void sift_down(T* a, std::size_t n, std::size_t i) {
    for (;;) {
        std::size_t largest = i;
        const std::size_t l = 2 * i + 1;
        if (l < n && a[largest] < a[l]) largest = l;
        if (l + 1 < n && a[largest] < a[l + 1]) largest = l + 1;
        if (largest == i) return;
        const T t = a[i];
        a[i] = a[largest];
        a[largest] = t;
        i = largest;
    }
}

template <class T>
void heap_sort(T* a, std::size_t n) {
    if (n < 2) return;
    for (std::size_t i = n / 2; i-- > 0;) sift_down(a, n, i);
    for (std::size_t end = n - 1; end > 0; --end) {
        const T t = a[0];
        a[0] = a[end];
        a[end] = t;
        sift_down(a, end, 0);
    }
}

// ---------------------------------------------------------------------------
// Partition.

// Which lanes a partition sends where. at_least: those >= pivot go right, the
// others left; above: those > pivot right, the others left; three: those >
// pivot right, those < pivot left, and those equal to it nowhere (the
// partition writes copies of the pivot into the gap they leave).
enum class Way { at_least, above, three };

// Writes the lanes of v (those in `valid`) that go left to a[l, l + left
// count) and those that go right to a[r - right count, r), and advances l and
// r past them. The counts come from the same masks as the lanes written, so
// the stores write exactly the valid lanes (three ways: fewer).
//
// Full: both a[l, l + N) and a[r - N, r) are free room, so a store may write
// whole vectors (the lanes past the counts land in room that later stores
// fill, or, three ways, in the gap that the copies of the pivot fill), which
// saves building a mask for it.
template <class Tr, Way W, bool Full = false>
TEMBRIC_INLINE_KERNEL void store_partitioned(typename Tr::T* a, std::size_t& l, std::size_t& r, typename Tr::reg v,
                                             typename Tr::reg pivot, typename Tr::mask valid) {
    using mask = typename Tr::mask;
    const mask right = W == Way::at_least ? Tr::ge(valid, v, pivot) : Tr::gt(valid, v, pivot);
    const mask left = W == Way::three ? Tr::gt(valid, pivot, v) : static_cast<mask>(valid & ~right);
    const std::size_t num_right = static_cast<std::size_t>(__builtin_popcount(right));
    const std::size_t num_left = static_cast<std::size_t>(__builtin_popcount(left));
    if constexpr (Full && Tr::kTablePartition && W != Way::three) {
        // The same vector goes to both ends: its left lanes start at l, its
        // right lanes end at r. One permutation serves both sides.
        const typename Tr::reg ordered = Tr::left_then_right(v, right);
        Tr::storeu(a + l, ordered);
        Tr::storeu(a + r - Tr::N, ordered);
    } else if constexpr (Full && Tr::kTablePartition) {
        // Three ways the two ends take different orders; the stores do not
        // overlap (see PartitionWriter::put_group).
        Tr::storeu(a + l, Tr::compress(left, v));
        Tr::storeu(a + r - Tr::N, Tr::left_then_right(v, right));
    } else if constexpr (Full) {
        Tr::storeu(a + l, Tr::compress(left, v));
        Tr::mask_storeu(a + r - num_right, first_lanes<Tr>(num_right), Tr::compress(right, v));
    } else {
        Tr::mask_storeu(a + l, first_lanes<Tr>(num_left), Tr::compress(left, v));
        Tr::mask_storeu(a + r - num_right, first_lanes<Tr>(num_right), Tr::compress(right, v));
    }
    l += num_left;
    r -= num_right;
}

// Loads the (at most U * N) elements of a[0, m) into v, the last register
// partially, the other lanes set to fill; returns the number of registers.
template <class Tr, int U>
TEMBRIC_INLINE_KERNEL int load_group(const typename Tr::T* a, std::size_t m, typename Tr::reg fill,
                                     typename Tr::reg (&v)[U], typename Tr::mask (&valid)[U]) {
    constexpr std::size_t N = Tr::N;
    int count = 0;
#pragma GCC unroll 8
    for (int i = 0; i < U; ++i) {
        const std::size_t at = i * N;
        if (at >= m) break;
        const std::size_t k = m - at < N ? m - at : N;
        valid[i] = first_lanes<Tr>(k);
        v[i] = Tr::mask_loadu(fill, valid[i], a + at);
        ++count;
    }
    return count;
}

// Reorders a[0, n) as W says (see Way): the elements that go left first, those
// that go right last; returns where each part ends and starts. Three ways,
// the elements between are copies of the pivot.
//
// The free space is kept in registers: a group of U vectors from each end is
// loaded first, and each further group is loaded from the end with less free
// room, so that its U * N elements always fit into the room on both sides.
// The rest (less than a group) is loaded last, and the loaded vectors fill
// the gap that remains, which has exactly their room (three ways, the room of
// the elements not equal to the pivot). Small inputs are loaded whole. The
// ends of the loops depend only on n.
template <class Tr, Way W>
struct PartitionWriter {
    using reg = typename Tr::reg;
    using mask = typename Tr::mask;
    typename Tr::T* a;
    reg pivot;
    std::size_t store_l;  // a[0, store_l) holds the elements written left
    std::size_t store_r;  // a[store_r, n) holds the elements written right

    // Writes the valid lanes of v; Full as for store_partitioned.
    template <bool Full = false>
    TEMBRIC_INLINE_KERNEL void put(reg v, mask valid) {
        store_partitioned<Tr, W, Full>(a, store_l, store_r, v, pivot, valid);
    }

    // The groups held back until every element is loaded: the gap left
    // between store_l and store_r is at least their room (exactly, two
    // ways), so while a whole vector remains it is at least N wide and the
    // vector may be written whole at both ends (Full). Two ways, both stores
    // hold the same lanes, and the room of whole vectors makes them either
    // coincide (a gap of N) or lie apart; a partial register is therefore
    // put before them. Three ways, the two whole stores hold different lanes
    // and must not overlap: a gap of two vectors at least. (In the loop that
    // loads groups they cannot: the elements not yet loaded lie between
    // them.)
    template <int U>
    TEMBRIC_INLINE_KERNEL void put_group(const reg (&v)[U], const mask (&valid)[U], int count) {
        constexpr mask all = static_cast<mask>((1ull << Tr::N) - 1);
#pragma GCC unroll 8
        for (int i = 0; i < U; ++i) {
            if (i >= count) break;
            const bool room = W != Way::three || store_r - store_l >= 2 * Tr::N;
            if (valid[i] == all && room) put<true>(v[i], valid[i]);
            else put(v[i], valid[i]);
        }
    }
};

using detail::Parts;

template <class Tr, Way W, int U>
TEMBRIC_KERNEL Parts partition(typename Tr::T* a, std::size_t n, typename Tr::T pivot_value) {
    using reg = typename Tr::reg;
    using mask = typename Tr::mask;
    constexpr std::size_t N = Tr::N;
    constexpr std::size_t G = U * N;  // elements per group
    constexpr mask all = static_cast<mask>((1ull << N) - 1);
    const reg pivot = Tr::set1(pivot_value);
    PartitionWriter<Tr, W> out{a, pivot, 0, n};
    reg first[U], last[U];
    mask first_valid[U], last_valid[U];
    int num_first = 0, num_last = 0;
    if (n <= 2 * G) {
        num_first = load_group<Tr, U>(a, n < G ? n : G, pivot, first, first_valid);
        if (n > G) num_last = load_group<Tr, U>(a + G, n - G, pivot, last, last_valid);
        if (n % N != 0) {
            // The partial register goes first, so that the room the whole
            // ones find is a whole number of vectors (see put_group).
            const bool in_last = n > G;
            const int i = (in_last ? num_last : num_first) - 1;
            out.put(in_last ? last[i] : first[i], in_last ? last_valid[i] : first_valid[i]);
            --(in_last ? num_last : num_first);
        }
    } else {
#pragma GCC unroll 8
        for (int i = 0; i < U; ++i) {
            first[i] = Tr::loadu(a + i * N);
            last[i] = Tr::loadu(a + n - G + i * N);
            first_valid[i] = last_valid[i] = all;
        }
        num_first = num_last = U;
        std::size_t l = G;
        std::size_t r = n - G;
        while (r - l >= G) {
            reg v[U];
            if (out.store_r - r < l - out.store_l) {
                r -= G;
#pragma GCC unroll 8
                for (int i = 0; i < U; ++i) v[i] = Tr::loadu(a + r + i * N);
            } else {
#pragma GCC unroll 8
                for (int i = 0; i < U; ++i) v[i] = Tr::loadu(a + l + i * N);
                l += G;
            }
#pragma GCC unroll 8
            for (int i = 0; i < U; ++i) out.template put<true>(v[i], all);
        }
        if (l != r) {
            reg v[U];
            mask valid[U];
            out.put_group(v, valid, load_group<Tr, U>(a + l, r - l, pivot, v, valid));
        }
    }
    out.put_group(first, first_valid, num_first);
    out.put_group(last, last_valid, num_last);
    if constexpr (W == Way::three) {
        // The elements equal to the pivot: under unique order, copies of its
        // bits. The gap is in [0, n) whatever was read.
        std::size_t i = out.store_l;
        for (; out.store_r - i >= N; i += N) Tr::storeu(a + i, pivot);
        Tr::mask_storeu(a + i, first_lanes<Tr>(out.store_r - i), pivot);
    }
    return {out.store_l, out.store_r};
}

// Vectors per group of the partition: the layer's kPartitionUnroll (see there).
template <class Tr>
constexpr int kUnroll = Tr::kPartitionUnroll;

// Registers of samples for a pivot: two (8, 16 or 32 samples); a split for
// threads takes four times as many. With four lanes (64-bit at AVX2), four
// registers cost 7 % more at 1e4 elements than two (sorting the samples is
// about a tenth of the sort there) and were no faster at 1e6; one register
// was 4 % slower at 1e6.
template <class Tr>
constexpr int kSampleRegisters = 2;

// The median of S = R * N elements taken at even spacing, sorted in
// registers.
using detail::Sample;

template <class Tr, int R>
TEMBRIC_KERNEL Sample<typename Tr::T> sample_median(const typename Tr::T* a, std::size_t n) {
    using T = typename Tr::T;
    using reg = typename Tr::reg;
    constexpr std::size_t N = Tr::N;
    constexpr std::size_t S = R * N;
    T samples[S];
    const std::size_t step = n / S;
    for (std::size_t i = 0; i < S; ++i) samples[i] = a[i * step + step / 2];
    reg v[R];
#pragma GCC unroll 16
    for (int i = 0; i < R; ++i) v[i] = Tr::loadu(samples + i * N);
    sort_registers<Tr, R>(v);
#pragma GCC unroll 16
    for (int i = 0; i < R; ++i) Tr::storeu(samples + i * N, v[i]);
    return {samples[S / 2], samples[0] == samples[S - 1],
            samples[S / 2 - 1] == samples[S / 2] || samples[S / 2] == samples[S / 2 + 1]};
}

// Whether every element of a[0, n) equals x; stops at the first vector that
// holds another value. Reads only.
template <class Tr>
TEMBRIC_KERNEL bool all_equal_to(const typename Tr::T* a, std::size_t n, typename Tr::T x) {
    using mask = typename Tr::mask;
    constexpr std::size_t N = Tr::N;
    constexpr mask all = static_cast<mask>((1ull << N) - 1);
    const typename Tr::reg value = Tr::set1(x);
    std::size_t i = 0;
    for (; n - i >= N; i += N) {
        const typename Tr::reg v = Tr::loadu(a + i);
        if (static_cast<mask>(Tr::gt(all, v, value) | Tr::gt(all, value, v)) != 0) return false;
    }
    const mask k = first_lanes<Tr>(n - i);
    const typename Tr::reg v = Tr::mask_loadu(value, k, a + i);
    return static_cast<mask>(Tr::gt(k, v, value) | Tr::gt(k, value, v)) == 0;
}

// Partitions a[0, n) around pivot. Returns k with a[0, k) < a[k, n); when
// nothing is less than the pivot, the elements equal to it are moved left
// instead and `left_done` reports that side needs no sorting.
//
// The partition does not track the greatest element to find a right side of
// copies of the pivot: for 64-bit integers at AVX2 the running maximum is a
// compare and a blend per vector, 15 % of a sort of 1e4 elements, while such
// a side is found at its next level anyway, by its sample and one read.
struct Split {
    std::size_t k;
    bool left_done;  // a[0, k) holds copies of one value
};

// at_floor: every element is known to be >= pivot (the pivot is the bound
// that an enclosing split left): its copies go left at once, and that side is
// done.
template <class Tr>
TEMBRIC_KERNEL Split split_around(typename Tr::T* a, std::size_t n, typename Tr::T pivot, bool at_floor = false) {
    if (!at_floor) {
        const std::size_t k = partition<Tr, Way::at_least, kUnroll<Tr>>(a, n, pivot).left_end;
        if (k != 0) return {k, false};
        // Nothing below the pivot: it is the least value. Take its copies out.
    }
    return {partition<Tr, Way::above, kUnroll<Tr>>(a, n, pivot).left_end, true};
}

// Sorts a[0, n). floor, when given, is a value that no element is below: the
// pivot of the split that made this range its right side.
template <class Tr>
TEMBRIC_KERNEL void quicksort(typename Tr::T* a, std::size_t n, int budget, const typename Tr::T* floor = nullptr) {
    using T = typename Tr::T;
    T bound{};
    for (;;) {
        if (n <= kSmall<Tr>) {
            sort_registers_range<Tr>(a, n);
            return;
        }
        if (budget <= 0) {
            heap_sort(a, n);
            return;
        }
        --budget;
        const Sample<T> sample = sample_median<Tr, kSampleRegisters<Tr>>(a, n);
        // A range of copies of one value (frequent among few distinct values)
        // is found by a read instead of a partition.
        if (sample.one_value && all_equal_to<Tr>(a, n, sample.median)) return;
        if constexpr (Tr::kThreeWayPartition) {
            if (sample.repeated) {
                // The pivot's value is frequent (few distinct values): one
                // partition three ways leaves its copies in the middle, done,
                // where two ways would take a second pass over one side for
                // them.
                const Parts p = partition<Tr, Way::three, kUnroll<Tr>>(a, n, sample.median);
                quicksort<Tr>(a, p.left_end, budget, floor);
                a += p.right_start;
                n -= p.right_start;
                bound = sample.median;
                floor = &bound;
                continue;
            }
        }
        // A pivot equal to the floor is the least value: one partition takes
        // its copies out, where partitioning below it would find nothing.
        const Split s = split_around<Tr>(a, n, sample.median, floor != nullptr && *floor == sample.median);
        if (!s.left_done) quicksort<Tr>(a, s.k, budget, floor);
        a += s.k;
        n -= s.k;
        bound = sample.median;
        floor = &bound;
    }
}

// Twice the number of significant bits of n, plus a little: the levels a
// quicksort with sampled pivots needs by far, after which heapsort takes over.
int depth_budget(std::size_t n) {
    int bits = 0;
    while (n) {
        ++bits;
        n >>= 1;
    }
    return 2 * bits + 4;
}

template <class T>
void sort_impl(T* a, std::size_t n) {
    using Tr = typename TraitsOf<T>::type;
    quicksort<Tr>(a, n, depth_budget(n));
}

template <class T>
std::size_t split_impl(T* a, std::size_t n) {
    using Tr = typename TraitsOf<T>::type;
    if (n <= 16 * kSmall<Tr>) return 0;
    const Split s = split_around<Tr>(a, n, sample_median<Tr, 4 * kSampleRegisters<Tr>>(a, n).median);
    return s.k;
}

template <class T>
OrderScan scan_impl(const T* a, std::size_t n) {
    return scan_order_impl<typename TraitsOf<T>::type>(a, n);
}

// The steps of the quicksort, for the tests of each level.
template <class T>
constexpr detail::StepsOf<T> steps_of() {
    using Tr = typename TraitsOf<T>::type;
    detail::StepsOf<T> steps{kSmall<Tr>,
                             &sort_registers_range<Tr>,
                             &partition<Tr, Way::at_least, kUnroll<Tr>>,
                             &partition<Tr, Way::above, kUnroll<Tr>>,
                             nullptr,
                             kSampleRegisters<Tr> * Tr::N,
                             &sample_median<Tr, kSampleRegisters<Tr>>};
    if constexpr (Tr::kThreeWayPartition) steps.partition_three = &partition<Tr, Way::three, kUnroll<Tr>>;
    return steps;
}

template <class T>
constexpr detail::KernelsOf<T> kernels_of() {
    return {&sort_impl<T>, &split_impl<T>, &scan_impl<T>, steps_of<T>()};
}

template <class... Ts>
constexpr detail::KernelTable<Ts...> kernel_table(TypeList<Ts...>) {
    return {kernels_of<Ts>()...};
}

// This level's entry points, for the level choice in vector_sort.cpp.
constexpr detail::Kernels kKernels = kernel_table(KernelTypes{});
