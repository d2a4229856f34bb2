"""tembric.dask: sort, argsort and searchsorted of Dask arrays, on a local
cluster of two worker processes (one thread each, spilling early) and on
Dask's threaded scheduler, against NumPy's stable sort bit for bit."""

import logging
import os

import numpy as np
import pytest

dask = pytest.importorskip("dask")
da = pytest.importorskip("dask.array")
distributed = pytest.importorskip("distributed")

import tembric.dask as tda  # noqa: E402

# Managed data beyond a quarter of the workers' limit goes to disk; the limit
# never pauses or ends a worker (their interpreters alone are about as large).
SPILL_TARGET = 16 * 2**20
CLUSTER_CONFIG = {"distributed.worker.memory.target": 0.25, "distributed.worker.memory.spill": False,
                  "distributed.worker.memory.pause": False, "distributed.worker.memory.terminate": False}


@pytest.fixture(scope="module")
def client():
    if os.environ.get("TEMBRIC_SANITIZED") == "1":
        pytest.skip("the sanitized run checks the native code, which the threaded scheduler reaches; "
                    "worker processes would repeat it more slowly")
    with dask.config.set(CLUSTER_CONFIG):
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                           memory_limit=4 * SPILL_TARGET, dashboard_address=None,
                                           silence_logs=logging.ERROR)
    try:
        with distributed.Client(cluster) as c:
            yield c
    finally:
        cluster.close()


def on(scheduler_name, request):
    return "threads" if scheduler_name == "threads" else request.getfixturevalue("client")


@pytest.fixture(params=["threads", "cluster"])
def scheduler(request):
    return on(request.param, request)


# Every dtype on the threaded scheduler, one of each kind on the cluster (the
# same steps; the cluster adds the transfers between processes).
DTYPE_RUNS = [(char, "threads") for char in sorted(tda._OWN_TYPES)] + [(char, "cluster") for char in "?qdFM"]


def computed(arrays, scheduler):
    """The Dask arrays computed block by block, each block checked against the
    shape its chunks declare, and put together."""
    grids = [a.to_delayed() for a in arrays]
    flat = iter(dask.compute(*[b for g in grids for b in g.ravel()], scheduler=scheduler))
    results = []
    for a, grid in zip(arrays, grids):
        blocks = np.empty(grid.shape, object)
        for index in np.ndindex(grid.shape):
            blocks[index] = block = next(flat)
            declared = tuple(c[i] for c, i in zip(a.chunks, index))
            assert block.shape == declared and block.dtype == a.dtype, (block.shape, declared)
        results.append(np.block(blocks.tolist()) if a.ndim else blocks[()])
    return results


def same_bits(got, want):
    return got.dtype == want.dtype and got.shape == want.shape and got.tobytes() == want.tobytes()


def values(char, n, rng):
    """n values of dtype char, with duplicates, and for floats NaNs of both
    signs and with payloads, zeros of both signs and infinities."""
    dtype = np.dtype(char)
    if dtype.kind in "fc":
        real = np.dtype(dtype.char.lower()) if dtype.kind == "f" else np.empty(0, dtype).real.dtype
        nan = np.array([np.nan], real)
        payload = (nan.view(f"u{real.itemsize}") | 1).view(real)
        pool = np.concatenate([np.array([-0.0, 0.0, 1.0, -2.5, 3.0, np.inf, -np.inf], real), nan, -nan, payload])
        out = np.empty(n, dtype)
        out.real = rng.choice(pool, n)
        if dtype.kind == "c":
            out.imag = rng.choice(pool, n)
        return out
    if dtype.kind in "mM":
        out = rng.integers(-3, 4, n)
        out[rng.random(n) < 0.2] = np.iinfo(np.int64).min  # NaT
        return out.view(dtype)
    if dtype.kind == "b":
        return rng.integers(0, 2, n).astype(dtype)
    low = 0 if dtype.kind == "u" else -3
    return rng.integers(low, 4, n).astype(dtype)


# (label, shape, input chunks, axis, output chunks along the axis)
LAYOUTS = [
    ("one element per chunk", (7,), 1, -1, None),
    ("uneven with an empty chunk", (40,), ((7, 0, 20, 1, 12),), 0, None),
    ("one chunk", (9,), -1, -1, None),
    ("more output chunks than input", (30,), 10, -1, 4),
    ("fewer output chunks than input", (30,), 3, 0, (25, 5)),
    ("2-D along rows", (6, 9), (4, 2), 0, None),
    ("2-D along columns", (6, 9), (1, 2), 1, None),
    ("2-D flattened", (6, 9), (2, 9), None, None),
    ("empty", (0,), 1, -1, None),
    ("empty 2-D flattened", (3, 0), 1, None, None),
]


@pytest.mark.parametrize("char, scheduler_name", DTYPE_RUNS)
def test_every_dtype_and_layout_matches_numpys_stable_sort(char, scheduler_name, request):
    scheduler = on(scheduler_name, request)
    rng = np.random.default_rng(ord(char))
    inputs, outputs = [], []
    for label, shape, chunks, axis, out_chunks in LAYOUTS:
        a = values(char, int(np.prod(shape)), rng).reshape(shape)
        x = da.from_array(a, chunks=chunks)
        inputs.append((label, a, axis))
        outputs += [tda.sort(x, axis, chunks=out_chunks), tda.argsort(x, axis, chunks=out_chunks)]
    results = computed(outputs, scheduler)
    for (label, a, axis), got_sorted, got_indices in zip(inputs, results[::2], results[1::2]):
        assert same_bits(got_sorted, np.sort(a, axis, kind="stable")), label
        assert same_bits(got_indices, np.argsort(a, axis, kind="stable")), label


def skewed(n, rng):
    half = rng.standard_normal(n)
    half[rng.permutation(n)[: n // 2]] = 1.5
    many_nans = rng.standard_normal(n)
    many_nans[rng.random(n) < 0.9] = np.nan
    signed_zeros = rng.choice(np.array([0.0, -0.0]), n)
    return {"one value is half": half, "all equal": np.full(n, 7.0), "sorted": np.sort(half),
            "reversed": np.sort(half)[::-1].copy(), "90% NaN": many_nans, "zeros of both signs": signed_zeros}


@pytest.mark.parametrize("samples", ["default", "two per chunk"])
def test_skew_splits_ties_by_position_into_the_declared_chunks(samples, monkeypatch):
    # With two samples per chunk the splitters are far apart and the exact cut
    # comes from the elements between them.
    if samples == "two per chunk":
        monkeypatch.setattr(tda, "_MIN_SAMPLES", 1)
        monkeypatch.setattr(tda, "_MAX_SAMPLES_TOTAL", 2 * 8)
    rng = np.random.default_rng(5)
    cases = skewed(1600, rng)
    cases["int64, one value is half"] = (cases["one value is half"] * 4).astype(np.int64)
    outputs = []
    for a in cases.values():
        x = da.from_array(a, chunks=200)
        outputs += [tda.sort(x, chunks=(50, 700, 1, 849)), tda.argsort(x)]
    results = computed(outputs, "threads")
    for (label, a), got_sorted, got_indices in zip(cases.items(), results[::2], results[1::2]):
        assert same_bits(got_sorted, np.sort(a, kind="stable")), label
        assert np.array_equal(got_indices, np.argsort(a, kind="stable")), label


@pytest.mark.parametrize("axis", [0, 1, None])
def test_lines_longer_than_a_block_are_sorted_across_chunks_one_by_one(axis, monkeypatch):
    monkeypatch.setattr(tda, "_SMALL_BLOCK_BYTES", 0)
    a = values("d", 7 * 11, np.random.default_rng(3)).reshape(7, 11)
    x = da.from_array(a, chunks=(2, 3))
    got_sorted, got_indices = computed([tda.sort(x, axis), tda.argsort(x, axis)], "threads")
    assert same_bits(got_sorted, np.sort(a, axis, kind="stable"))
    assert same_bits(got_indices, np.argsort(a, axis, kind="stable"))


def test_no_task_reads_more_than_one_sorted_chunk():
    x = da.from_array(np.arange(100.0)[::-1], chunks=10)
    for result in (tda.sort(x), tda.argsort(x)):
        graph = dict(result.__dask_graph__())
        local = {key for key in graph if isinstance(key, tuple) and key[0].endswith("-local")}
        assert len(local) == 10
        for key in graph:
            assert len(dask.core.get_dependencies(graph, key) & local) <= 1, key


def test_an_array_several_times_the_spill_target_sorts_and_spills(client):
    def written(dask_worker):
        return dask_worker.data.cumulative_metrics[("disk-write", "bytes")]

    before = sum(client.run(written).values())
    x = da.random.default_rng(1).standard_normal(3 * SPILL_TARGET // 8, chunks=SPILL_TARGET // 8 // 4)
    a, got = dask.compute(x, tda.sort(x), scheduler=client)
    assert same_bits(got, np.sort(a, kind="stable"))
    assert sum(client.run(written).values()) - before > SPILL_TARGET


@pytest.mark.parametrize("side", ["left", "right"])
def test_searchsorted_matches_numpy(side, scheduler):
    rng = np.random.default_rng(4)
    a = np.sort(values("d", 50, rng), kind="stable")
    sorted_x = da.from_array(a, chunks=((7, 0, 30, 13),))
    queries = np.array([np.nan, -0.0, 0.0, 1.0, 2.0, -np.inf, np.inf, -5.0, 9.0])
    grid = values("d", 24, rng).reshape(4, 6)
    cases = [(queries, tda.searchsorted(sorted_x, queries, side)),
             (grid, tda.searchsorted(sorted_x, da.from_array(grid, chunks=(3, 4)), side)),
             (np.float64(1.0), tda.searchsorted(sorted_x, 1.0, side)),
             (np.arange(-1, 5), tda.searchsorted(sorted_x, np.arange(-1, 5), side))]  # int queries, float array
    for (v, result), got in zip(cases, computed([r for _, r in cases], scheduler)):
        want = np.searchsorted(a, v, side)
        assert got.dtype == np.intp and np.array_equal(got, want) and got.shape == np.shape(want), (v, got)


def _explode():
    raise AssertionError("computed")


POISONED = da.from_delayed(dask.delayed(_explode)(), (6, 4), np.float64)


A = np.zeros((6, 4))


def _raise(error):
    raise error


# (call on a Dask array whose computation would fail, the same call's error: NumPy's on an ndarray, or ours)
ERRORS = [
    (lambda: tda.sort(POISONED, 2), lambda: np.sort(A, 2)),
    (lambda: tda.argsort(POISONED, -3), lambda: np.argsort(A, -3)),
    (lambda: tda.sort(POISONED, 1.0), lambda: np.sort(A, 1.0)),
    (lambda: tda.sort(POISONED[0, 0]), lambda: np.sort(A[0, 0])),
    (lambda: tda.searchsorted(POISONED[0], 1.0, side="middle"), lambda: np.searchsorted(A[0], 1.0, side="middle")),
    (lambda: tda.searchsorted(POISONED, 1.0), lambda: np.searchsorted(A, 1.0)),
    (lambda: tda.sort(POISONED.astype(object)), lambda: _raise(TypeError(tda._UNSUPPORTED.format("sort", "object")))),
    (lambda: tda.argsort(POISONED.astype("U3")), lambda: _raise(TypeError(tda._UNSUPPORTED.format("argsort", "<U3")))),
    (lambda: tda.argsort(da.ma.masked_equal(POISONED, 0)),
     lambda: _raise(TypeError(tda._NOT_NUMPY.format("argsort", "MaskedArray")))),
    (lambda: tda.sort(POISONED[POISONED > 0]), lambda: _raise(ValueError(da.core.unknown_chunk_message))),
]


@pytest.mark.parametrize("call, expected", ERRORS)
def test_errors_are_numpys_and_come_before_any_computation(call, expected):
    with pytest.raises(Exception) as want:
        expected()
    with pytest.raises(type(want.value)) as got:
        call()
    assert str(got.value) == str(want.value)


def test_calls_are_lazy_and_flattened_0d_arrays_sort():
    for result in (tda.sort(POISONED), tda.argsort(POISONED, 0), tda.sort(POISONED, None),
                   tda.searchsorted(POISONED[0], POISONED[1])):
        assert isinstance(result, da.Array) and not any(np.isnan(c) for cs in result.chunks for c in cs)
    scalar = da.from_array(np.float64(-0.0))
    assert same_bits(tda.sort(scalar, None).compute(scheduler="threads"), np.array([-0.0]))
