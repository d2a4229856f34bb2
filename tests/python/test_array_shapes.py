"""Arrays in the shapes data sets take, against NumPy: floats whose order is
not unique (NaNs with payloads at any share, zeros of both signs, rows in
order or reversed around them) through tembric.numpy.sort, bit for bit as
NumPy's stable sort leaves them; integers of a narrow range (counted rather
than compared) through both sort_numpy and tembric.numpy.sort."""

import numpy as np
import pytest

import tembric
import tembric.numpy as tnp


def same_bits(got, want):
    assert got.dtype == want.dtype and got.shape == want.shape
    assert got.tobytes() == want.tobytes()


def nan_bits(dtype, rng, k):
    """k NaNs of both signs with distinct payloads, as dtype."""
    u = np.dtype(f"u{np.dtype(dtype).itemsize}")
    bits = 8 * u.itemsize
    mantissa = {32: 23, 64: 52}[bits]
    exponent = ((1 << (bits - 1 - mantissa)) - 1) << mantissa
    payload = rng.integers(1, 1 << min(mantissa, 62), k, dtype=np.uint64) % (1 << mantissa)
    payload[payload == 0] = 1
    sign = rng.integers(0, 2, k, dtype=np.uint64) << np.uint64(bits - 1)
    return (np.uint64(exponent) | payload | sign).astype(u).view(dtype)


def float_rows(dtype, n, rng):
    """Rows whose order is not unique: NaN payloads and signed zeros can only
    come back in input order if every step keeps them apart."""
    x = rng.standard_normal(n).astype(dtype)
    for share in (1 / n, 0.01, 0.3, 0.9):
        v = x.copy()
        where = rng.random(n) < share
        where[rng.integers(n)] = True
        v[where] = nan_bits(dtype, rng, where.sum())
        yield f"{share:.2g} NaN", v
    both = x.copy()
    both[rng.integers(0, n, 4)] = [0.0, -0.0, -0.0, 0.0]
    yield "both zeros", both
    rounded = np.round(x * 0.3, 1)  # small negatives become -0.0
    rounded[rng.random(n) < 0.01] = np.nan
    yield "rounded with NaN", rounded
    one_sign = rounded.copy()
    one_sign[one_sign == 0] = -0.0  # one sign of zero only, with NaN
    yield "-0.0 only, with NaN", one_sign
    s = np.sort(rounded)  # NaNs last, zeros of both signs in a run
    yield "sorted, NaN last", s
    yield "reversed, NaN first", s[::-1].copy()
    nearly = s.copy()
    nearly[[1, n // 2]] = nearly[[n // 2, 1]]
    yield "nearly sorted, NaN last", nearly
    yield "all NaN", nan_bits(dtype, rng, n)


@pytest.mark.parametrize("dtype", ["float32", "float64"])
@pytest.mark.parametrize("n", [40, 1000, 100_000])
def test_float_rows_with_nan_or_both_zeros(dtype, n):
    rng = np.random.default_rng(n)
    for name, a in float_rows(dtype, n, rng):
        want = np.sort(a, kind="stable")
        same_bits(tnp.sort(a), want)
        rows = np.stack([a, a[::-1]])
        same_bits(tnp.sort(rows, axis=1), np.sort(rows, axis=1, kind="stable"))
        b = a.copy()
        tnp.sort_inplace(b)
        same_bits(b, want)


def narrow_rows(dtype, n, rng):
    """Integer rows whose values span few values, at the ends of the type and
    around the widths that decide whether they are counted; skewed rows, with
    and without a long tail."""
    info = np.iinfo(dtype)
    widths = (1, 2, 101, n // 8, n // 8 + 1, 1 << 14, (1 << 14) + 1)
    for width in widths:
        for lo in (info.min, (info.min + info.max) // 2 - width // 2, info.max - width + 1):
            v = (lo + rng.integers(0, width, n, dtype=np.uint64).astype(object)) if width > 1 else np.full(n, lo, object)
            yield f"{width} values from {lo}", np.array(v, dtype=dtype)
    # A band the sample sees, and a few elements it misses (the last one among
    # them) that stretch the span to the counting limit or one past it.
    limit = min(1 << 14, n // 8)
    for lo in (info.min, (info.min + info.max) // 2, info.max - 100):
        for reach in (limit - 1, limit):
            band = lo + rng.integers(0, 101, n).astype(object)
            band[[n // 3 + 1, n - 2, n - 1]] = lo + 100 - reach if lo == info.max - 100 else lo + reach
            yield f"band from {lo}, outliers at {reach}", np.array(band, dtype=dtype)
    skewed = np.minimum(rng.zipf(1.5, n), 50).astype(dtype)
    yield "skewed", skewed
    spread = skewed.copy()
    spread[rng.integers(n)] = info.max  # one outlier: too wide to count
    yield "skewed with an outlier", spread
    tail = np.minimum(rng.zipf(1.5, n), min(info.max, 2**40)).astype(dtype)
    yield "zipf with its long tail", tail
    for share in (0.05, 0.3):  # narrow rows with a wide tail: not counted
        wide = skewed.copy()
        where = rng.random(n) < share
        wide[where] = rng.integers(info.max // 2, info.max, where.sum(), dtype=dtype, endpoint=True)
        yield f"{share:.0%} wide", wide


@pytest.mark.parametrize("dtype", ["int32", "uint32", "int64", "uint64"])
@pytest.mark.parametrize("n", [16_383, 16_384, 200_000])
def test_narrow_integer_rows(dtype, n):
    rng = np.random.default_rng(n)
    for name, a in narrow_rows(dtype, n, rng):
        want = np.sort(a)
        got = a.copy()
        tembric.sort_numpy(got)
        assert np.array_equal(got, want), name
        assert np.array_equal(tnp.sort(a), want), name


def clustered_keys(dtype, n, rng):
    """Keys of a wide range in clusters (near both ends of int64, or of the
    floats), more than the few distinct keys that are counted: the packed
    words leave the clusters tied, and each is sorted again on its own."""
    dtype = np.dtype(dtype)
    near = rng.integers(0, max(n // 4, 70), n)
    if dtype.kind == "f":
        return np.where(rng.random(n) < 0.5, -1e300 - near * 1e284, 1e300 + near * 1e284)
    info = np.iinfo(dtype)
    near = near.astype(dtype)
    return np.where(rng.random(n) < 0.5, dtype.type(info.min) + near, dtype.type(info.max) - near)


@pytest.mark.parametrize("dtype", ["int64", "uint64", "float64"])
@pytest.mark.parametrize("n", [300, 5_000, 300_000])
def test_argsort_of_clustered_wide_keys(dtype, n):
    a = clustered_keys(dtype, n, np.random.default_rng(n))
    assert np.array_equal(tnp.argsort(a), np.argsort(a, kind="stable"))
    assert np.array_equal(tnp.argsort(a[::-1]), np.argsort(a[::-1], kind="stable"))
