// tembric.numpy.partition and argpartition: selection along the last axis of
// prepared rows, in NumPy's order (NaNs after every number). The element at
// each kth place is the one a full sort puts there; everything before it is
// not greater, everything after it not less. Arrays are taken as the other
// functions of this module take them (module.cpp): a plain numpy.ndarray,
// native byte order, C-contiguous, aligned, writable where written; others
// are declined (False) untouched. A row that is only read may be the
// caller's own: each element is read once, or copied first.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "rows.hpp"
#include "tembric/sorting/common/elements.hpp"
#include "tembric/sorting/kernels/vector_sort.hpp"

// The four-lane pass below is compiled where the level table has its avx2 row.
#ifdef TEMBRIC_AVX2_TARGET
#include <immintrin.h>
#endif

namespace tembric::ndarray {

namespace nb = nanobind;

namespace {

using sorting::nan_last_less;

// The element types partitioned here: the integers and the floats of 32 and
// 64 bits.
using PartitionTypes = TypeList<std::uint8_t, std::int8_t, std::uint16_t, std::int16_t, std::int32_t,
                                std::uint32_t, std::int64_t, std::uint64_t, float, double>;

// Calls f with the element type of a type number taken here (not booleans,
// whose kind is that of unsigned bytes).
template <class F>
bool with_type(int type_num, F&& f) {
    return type_num != NPY_BOOL && with_element<PartitionTypes>(numpy::element_of(type_num), std::forward<F>(f));
}

// Selects the places kth (ascending, distinct, within the row) of one row:
// each by nth_element over what lies after the previous one, which the
// previous selections left holding only elements not less than it.
template <class It, class Less>
void select(It first, std::size_t n, std::span<const std::int64_t> kth, Less less) {
    std::size_t from = 0;
    for (const std::int64_t k : kth) {
        const auto at = static_cast<std::size_t>(k);
        std::nth_element(first + static_cast<std::ptrdiff_t>(from), first + static_cast<std::ptrdiff_t>(at),
                         first + static_cast<std::ptrdiff_t>(n), less);
        from = at + 1;
    }
}

// Ranges this long or longer are narrowed by the vector kernels' partition
// step before nth_element selects in what is left: below, a step costs about
// as much as nth_element's own passes.
constexpr std::size_t kSplitMinSize = std::size_t{1} << 12;

// The type of the vector kernels for T's values (same width and order), or void.
template <class T>
using KernelType = std::conditional_t<
    std::is_floating_point_v<T>, T,
    std::conditional_t<sizeof(T) == 4, std::conditional_t<std::is_signed_v<T>, std::int32_t, std::uint32_t>,
                       std::conditional_t<sizeof(T) == 8,
                                          std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>,
                                          void>>>;

// select over a row of values, narrowed first by the kernels' partition step
// (which needs a unique order: no NaN). Returns whether the row holds a NaN.
template <class T>
bool select_values(T* row, std::size_t n, std::span<const std::int64_t> places) {
    using K = KernelType<T>;
    bool nan = false;
    if constexpr (std::is_floating_point_v<T>)
        for (std::size_t i = 0; i < n; ++i) nan |= row[i] != row[i];
    if constexpr (!std::is_void_v<K>) {
        if (!nan) {
            K* const data = reinterpret_cast<K*>(row);
            std::size_t from = 0;
            for (const std::int64_t place : places) {
                const auto k = static_cast<std::size_t>(place);
                std::size_t lo = from, hi = n;
                while (hi - lo >= kSplitMinSize) {
                    const std::size_t s = sorting::vector::split(std::span<K>(data + lo, hi - lo));
                    if (s == 0 || s == hi - lo) break;  // no kernels, or no useful split
                    if (k < lo + s) hi = lo + s;
                    else lo += s;
                }
                std::nth_element(data + lo, data + k, data + hi);
                from = k + 1;
            }
            return false;
        }
    }
    select(row, n, places, nan_last_less<T>);
    return nan;
}

// Rows this long or longer are partitioned at one place between bounds taken
// from a sample (select_between); below, the sample costs more than it saves.
constexpr std::size_t kBoundsMinSize = std::size_t{1} << 15;
// Elements sampled for the bounds: their two selections cost little beside a
// pass over 1e6 elements, and the bounds then leave about 3 % of those to
// select among.
constexpr std::size_t kBoundsSampleSize = std::size_t{1} << 14;
// The bounds lie this many standard deviations of the sample's rank of the
// kth value either side of it: missing the value, then the cost of a second
// (plain) selection, happens about once in 10^5 calls.
constexpr double kBoundsSpread = 4.5;

// Where a pass over a row put its elements: [0, less) below the lower bound,
// [greater, n) above the upper one, `between` of them kept apart.
struct Classified {
    std::size_t less, greater, between;
};

// The pass of select_between over row[from, n), counts carried in c: each
// element is written to out from the front (below lo), from the back (above
// hi, or NaN) or to kept (the rest), as its value (Positions false) or its
// position, the kept ones' values also to kept_values. Every element is read
// once; both ends' slots are written and the counts decide which write stays
// (as in select_positions), the kept slot likewise.
template <bool Positions, class T, class O>
void classify_plain(const T* row, std::size_t from, std::size_t n, T lo, T hi, O* out, O* kept, T* kept_values,
                    Classified& c) {
    std::size_t less = c.less, greater = c.greater, between = c.between;
    for (std::size_t i = from; i < n; ++i) {
        const T x = row[i];
        const bool is_less = x < lo;
        const bool is_greater = !(x <= hi);  // NaN sorts after every number
        O item;
        if constexpr (Positions) item = static_cast<O>(i);
        else item = x;
        out[less] = item;
        out[greater - 1] = item;
        kept[between] = item;
        if constexpr (Positions) kept_values[between] = x;
        less += is_less;
        greater -= is_greater;
        between += !is_less && !is_greater;
    }
    c = {less, greater, between};
}

// The types whose pass runs four elements a step where the vector kernels
// run (classify_avx2).
template <class T>
constexpr bool kVectorClassify =
#ifdef TEMBRIC_AVX2_TARGET
    sizeof(T) == 8 && (std::is_floating_point_v<T> || std::is_signed_v<T>);
#else
    false;
#endif

// Whether the values of a row are partitioned at one place by select_between:
// where its pass runs on vectors, or where the kernels cannot narrow the row
// (8- and 16-bit types, or no vector level). Elsewhere the plain pass lost to
// a copy narrowed by the kernels' partition step (1e6 int32: 2.3 against 0.85
// times NumPy's time; uint32 2.5 against 1.25, float32 1.55 against 0.81).
template <class T>
bool values_by_pass() noexcept {
    if constexpr (std::is_void_v<KernelType<T>> || kVectorClassify<T>) return true;
    else return sorting::vector::level() == sorting::vector::Level::none;
}

#ifdef TEMBRIC_AVX2_TARGET
// Permutations of eight 32-bit lanes that gather the 64-bit lanes chosen by a
// 4-bit mask at the front (High false) or at the back of a vector.
template <bool High>
constexpr std::array<std::array<std::int32_t, 8>, 16> lane_gathers() {
    std::array<std::array<std::int32_t, 8>, 16> table{};
    for (unsigned mask = 0; mask < 16; ++mask) {
        const int chosen = std::popcount(mask);
        int to = High ? 4 - chosen : 0;
        for (int lane = 0; lane < 4; ++lane) {
            if ((mask >> lane & 1) == 0) continue;
            table[mask][2 * to] = 2 * lane;
            table[mask][2 * to + 1] = 2 * lane + 1;
            ++to;
        }
    }
    return table;
}
constexpr auto kGatherFront = lane_gathers<false>();
constexpr auto kGatherBack = lane_gathers<true>();

// classify_plain for 64-bit signed ints and doubles (kVectorClassify), four elements a step:
// each step writes four slots at both ends and at kept, of which the chosen
// lanes stay. While eight or more elements are left the ends' writes cannot
// meet (the gap between them holds those elements); kept and kept_values
// have three slots to spare.
template <bool Positions, class T, class O>
__attribute__((target(TEMBRIC_AVX2_TARGET))) void classify_avx2(const T* row, std::size_t n, T lo, T hi, O* out, O* kept,
                                                          T* kept_values, Classified& c) {
    constexpr std::size_t kLanes = 4;
    std::size_t less = 0, greater = n, between = 0, i = 0;
    __m256i position = _mm256_setr_epi64x(0, 1, 2, 3);
    const __m256i step = _mm256_set1_epi64x(kLanes);
    const auto lanes = [](const std::array<std::int32_t, 8>& gather) {
        return reinterpret_cast<const __m256i*>(gather.data());
    };
    for (; n - i >= 2 * kLanes; i += kLanes) {
        __m256i x, is_less, is_greater;
        if constexpr (std::is_floating_point_v<T>) {
            const __m256d v = _mm256_loadu_pd(row + i);
            x = _mm256_castpd_si256(v);
            is_less = _mm256_castpd_si256(_mm256_cmp_pd(v, _mm256_set1_pd(lo), _CMP_LT_OQ));
            is_greater = _mm256_castpd_si256(_mm256_cmp_pd(v, _mm256_set1_pd(hi), _CMP_NLE_UQ));
        } else {
            x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
            is_less = _mm256_cmpgt_epi64(_mm256_set1_epi64x(lo), x);
            is_greater = _mm256_cmpgt_epi64(x, _mm256_set1_epi64x(hi));
        }
        const auto less_mask = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(is_less)));
        const auto greater_mask = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(is_greater)));
        const unsigned kept_mask = ~(less_mask | greater_mask) & 15u;
        const __m256i item = Positions ? position : x;
        const __m256i to_front = _mm256_loadu_si256(lanes(kGatherFront[less_mask]));
        const __m256i to_back = _mm256_loadu_si256(lanes(kGatherBack[greater_mask]));
        const __m256i to_keep = _mm256_loadu_si256(lanes(kGatherFront[kept_mask]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + less), _mm256_permutevar8x32_epi32(item, to_front));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + greater - kLanes),
                            _mm256_permutevar8x32_epi32(item, to_back));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept + between), _mm256_permutevar8x32_epi32(item, to_keep));
        if constexpr (Positions)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(kept_values + between),
                                _mm256_permutevar8x32_epi32(x, to_keep));
        less += static_cast<std::size_t>(std::popcount(less_mask));
        greater -= static_cast<std::size_t>(std::popcount(greater_mask));
        between += static_cast<std::size_t>(std::popcount(kept_mask));
        position = _mm256_add_epi64(position, step);
    }
    c = {less, greater, between};
    classify_plain<Positions>(row, i, n, lo, hi, out, kept, kept_values, c);
}
#endif

// Partitions a row at one place k into out by one pass: the values
// (Positions false) or their positions. A sample gives bounds lo and hi around
// the value the place holds; the pass (classify_plain) puts the elements below
// lo at the front, those above hi (or NaN) at the back and keeps the rest to
// select among. False when the bounds miss the place (the sample misled, or
// another thread wrote meanwhile): the caller then selects plainly, writing
// out whole again. Each element is read once by the pass; the sample only
// guides.
template <bool Positions, class T, class O>
bool select_between(const T* row, std::size_t n, std::size_t k, O* out) {
    const std::size_t samples = std::min(kBoundsSampleSize, n / 8);
    std::vector<T> sample(samples);
    const std::size_t step = n / samples;
    for (std::size_t i = 0; i < samples; ++i) sample[i] = row[i * step + step / 2];
    // The sample's rank of the kth value, and how far it may be off.
    const double p = (static_cast<double>(k) + 0.5) / static_cast<double>(n);
    const double rank = p * static_cast<double>(samples);
    const double spread = kBoundsSpread * std::sqrt(static_cast<double>(samples) * p * (1 - p)) + 1;
    T lo = std::numeric_limits<T>::lowest(), hi = std::numeric_limits<T>::max();
    if constexpr (std::is_floating_point_v<T>) {
        lo = -std::numeric_limits<T>::infinity();
        hi = std::numeric_limits<T>::infinity();
    }
    const auto at = [&](std::size_t r) {
        std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(r), sample.end(),
                         nan_last_less<T>);
        return sample[r];
    };
    if (rank - spread >= 0) lo = at(static_cast<std::size_t>(rank - spread));
    if (rank + spread < static_cast<double>(samples)) hi = at(static_cast<std::size_t>(rank + spread));
    if constexpr (std::is_floating_point_v<T>) {
        if (lo != lo) return false;  // the place is among NaNs, most likely
        if (hi != hi) hi = std::numeric_limits<T>::infinity();
    }
    constexpr std::size_t kSpare = 4;  // for the vector pass's whole-vector writes
    const std::unique_ptr<O[]> kept(new O[n + kSpare]);
    const std::unique_ptr<T[]> kept_values(Positions ? new T[n + kSpare] : nullptr);
    Classified c{0, n, 0};
    bool done = false;
#ifdef TEMBRIC_AVX2_TARGET
    if constexpr (kVectorClassify<T>) {
        if (sorting::vector::level() != sorting::vector::Level::none) {
            classify_avx2<Positions>(row, n, lo, hi, out, kept.get(), kept_values.get(), c);
            done = true;
        }
    }
#endif
    if (!done) classify_plain<Positions>(row, 0, n, lo, hi, out, kept.get(), kept_values.get(), c);
    if (k < c.less || k >= c.greater) return false;
    if constexpr (Positions) {
        // No NaN is kept: the plain order is NumPy's.
        const T* const values = kept_values.get();
        std::vector<std::uint32_t> order(c.between);
        std::iota(order.begin(), order.end(), std::uint32_t{0});
        std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k - c.less), order.end(),
                         [values](std::uint32_t a, std::uint32_t b) { return values[a] < values[b]; });
        for (std::size_t j = 0; j < c.between; ++j) out[c.less + j] = kept[order[j]];
    } else {
        O* const first = kept.get();
        std::nth_element(first, first + (k - c.less), first + c.between);
        std::copy(first, first + c.between, out + c.less);
    }
    return true;
}

// The positions that partition a row at one place k: its value selected in a
// copy, then one pass over the row that writes the positions of smaller
// elements from the front, of larger ones from the back and of equal ones into
// a list put between them. Each element is read once, so whatever another
// thread writes meanwhile, every position is written once and within the row.
template <class T>
void select_positions(const T* row, std::size_t n, std::size_t k, std::int64_t* out) {
    std::vector<T> copy(row, row + n);
    const std::int64_t place = static_cast<std::int64_t>(k);
    // Without a NaN (in the copy) the plain comparisons are NumPy's order; a
    // NaN another thread wrote meanwhile then counts as equal.
    const bool nan = select_values(copy.data(), n, std::span<const std::int64_t>(&place, 1));
    const T pivot = copy[k];
    std::vector<std::int64_t> equal;
    std::size_t less = 0, greater = n;
    for (std::size_t i = 0; i < n; ++i) {
        const T x = row[i];
        const bool is_less = nan ? nan_last_less(x, pivot) : x < pivot;
        const bool is_greater = nan ? nan_last_less(pivot, x) : pivot < x;
        const auto position = static_cast<std::int64_t>(i);
        // Smaller and larger come in random turns: both slots are written and
        // the counts decide which write stays (a slot written in vain lies in
        // the part the later writes or the equal ones fill).
        out[less] = position;
        out[greater - 1] = position;
        less += is_less;
        greater -= is_greater;
        if (!is_less && !is_greater) equal.push_back(position);
    }
    std::copy(equal.begin(), equal.end(), out + less);
}

// Partitions each last-axis row of array: in place, or (values given, an
// array of the same type and shape) into values, leaving the array as it is,
// or (indices given, intp of the same shape) writes the positions that would
// partition it. kth: int64, ascending, distinct, each in [0, row length).
bool partition_rows(nb::handle array_object, nb::handle kth_object, nb::handle indices_object,
                    nb::handle values_object) {
    const bool arg = !indices_object.is_none();
    const bool into = !values_object.is_none();
    if (arg && into) return false;
    Rows a, k;
    if (!take(array_object.ptr(), !arg && !into, a) || !take(kth_object.ptr(), false, k) ||
        PyArray_NDIM(k.array) != 1 || PyArray_DESCR(k.array)->type_num != (sizeof(long) == 8 ? NPY_LONG : NPY_LONGLONG))
        return false;
    std::int64_t* positions_data = nullptr;
    if (arg) {
        Rows indices;
        if (!take(indices_object.ptr(), true, indices) ||
            PyArray_DESCR(indices.array)->type_num != PyArray_DESCR(k.array)->type_num || indices.size != a.size)
            return false;
        positions_data = reinterpret_cast<std::int64_t*>(indices.data);
    }
    char* values_data = nullptr;
    if (into) {
        Rows values;
        if (!take(values_object.ptr(), true, values) ||
            PyArray_DESCR(values.array)->type_num != PyArray_DESCR(a.array)->type_num || values.size != a.size ||
            values.n != a.n)
            return false;
        values_data = values.data;
    }
    PyArrayObject* const array = a.array;
    const std::size_t n = a.n;
    const std::size_t size = a.size;
    const std::span<const std::int64_t> places(reinterpret_cast<const std::int64_t*>(k.data), k.size);
    for (std::size_t i = 0; i < places.size(); ++i)
        if (places[i] < 0 || static_cast<std::size_t>(places[i]) >= n || (i > 0 && places[i] <= places[i - 1]))
            return false;
    if (size == 0 || places.empty())
        return with_type(PyArray_DESCR(array)->type_num, [&]<class T>(std::type_identity<T>) {
            if (into) std::copy_n(reinterpret_cast<const T*>(a.data), size, reinterpret_cast<T*>(values_data));
        });
    const std::size_t rows = size / n;
    return with_type(PyArray_DESCR(array)->type_num, [&]<class T>(std::type_identity<T>) {
        T* const data = static_cast<T*>(PyArray_DATA(array));
        std::int64_t* const positions = positions_data;
        T* const targets = reinterpret_cast<T*>(values_data);
        const auto work = [&] {
            for (std::size_t r = 0; r < rows; ++r) {
                T* const row = data + r * n;
                const bool one = places.size() == 1 && n >= kBoundsMinSize;
                const auto k = static_cast<std::size_t>(places[0]);
                if (positions == nullptr) {
                    T* const out = targets != nullptr ? targets + r * n : row;
                    if (targets != nullptr) {
                        if (one && values_by_pass<T>() && select_between<false>(row, n, k, out)) continue;
                        std::copy(row, row + n, out);
                    }
                    select_values(out, n, places);
                    continue;
                }
                std::int64_t* const out = positions + r * n;
                if (places.size() == 1) {
                    if (!one || !select_between<true>(row, n, k, out)) select_positions(row, n, k, out);
                    continue;
                }
                // Compared in a copy, whose order holds still under the selection.
                const std::vector<T> copy(row, row + n);
                const T* const values = copy.data();
                std::iota(out, out + n, std::int64_t{0});
                select(out, n, places,
                       [values](std::int64_t a, std::int64_t b) { return nan_last_less(values[a], values[b]); });
            }
        };
        numpy::run_released(size, work);
    });
}

}  // namespace

void register_partition(nb::module_& m) {
    m.def("partition_rows", &partition_rows, nb::arg("array"), nb::arg("kth"), nb::arg("indices").none(),
          nb::arg("values").none() = nb::none(),
          "Partitions each last-axis row of array at the places kth (int64, ascending, distinct): in place, into "
          "values, or as the positions that partition it into indices; False if not taken.");
}

}  // namespace tembric::ndarray
