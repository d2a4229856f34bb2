"""sort_numpy_f16, sort_numpy_bool, sort_numpy_c64, sort_numpy_c128: the order
of their keys on every size path, bit for bit, and the arguments they refuse."""

import numpy as np
import pytest

import _tembric_impl as impl
from tembric.keys import half_keys, morton_keys

ALIGNMENT_MESSAGE = (
    "Input array memory buffer is not aligned to alignof(uint16_t). "
    "Use np.require(arr, requirements=['A']) in Python."
)
# Around the switches: general sort below 256, half radix below 65536.
PATH_LENGTHS = [0, 1, 255, 256, 65535, 65536, 200001]


# ---------------------------------------------------------------------------
# Reference order: a stable sort by the library's keys (tembric.keys)


def by_key(values, keys):
    return values[np.argsort(keys, kind="stable")]


def same_bits(a, b):
    return a.dtype == b.dtype and a.tobytes() == b.tobytes()


F16_SPECIALS = np.array([np.nan, -np.nan, np.inf, -np.inf, 0.0, -0.0, 1.0, -1.0, 6e-8, -6e-8],
                        dtype=np.float16).view(np.uint16)


def half_sample(n, seed):
    rng = np.random.default_rng(seed)
    bits = rng.integers(0, 1 << 16, n, dtype=np.uint16)
    k = min(n, F16_SPECIALS.size)
    bits[rng.choice(n, k, replace=False)] = F16_SPECIALS[:k]
    return bits


# ---------------------------------------------------------------------------
# Signatures


def test_signatures():
    assert impl.sort_numpy_f16.__doc__ == "sort_numpy_f16(array: ndarray[dtype=uint16, shape=(*), order='C']) -> None"
    assert impl.sort_numpy_bool.__doc__ == "sort_numpy_bool(array: ndarray[dtype=uint8, shape=(*), order='C']) -> None"
    for name, dtype in [("sort_numpy_c64", "complex64"), ("sort_numpy_c128", "complex128")]:
        doc = getattr(impl, name).__doc__
        assert doc == f"{name}(arg: ndarray[dtype={dtype}, shape=(*), order='C'], /) -> None"


def test_complex_parameter_is_positional_only_and_half_parameter_is_named():
    a = np.array([2, 1], dtype=np.complex64)
    for keyword in ("arg", "array"):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            impl.sort_numpy_c64(**{keyword: a})
    assert a.tolist() == [2, 1]
    h = np.array([2.0, 1.0], dtype=np.float16).view(np.uint16)
    assert impl.sort_numpy_f16(array=h) is None
    assert h.view(np.float16).tolist() == [1.0, 2.0]


# ---------------------------------------------------------------------------
# Half precision


def test_half_sort_places_nans_zeros_and_infinities():
    a = np.array([np.nan, -np.inf, 1.0, -0.0, 0.0, -np.nan], dtype=np.float16)
    bits = a.view(np.uint16)
    assert impl.sort_numpy_f16(bits) is None
    out = bits.view(np.float16)
    assert np.isnan(out[0]) and np.signbit(out[0])
    assert out[1] == -np.inf
    assert out[2] == 0 and np.signbit(out[2])
    assert out[3] == 0 and not np.signbit(out[3])
    assert out[4] == 1.0
    assert np.isnan(out[5]) and not np.signbit(out[5])


@pytest.mark.parametrize("n", PATH_LENGTHS)
def test_half_sort_follows_the_key_on_every_path(n):
    data = half_sample(n, seed=n)
    a = data.copy()
    impl.sort_numpy_f16(a)
    assert same_bits(a, by_key(data, half_keys(data)))


@pytest.mark.parametrize("n", [255, 256, 65535, 65536])
def test_half_sort_agrees_with_numpy_on_nonzero_finite_values(n):
    # Without NaNs and zeros NumPy's float16 order is the key order.
    rng = np.random.default_rng(n)
    values = (rng.standard_normal(n) * 100).astype(np.float16)
    values[values == 0] = 1.0
    a = values.view(np.uint16).copy()
    impl.sort_numpy_f16(a)
    assert same_bits(a.view(np.float16), np.sort(values))


@pytest.mark.parametrize("n", [0, 3])
def test_half_sort_refuses_an_odd_address(n):
    buf = np.arange(9, dtype=np.uint8)
    view = buf[1:].view(np.uint16)[:n]
    assert view.__array_interface__["data"][0] % 2 == 1 and view.flags.writeable
    with pytest.raises(ValueError) as info:
        impl.sort_numpy_f16(view)
    assert str(info.value) == ALIGNMENT_MESSAGE
    assert buf.tolist() == list(range(9))


# ---------------------------------------------------------------------------
# Booleans


def test_bool_sort_writes_zeros_then_ones():
    a = np.array([3, 0, 7, 0, 255], dtype=np.uint8)
    assert impl.sort_numpy_bool(a) is None
    assert a.tolist() == [0, 0, 1, 1, 1]


@pytest.mark.parametrize("n", [0, 1, 1000, (1 << 20) + 5])
def test_bool_sort_counts_every_zero(n):
    rng = np.random.default_rng(n)
    data = rng.integers(0, 4, n, dtype=np.uint8) * rng.integers(0, 256, n, dtype=np.uint8)
    a = data.copy()
    impl.sort_numpy_bool(a)
    zeros = n - np.count_nonzero(data)
    assert a.tolist() == [0] * zeros + [1] * (n - zeros)


# ---------------------------------------------------------------------------
# Complex


@pytest.mark.parametrize(
    "values, expected",
    [
        ([1 + 1j, -1 + 1j, 1 - 1j, -1 - 1j], [-1 - 1j, 1 - 1j, -1 + 1j, 1 + 1j]),
        ([2, 1, 3], [1, 2, 3]),
        ([2j, 1j], [1j, 2j]),
        ([2 + 2j, 3, 1 + 1j, 1j, 1, 0, -1], [-1, 0, 1, 1j, 1 + 1j, 3, 2 + 2j]),
    ],
)
@pytest.mark.parametrize("function, dtype", [(impl.sort_numpy_c64, np.complex64),
                                             (impl.sort_numpy_c128, np.complex128)])
def test_complex_sort_is_z_order(function, dtype, values, expected):
    a = np.array(values, dtype=dtype)
    assert function(a) is None
    assert a.tolist() == expected


COMPLEX_SPECIALS = [complex(np.nan, 0), complex(-np.nan, 0), complex(0, -np.nan), complex(np.inf, -np.inf),
                    complex(-np.inf, 1), complex(-0.0, 0), complex(0, -0.0), 0j, 1 + 1j, -1 - 1j]


@pytest.mark.parametrize("n", [0, 1, 255, 256, 1000, 65536])
@pytest.mark.parametrize("function, dtype", [(impl.sort_numpy_c64, np.complex64),
                                             (impl.sort_numpy_c128, np.complex128)])
def test_complex_sort_follows_the_key_on_every_path(function, dtype, n):
    rng = np.random.default_rng(n)
    data = (rng.standard_normal(n) + 1j * rng.standard_normal(n)).astype(dtype)
    data[: n // 2] = np.round(data[: n // 2])  # repeated keys
    k = min(n, len(COMPLEX_SPECIALS))
    data[rng.choice(n, k, replace=False)] = np.array(COMPLEX_SPECIALS[:k], dtype=dtype)
    a = data.copy()
    function(a)
    assert same_bits(a, by_key(data, morton_keys(data)))


@pytest.mark.parametrize("n", [255, 256, 5000])
def test_complex128_ties_below_single_precision_keep_input_order(n):
    # Each real part rounds to 1.0, 2.0 or 3.0 in binary32, and grows with the
    # position: within a tie the input order is increasing order.
    i = np.arange(n)
    data = (1.0 + (n - i) % 3 + i * 2.0**-40 + 0.5j).astype(np.complex128)
    a = data.copy()
    impl.sort_numpy_c128(a)
    assert same_bits(a, by_key(data, morton_keys(data)))
    assert len(set(morton_keys(data).tolist())) == 3


@pytest.mark.parametrize("n, cluster", [(1000, 10), (1000, 900), (600001, 1000), (600001, 400000)])
def test_complex128_keys_that_differ_only_in_their_lowest_bits(n, cluster):
    # Among spread values, a cluster whose binary32 real parts differ only in
    # their three lowest bits, each widened with a tag below binary32
    # precision. At 1000 elements the small cluster is sorted within its run
    # of shared upper key bits and the large one makes the radix passes take
    # over; at 600001 the spread values (one imaginary part for all) share
    # upper bits often enough that the radix passes take over. Every path
    # follows the key and keeps ties in input order.
    rng = np.random.default_rng(n + cluster)
    data = (rng.standard_normal(n) * 1000 + 0.5j).astype(np.complex128)
    close = (np.uint32(0x4000_0000) + rng.integers(0, 8, cluster, dtype=np.uint32)).view(np.float32)
    where = rng.choice(n, cluster, replace=False)
    data.real[where] = close.astype(np.float64) * (1.0 + np.arange(cluster) * 2.0**-45)
    a = data.copy()
    impl.sort_numpy_c128(a)
    assert same_bits(a, by_key(data, morton_keys(data)))


# ---------------------------------------------------------------------------
# Refused arguments: no implicit conversion for any of the four


def read_only(a):
    a.flags.writeable = False
    return a


REFUSED = [
    ("sort_numpy_f16", np.array([2, 1], dtype=np.float16)),
    ("sort_numpy_f16", np.array([2, 1], dtype=np.int16)),
    ("sort_numpy_f16", np.arange(8, dtype=np.uint16)[::-2]),
    ("sort_numpy_f16", np.arange(6, dtype=np.uint16).reshape(2, 3)[:, ::-1]),
    ("sort_numpy_f16", read_only(np.array([2, 1], dtype=np.uint16))),
    ("sort_numpy_bool", np.array([True, False])),
    ("sort_numpy_bool", np.array([1, 0], dtype=np.int8)),
    ("sort_numpy_bool", read_only(np.array([1, 0], dtype=np.uint8))),
    ("sort_numpy_c64", np.array([2 + 0j, 1 + 0j], dtype=np.complex128)),
    ("sort_numpy_c64", np.array([2.0, 1.0])),
    ("sort_numpy_c64", np.arange(8, dtype=np.complex64)[::-2]),
    ("sort_numpy_c64", np.arange(6, dtype=np.complex64).reshape(2, 3)[::-1]),
    ("sort_numpy_c64", read_only(np.array([2, 1], dtype=np.complex64))),
    ("sort_numpy_c64", [2 + 0j, 1 + 0j]),
    ("sort_numpy_c128", np.array([2, 1], dtype=np.complex64)),
    ("sort_numpy_c128", np.array([2, 1], dtype=np.int64)),
    ("sort_numpy_c128", np.arange(8, dtype=np.complex128)[::-2]),
    ("sort_numpy_c128", read_only(np.array([2, 1], dtype=np.complex128))),
]


@pytest.mark.parametrize("name, bad", REFUSED, ids=[f"{n}-{i}" for i, (n, _) in enumerate(REFUSED)])
def test_refuses_arguments_it_would_have_to_convert(name, bad):
    before = np.array(bad, copy=True)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        getattr(impl, name)(bad)
    assert same_bits(np.asarray(bad), before)
