"""tembric.numpy against NumPy itself: sort, sort_inplace and argsort give what
NumPy's stable sort gives, bit for bit and index for index, and searchsorted
what numpy.searchsorted gives, for every dtype the library runs, in every
layout and along every axis, with the special values (NaN of both signs and
with payloads, NaT, signed zeros, infinities, repeats) that tell orders apart."""

import ast
import inspect
import json
import sys
import threading
import time
from pathlib import Path

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import tembric.numpy as tnp
from tembric.cli import main

# The signatures and options follow NumPy releases that sort with descending=;
# older NumPy (the one that Python 3.10 installs) has neither the keyword nor
# the same signatures to compare with.
needs_descending = pytest.mark.skipif(
    "descending" not in inspect.signature(np.sort).parameters,
    reason="this NumPy has no descending= keyword")

OWN_DTYPES = ["bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64",
              "float16", "float32", "float64", "complex64", "complex128",
              "datetime64[ns]", "timedelta64[s]"]
FAST = settings(max_examples=60, deadline=None)
NAT = np.iinfo(np.int64).min


def special_bits(dtype):
    """Bit patterns of the values that tell NumPy's float order from others:
    signed zeros, infinities, NaNs of both signs and with payloads."""
    size = dtype.itemsize * 8
    sign = 1 << (size - 1)
    exponent_bits = {16: 5, 32: 8, 64: 11}[size]
    mantissa = size - 1 - exponent_bits
    inf = ((1 << exponent_bits) - 1) << mantissa
    quiet = inf | (1 << (mantissa - 1))
    one = np.array(1, dtype).view(f"u{dtype.itemsize}").item()
    return [0, sign, inf, inf | sign, quiet, quiet | sign, quiet | 1, inf | 3 | sign, one, one | sign, 1, sign | 1]


def values(dtype, draw, n):
    """n values of dtype: for floats random bits mixed with the special
    patterns, for integers a narrow range (repeats) mixed with the extremes,
    for datetimes that too plus NaT."""
    dtype = np.dtype(dtype)
    if dtype.kind == "c":
        part = np.dtype(f"f{dtype.itemsize // 2}")
        return (values(part, draw, 2 * n).view(dtype))
    if dtype.kind == "f":
        bits = f"u{dtype.itemsize}"
        pool = st.one_of(st.sampled_from(special_bits(dtype)), st.integers(0, 2 ** (8 * dtype.itemsize) - 1))
        return np.array(draw(st.lists(pool, min_size=n, max_size=n)), dtype=bits).view(dtype)
    if dtype.kind == "b":
        return np.array(draw(st.lists(st.booleans(), min_size=n, max_size=n)), dtype=dtype)
    if dtype.kind in "mM":
        pool = st.one_of(st.sampled_from([NAT, NAT + 1, 2 ** 63 - 1, 0, -1]), st.integers(-5, 5))
        return np.array(draw(st.lists(pool, min_size=n, max_size=n)), dtype=np.int64).view(dtype)
    info = np.iinfo(dtype)
    pool = st.one_of(st.sampled_from([info.min, info.max, 0]), st.integers(max(info.min, -4), min(info.max, 4)),
                     st.integers(info.min, info.max))
    return np.array(draw(st.lists(pool, min_size=n, max_size=n)), dtype=dtype)


LAYOUTS = ["C", "F", "strided", "negative", "byteswapped", "readonly"]


def laid_out(a, layout):
    """The same values as a in another memory layout."""
    if layout == "F":
        return np.asfortranarray(a)
    if layout == "strided":
        wide = np.repeat(a, 2, axis=-1) if a.ndim else a
        return wide[..., ::2] if a.ndim else wide
    if layout == "negative":
        return np.flip(a.copy(), axis=-1)[..., ::-1] if a.ndim else a
    if layout == "byteswapped":
        return a.astype(a.dtype.newbyteorder())
    if layout == "readonly":
        b = a.copy()
        b.flags.writeable = False
        return b
    return a


@st.composite
def cases(draw):
    dtype = np.dtype(draw(st.sampled_from(OWN_DTYPES)))
    shape = tuple(draw(st.lists(st.integers(0, 7), min_size=1, max_size=3)))
    if len(shape) == 1:
        shape = (draw(st.integers(0, 300)),)
    a = values(dtype, draw, int(np.prod(shape))).reshape(shape)
    layout = draw(st.sampled_from(LAYOUTS))
    axis = draw(st.sampled_from([None] + list(range(-len(shape), len(shape)))))
    return laid_out(a, layout), axis


def same_bits(got, want):
    assert got.dtype == want.dtype and got.shape == want.shape
    assert np.ascontiguousarray(got).tobytes() == np.ascontiguousarray(want).tobytes()


@FAST
@given(case=cases())
def test_sort_and_argsort_equal_numpy_stable(case):
    a, axis = case
    before = a.tobytes()
    same_bits(tnp.sort(a, axis), np.sort(a, axis, kind="stable"))
    got = tnp.argsort(a, axis)
    want = np.argsort(a, axis, kind="stable")
    assert got.dtype == want.dtype and np.array_equal(got, want)
    assert a.tobytes() == before  # the copying functions leave the input alone


@FAST
@given(case=cases())
def test_sort_inplace_equals_ndarray_sort(case):
    a, axis = case
    if axis is None or not a.flags.writeable:
        return
    want = np.sort(a, axis, kind="stable")
    tnp.sort_inplace(a, axis)
    same_bits(a, want)


@FAST
@given(data=st.data(), dtype=st.sampled_from(OWN_DTYPES), side=st.sampled_from(["left", "right"]))
def test_searchsorted_equals_numpy(data, dtype, side):
    a = np.sort(values(dtype, data.draw, data.draw(st.integers(0, 200))), kind="stable")
    v = values(dtype, data.draw, data.draw(st.integers(0, 50)))
    v = np.concatenate([v, a[::7]])
    got = tnp.searchsorted(a, v, side)
    want = np.searchsorted(a, v, side)
    assert got.dtype == want.dtype and np.array_equal(got, want)
    if v.size:
        assert tnp.searchsorted(a, v[0], side) == np.searchsorted(a, v[0], side)
        assert type(tnp.searchsorted(a, v[0], side)) is type(np.searchsorted(a, v[0], side))


def float_specials(dtype, n, rng):
    """n random values of dtype, a tenth of them NaNs, zeros and infinities."""
    dtype = np.dtype(dtype)
    if dtype.kind == "c":
        part = np.dtype(f"f{dtype.itemsize // 2}")
        return float_specials(part, 2 * n, rng).view(dtype)
    a = rng.standard_normal(n).astype(dtype)
    pool = np.array(special_bits(dtype), dtype=f"u{dtype.itemsize}").view(dtype)
    where = rng.random(n) < 0.1
    a[where] = rng.choice(pool, where.sum())
    return a


# Long rows take other paths than hypothesis's short ones: radix passes,
# counting tables, index packing, threads (200000 elements and more), 64-bit
# keys too wide to pack with their positions.
@pytest.mark.parametrize("dtype,n", [
    ("float64", 300_000), ("float32", 5_000), ("float16", 100_000), ("complex128", 3_000), ("complex64", 3_000),
    ("int16", 70_000), ("uint16", 3_000), ("uint16", 530_000), ("int8", 5_000), ("bool", 5_000),
    ("int64", 300_000), ("uint64", 5_000), ("int32", 250_000), ("datetime64[ms]", 300_000),
])
def test_long_rows(dtype, n):
    rng = np.random.default_rng(n)
    dt = np.dtype(dtype)
    if dt.kind in "fc":
        a = float_specials(dt, n, rng)
    elif dt.kind == "b":
        a = rng.random(n) < 0.5
    elif dt.kind == "M":
        a = rng.integers(-10**6, 10**6, n).astype(np.int64)
        a[rng.random(n) < 0.05] = NAT
        a = a.view(dt)
    else:
        info = np.iinfo(dt)
        a = rng.integers(info.min, info.max, n, dtype=dt, endpoint=True)
        a[: n // 3] = a[n // 2]  # repeats, for stability
        rng.shuffle(a)
    same_bits(tnp.sort(a), np.sort(a, kind="stable"))
    assert np.array_equal(tnp.argsort(a), np.argsort(a, kind="stable"))
    # Many rows along either axis, shared out over threads.
    rows = a[: n - n % 100].reshape(100, -1)
    for axis in (0, 1):
        same_bits(tnp.sort(rows, axis), np.sort(rows, axis, kind="stable"))
        assert np.array_equal(tnp.argsort(rows, axis), np.argsort(rows, axis, kind="stable"))
    b = a.copy()
    tnp.sort_inplace(b)
    same_bits(b, np.sort(a, kind="stable"))
    s = np.sort(a, kind="stable")
    for side in ("left", "right"):
        assert np.array_equal(tnp.searchsorted(s, a, side), np.searchsorted(s, a, side))


@pytest.mark.parametrize("dtype", ["float32", "float64"])
@pytest.mark.parametrize("n", [2, 17, 1000, 300_000])
def test_float_rows_in_order_or_reversed(dtype, n):
    """Float rows whose order is unique are checked for being sorted or
    reversed already: non-increasing runs of repeats, and -0.0 without +0.0,
    must come out as NumPy's stable sort leaves them."""
    rng = np.random.default_rng(n)
    v = np.sort(rng.standard_normal(n).astype(dtype))
    repeats = np.sort(np.round(v * 2))  # runs of equal values, -0.0 among them
    repeats[repeats == 0] = -0.0
    nearly = v.copy()
    nearly[[0, -1]] = nearly[[-1, 0]]
    for a in (v, v[::-1], repeats, repeats[::-1], nearly, np.full(n, -0.0, dtype)):
        for got in (tnp.sort(a), tnp.sort(a[None, :], axis=-1)[0]):
            same_bits(got, np.sort(a, kind="stable"))
        b = np.ascontiguousarray(a)
        tnp.sort_inplace(b)
        same_bits(b, np.sort(a, kind="stable"))


def ordered_shapes(dtype, n, rng):
    """Rows in order and in reverse order with runs of ties (zeros of both
    signs and NaNs among them for floats), rows one pair away from either,
    all-equal rows, two keys (a third one last), and few distinct keys, wide
    ones among them, up to one in twenty elements (ranked, the table grown
    several times on long rows)."""
    dt = np.dtype(dtype)
    if dt.kind == "f":
        distinct = np.array([-np.inf, -1.5, -0.0, 0.0, 2.0, np.inf, np.nan, -np.nan], dt)
        wide = np.array([-1e300 if dt.itemsize == 8 else -1e30, 3.0, 1e300 if dt.itemsize == 8 else 1e30], dt)
    else:
        info = np.iinfo(dt)
        distinct = np.array([info.min, -1 if info.min else 1, 7, info.max], dt)
        wide = np.array([info.min, info.min + 1, info.max], dt)
    ties = np.sort(rng.choice(distinct, n), kind="stable")
    increasing = np.sort(rng.choice(np.arange(1000, dtype=dt), n))
    one_off = increasing.copy()
    one_off[[n // 3, n // 3 + 1]] = one_off[[n // 3 + 1, n // 3]]
    two = rng.choice(distinct[:2], n)
    third_last = two.copy()
    third_last[-1] = distinct[2]
    k = n // 20 + 2
    many = rng.random(k).astype(dt) if dt.kind == "f" else rng.integers(info.min, info.max, k, dtype=dt)
    yield from (ties, ties[::-1], increasing, increasing[::-1], np.unique(increasing)[::-1], one_off,
                one_off[::-1], np.full(n, distinct[1]), rng.choice(wide, n), two, two[::-1], third_last,
                rng.choice(distinct, n), rng.choice(np.arange(64, dtype=dt), n),
                rng.choice(np.arange(65, dtype=dt), n), rng.choice(many, n))


@pytest.mark.parametrize("dtype", ["float32", "float64", "int32", "int64", "uint64"])
@pytest.mark.parametrize("n", [2, 100, 1000, 300_000])
def test_argsort_of_ordered_and_tied_rows(dtype, n):
    """argsort reads the order of its input first: rows in order or in
    reverse order, and runs of one repeated key, come out as NumPy's stable
    argsort gives them."""
    rng = np.random.default_rng(n)
    for a in ordered_shapes(dtype, n, rng):
        b = np.ascontiguousarray(a)
        assert np.array_equal(tnp.argsort(b), np.argsort(b, kind="stable"))
        assert np.array_equal(tnp.argsort(b[None, :], axis=-1)[0], np.argsort(b, kind="stable"))


@pytest.mark.parametrize("keys", [2**16, 2**16 + 1])
def test_argsort_of_as_many_keys_as_a_rank_holds(keys):
    """Long rows with as many distinct keys as 16-bit ranks number, and one
    more (sorted otherwise)."""
    rng = np.random.default_rng(keys)
    a = rng.permutation(np.resize(rng.integers(-2**62, 2**62, keys), 17 * keys))
    assert np.array_equal(tnp.argsort(a), np.argsort(a, kind="stable"))


@pytest.mark.parametrize("a", [
    np.array([3.0, 1.0], dtype=np.longdouble),
    np.array(["pear", "fig", "apple"]),
    np.array([b"b", b"a"]),
    np.array([3, "a", 1.5], dtype=object)[[0, 2]],
    np.array([(2, 1.0), (1, 2.0), (1, 1.0)], dtype=[("x", "i4"), ("y", "f8")]),
], ids=["longdouble", "str", "bytes", "object", "structured"])
def test_other_dtypes_go_to_numpy(a):
    assert np.array_equal(tnp.sort(a), np.sort(a, kind="stable"))
    assert np.array_equal(tnp.argsort(a), np.argsort(a, kind="stable"))
    b = a.copy()
    tnp.sort_inplace(b)
    assert np.array_equal(b, np.sort(a, kind="stable"))


@needs_descending
def test_options_numpy_answers():
    a = np.array([(2, 1.0), (1, 2.0), (1, 1.0)], dtype=[("x", "i4"), ("y", "f8")])
    assert np.array_equal(tnp.sort(a, order="y"), np.sort(a, order="y", kind="stable"))
    b = np.array([3, 1, 2, 1])
    assert np.array_equal(tnp.sort(b, descending=True), np.sort(b, descending=True))
    assert np.array_equal(tnp.sort(b, stable=True), np.sort(b, stable=True))
    assert np.array_equal(tnp.sort([3, 1, 2]), [1, 2, 3])  # sequences are converted, as by NumPy
    assert np.array_equal(tnp.argsort((3.0, 1.0)), [1, 0])
    class Sub(np.ndarray):
        pass
    sub = np.array([3, 1, 2]).view(Sub)
    assert type(tnp.sort(sub)) is Sub and np.array_equal(tnp.sort(sub), [1, 2, 3])
    s = np.array([1, 3, 5])
    assert np.array_equal(tnp.searchsorted(s, [2, 5], sorter=np.arange(3)), [1, 2])
    assert tnp.searchsorted(s, 2.5) == 1  # a query of another dtype, converted by NumPy


def test_zero_dimensional_and_empty():
    z = np.array(2.5)
    assert np.array_equal(tnp.sort(z, axis=None), np.sort(z, axis=None))
    assert np.array_equal(tnp.argsort(z), np.argsort(z))
    with pytest.raises(np.exceptions.AxisError):
        tnp.sort(z)
    for shape in [(0,), (3, 0), (0, 4)]:
        e = np.zeros(shape, np.float32)
        for axis in (-1, 0, None):
            same_bits(tnp.sort(e, axis), np.sort(e, axis))
            assert np.array_equal(tnp.argsort(e, axis), np.argsort(e, axis))


ERROR_CALLS = [
    ("sort", {"axis": 2}), ("argsort", {"axis": -3}), ("sort", {"axis": 1.0}), ("argsort", {"axis": "0"}),
    ("sort", {"kind": "bogus"}), ("argsort", {"kind": "stable", "stable": True}),
    ("sort", {"axis": np.array([0, 1])}), ("sort_inplace", {"kind": 5}), ("argsort", {"kind": "x", "order": "y"}),
]


@pytest.mark.parametrize("name,keywords", ERROR_CALLS)
def test_errors_are_numpys_and_leave_the_input(name, keywords):
    a = np.array([[3.0, np.nan, -0.0], [0.0, 1.0, -1.0]])
    before = a.tobytes()
    want_call = (lambda b, **k: b.sort(**k)) if name == "sort_inplace" else getattr(np, name)
    with pytest.raises(Exception) as want:
        want_call(a.copy(), **keywords)
    with pytest.raises(want.type) as got:
        getattr(tnp, name)(a, **keywords)
    assert str(got.value) == str(want.value)
    assert a.tobytes() == before


def test_sort_inplace_errors():
    a = np.array([[3, 1], [2, 0]])
    with pytest.raises(np.exceptions.AxisError):
        tnp.sort_inplace(a, axis=2)
    with pytest.raises(TypeError):
        tnp.sort_inplace([3, 1, 2])
    ro = np.array([[3, 1, 2]])
    ro.flags.writeable = False
    for axis in (-1, 0):
        with pytest.raises(ValueError):
            tnp.sort_inplace(ro, axis)
    assert ro.tolist() == [[3, 1, 2]] and a.tolist() == [[3, 1], [2, 0]]
    with pytest.raises(ValueError):
        tnp.searchsorted(a[0], 1, side="middle")


@pytest.mark.parametrize("dtype", ["float64", "float16", "int16", "int64", "complex128", "datetime64[us]"])
def test_calls_survive_a_writer_thread(dtype):
    """Another thread rewrites the array while the lock is released: every
    call ends, reads and writes nothing but its memory (checked by the
    sanitizer build), and the index sort still returns a permutation."""
    n = 300_000
    rng = np.random.default_rng(1)
    dt = np.dtype(dtype)
    small = (float_specials(dt, n, rng) if dt.kind in "fc"
             else rng.integers(-1000, 1000, n).astype(np.int64).view(dt) if dt.kind == "M"
             else rng.integers(-1000, 1000, n).astype(dt))
    other = small[::-1].copy()
    a = small.copy()
    deadline = time.monotonic() + 0.25
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-4)

    def write():
        while time.monotonic() < deadline:
            np.copyto(a, other)
            np.copyto(a, small)

    writer = threading.Thread(target=write)
    writer.start()
    try:
        while True:
            positions = tnp.argsort(a)
            assert np.array_equal(np.sort(positions), np.arange(n))
            found = tnp.searchsorted(a, small[:1000])
            assert found.min() >= 0 and found.max() <= n
            if dt.kind != "M":
                assert 0 <= tnp.searchsorted(a, 1) <= n and 0 <= tnp.searchsorted(a, 0.5) <= n
            assert np.array_equal(np.sort(tnp.argpartition(a, n // 2)), np.arange(n))
            assert tnp.partition(a, [5, n // 2]).shape == (n,) and tnp.partition(a, n // 3).shape == (n,)
            assert np.array_equal(np.sort(tnp.lexsort((a, a))), np.arange(n))
            tnp.unique(a, return_inverse=True)
            tnp.sort_inplace(a)
            if time.monotonic() >= deadline:
                break
    finally:
        writer.join()
        sys.setswitchinterval(interval)
    assert a.shape == (n,)


@pytest.mark.parametrize("name,numpy_function", [
    ("sort", np.sort), ("argsort", np.argsort), ("searchsorted", np.searchsorted), ("sort_inplace", np.sort)])
@needs_descending
def test_signatures_are_numpys(name, numpy_function):
    ours = inspect.signature(getattr(tnp, name)).parameters
    theirs = inspect.signature(numpy_function).parameters
    assert [(p.name, p.kind) for p in ours.values()] == [(p.name, p.kind) for p in theirs.values()]
    # The stub declares the same parameters.
    stub = ast.parse((Path(tnp.__file__).with_suffix(".pyi")).read_text())
    declared = [f for f in stub.body if isinstance(f, ast.FunctionDef) and f.name == name]
    assert declared
    for f in declared:
        names = [a.arg for a in f.args.args] + [a.arg for a in f.args.kwonlyargs]
        assert names == list(ours)


def test_bench_numpy_api_times_checked_calls(tmp_path):
    assert main(["bench", "--numpy-api", "sort,argsort-stable,searchsorted", "--kinds", "float16,complex128",
                 "--sizes", "16,300", "--repeat", "1", "--out", str(tmp_path)]) == 0
    rows = json.loads((tmp_path / "numpy-api.json").read_text())["results"]
    assert len(rows) == 2 * 2 * 3 and all(r["ratio"] > 0 and "error" not in r for r in rows)
    with pytest.raises(SystemExit):
        main(["bench", "--numpy-api", "sortt"])


def test_bench_numpy_api_records_the_machine_and_compares(tmp_path, capsys):
    from tembric.bench import front
    args = ["bench", "--numpy-api", "sort", "--kinds", "int16", "--quick", "--repeat", "1"]
    assert main([*args, "--out", str(tmp_path / "a")]) == 0
    saved = json.loads((tmp_path / "a" / "numpy-api.json").read_text())
    assert saved["machine"]["simd"] and saved["machine"]["cpu"]
    assert [r["n"] for r in saved["results"]] == list(front.QUICK_SIZES)
    assert "Machine: " in capsys.readouterr().out
    for row in saved["results"]:
        row["ratio"] = 1e-9  # every ratio of the next run is worse
    (tmp_path / "a" / "numpy-api.json").write_text(json.dumps(saved))
    assert main([*args, "--out", str(tmp_path / "b"), "--compare", str(tmp_path / "a" / "numpy-api.json")]) == 3
    comparison = json.loads((tmp_path / "b" / "numpy-api.json").read_text())["comparison"]
    assert len(comparison["worse"]) == len(front.QUICK_SIZES)
    assert main([*args, "--out", str(tmp_path / "c"), "--compare", str(tmp_path / "missing.json")]) == 2


def tied_values(n=3000):
    """Values with many ties that only a stable sort keeps in input order:
    zeros of both signs and repeats (NumPy's introsort reorders them)."""
    rng = np.random.default_rng(7)
    return np.array([-0.0, 0.0, 1.0, -1.0])[rng.integers(0, 4, n)]


def memmap_of(values, tmp_path):
    m = np.memmap(tmp_path / "data", dtype=values.dtype, mode="w+", shape=values.shape)
    m[:] = values
    return m


# Inputs and options that the library hands to NumPy; each must still give
# NumPy's stable result.
HANDED_TO_NUMPY = [
    ("memmap", lambda p: memmap_of(tied_values(), p), {}),
    ("masked", lambda p: np.ma.array(tied_values(), mask=tied_values() == 1.0), {}),
    ("longdouble", lambda p: tied_values().astype(np.longdouble), {}),
    ("object", lambda p: np.array([[0, 0.0, False, -0.0][i] for i in np.arange(3000) % 4], dtype=object), {}),
    ("str", lambda p: tied_values().astype(str), {}),
    ("order", lambda p: np.rec.fromarrays([tied_values(), tied_values()[::-1]], names="x,y"), {"order": "x"}),
] + [(f"kind={kind}", lambda p: tied_values(), {"kind": kind})
     for kind in ["quick", "q", "Q", "heap", "h", "merge", "m", "Stable", "quicksortx", b"heap"]]


@pytest.mark.parametrize("make,keywords", [case[1:] for case in HANDED_TO_NUMPY],
                         ids=[case[0] for case in HANDED_TO_NUMPY])
def test_every_path_gives_the_stable_result(make, keywords, tmp_path):
    a = make(tmp_path)
    stable = dict(keywords, kind="stable")
    want_order = np.argsort(a, **stable)
    assert np.array_equal(tnp.argsort(a, **keywords), want_order)
    want = np.asarray(a)[want_order] if a.dtype != object else None
    got = tnp.sort(a, **keywords)
    b = a.copy()
    tnp.sort_inplace(b, **keywords)
    for result in (got, b):
        if a.dtype == object:  # the same objects, in the stable order
            assert [id(x) for x in result] == [id(a[i]) for i in want_order]
        elif a.dtype == np.longdouble:  # its padding bytes are undefined: values and signs
            assert np.array_equal(result, want) and np.array_equal(np.signbit(result), np.signbit(want))
        else:
            assert np.asarray(result).tobytes() == want.tobytes()


@needs_descending
@pytest.mark.parametrize("keywords", [{"descending": True}, {"descending": False}, {"stable": False},
                                      {"stable": False, "descending": True}])
def test_stable_and_descending_keywords_give_the_stable_result(keywords):
    a = np.append(tied_values(), [np.nan, -np.nan])
    want = dict(keywords, stable=True)
    assert np.array_equal(tnp.argsort(a, **keywords), np.argsort(a, **want))
    assert tnp.sort(a, **keywords).tobytes() == np.sort(a, **want).tobytes()
    b = a.copy()
    tnp.sort_inplace(b, **keywords)
    assert b.tobytes() == np.sort(a, **want).tobytes()


@pytest.mark.parametrize("shape,strides,axis", [((6, 4), (8, 8), -1), ((5, 4), (16, 8), -1),
                                                ((4, 6), (8, 8), 0), ((3, 2, 3), (8, 16, 8), 1)])
def test_sort_inplace_on_rows_that_share_memory(shape, strides, axis):
    """Rows of an as_strided view overlap: NumPy sorts them one after another,
    each row seeing what the previous ones wrote."""
    base = np.random.default_rng(3).integers(-50, 50, 64)
    want = base.copy()
    np.lib.stride_tricks.as_strided(want, shape, strides).sort(axis, kind="stable")
    view = np.lib.stride_tricks.as_strided(base, shape, strides)
    tnp.sort_inplace(view, axis)
    assert base.tolist() == want.tolist()


def test_searchsorted_with_a_zero_dimensional_query_gives_a_scalar():
    a = np.array([1.0, 2.0, 3.0])
    for v in (np.array(2.5), np.array(2.0), np.float64(2.0)):
        got, want = tnp.searchsorted(a, v, side="right"), np.searchsorted(a, v, side="right")
        assert type(got) is type(want) and got == want
