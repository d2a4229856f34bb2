"""sort_numpy on floats whose order is not unique, and tembric.numpy.argsort
on ordered, tied and few-valued rows, against NumPy in one run: ratios of the
least CPU time of this thread over REPEAT runs (below 1 the library is
faster). Run with TEMBRIC_NUM_THREADS=1 for one thread:

    TEMBRIC_NUM_THREADS=1 python bench/shape_ratios.py [sort|front|int|argsort] [SIZES, e.g. 1e3,1e6]

sort: sort_numpy on the float rows; front: tembric.numpy.sort on them; int:
both on integer rows. sort_numpy sorts a copy (the copy is timed, as np.sort
makes one too);
argsort is compared with numpy.argsort's default kind and checked against its
stable result first.
"""

import sys
import time

import numpy as np

import tembric
import tembric.numpy as tnp

REPEAT = 5


def least_time(function):
    times = []
    for _ in range(REPEAT):
        start = time.thread_time()
        function()
        times.append(time.thread_time() - start)
    return min(times)


def float_shapes(n, dtype, rng):
    x = rng.random(n).astype(dtype)
    one = x.copy()
    one[rng.integers(n)] = np.nan
    yield "one NaN", one
    for share in (0.01, 0.3):
        v = x.copy()
        v[rng.random(n) < share] = np.nan
        yield f"{share:.0%} NaN", v
    z = x - dtype(0.5)
    z[rng.integers(n)] = 0.0
    z[rng.integers(n)] = -0.0
    yield "both zeros", z
    r = np.round(rng.standard_normal(n) * 0.3, 1).astype(dtype)
    r[rng.random(n) < 0.01] = np.nan
    yield "rounded, 1% NaN", r
    s = np.sort(x)
    s[-1] = np.nan
    yield "sorted, NaN last", s
    yield "reversed, NaN first", s[::-1].copy()


def int_shapes(n, rng):
    yield "int64 0..100", rng.integers(0, 101, n)
    yield "int32 0..100", rng.integers(0, 101, n).astype(np.int32)
    yield "int64 zipf", np.minimum(rng.zipf(1.5, n), 2**40).astype(np.int64)
    base = 1_700_000_000_000_000 + np.arange(n, dtype=np.int64) * 1000
    yield "int64 timestamps, jitter", base + rng.integers(-5000, 5000, n)
    info = np.iinfo(np.int64)
    near = rng.integers(0, 1000, n)
    yield "int64 near the extremes", np.where(rng.random(n) < 0.5, info.min + near, info.max - near)
    yield "int32 random", rng.integers(-2**31, 2**31, n).astype(np.int32)
    yield "uint32 0..1000", rng.integers(0, 1001, n).astype(np.uint32)
    yield "uint64 random", rng.integers(0, 2**64, n, dtype=np.uint64)
    pipe = np.concatenate([np.arange(n // 2), np.arange(n - n // 2)[::-1]]).astype(np.int32)
    yield "int32 organ pipe", pipe
    swapped = np.arange(n, dtype=np.int32)
    for _ in range(10):
        i, j = rng.integers(0, n, 2)
        swapped[[i, j]] = swapped[[j, i]]
    yield "int32 sorted, 10 swaps", swapped


def index_shapes(n, rng):
    info = np.iinfo(np.int64)
    yield "sorted int64 (ids)", np.arange(n, dtype=np.int64)
    yield "sorted float64 (timestamps)", np.sort(rng.random(n) * 1e9)
    yield "sorted int64 with ties", np.sort(rng.integers(0, n // 10 + 1, n))
    yield "all-equal int64", np.full(n, 7, np.int64)
    yield "all-equal int32", np.full(n, 7, np.int32)
    yield "reversed float64", np.sort(rng.random(n))[::-1].copy()
    for k in (2, 10, 100):
        yield f"float64, {k} distinct", rng.choice(rng.random(k), n)
    for k in (2, 10, 100):
        yield f"int64 wide, {k} distinct", rng.choice(rng.integers(-2**62, 2**62, k), n)
    yield "prices in cents, float64", np.round(rng.lognormal(3, 1, n), 2)
    near = rng.integers(0, 1000, n)
    yield "int64 near the extremes", np.where(rng.random(n) < 0.5, info.min + near, info.max - near)
    yield "zipf float64", rng.zipf(1.5, n).astype(np.float64)
    yield "random float64", rng.random(n)


def main(argv):
    which = argv[0] if argv else "sort"
    sizes = [int(float(s)) for s in (argv[1].split(",") if len(argv) > 1 else ["1e3", "1e5", "1e6"])]
    rng = np.random.default_rng(1)
    for n in sizes:
        if which in ("sort", "front"):
            for dtype in (np.float64, np.float32):
                for name, a in float_shapes(n, dtype, rng):
                    if which == "sort":
                        ours = least_time(lambda: tembric.sort_numpy(a.copy()))
                    else:
                        assert np.array_equal(tnp.sort(a).view(np.uint8), np.sort(a, kind="stable").view(np.uint8))
                        ours = least_time(lambda: tnp.sort(a))
                    theirs = least_time(lambda: np.sort(a))
                    call = "sort_numpy" if which == "sort" else "numpy.sort"
                    print(f"{call} {np.dtype(dtype).name:8} {n:>9} {name:28} {ours / theirs:5.2f}", flush=True)
        elif which == "int":
            for name, a in int_shapes(n, rng):
                assert np.array_equal(tnp.sort(a), np.sort(a)), name
                theirs = least_time(lambda: np.sort(a))
                table_call = least_time(lambda: tembric.sort_numpy(a.copy())) / theirs
                front = least_time(lambda: tnp.sort(a)) / theirs
                print(f"int {n:>9} {name:28} sort_numpy {table_call:5.2f}  numpy.sort {front:5.2f}", flush=True)
        else:
            for name, a in index_shapes(n, rng):
                assert np.array_equal(tnp.argsort(a), np.argsort(a, kind="stable")), name
                ratio = least_time(lambda: tnp.argsort(a)) / least_time(lambda: np.argsort(a))
                print(f"argsort {n:>9} {name:28} {ratio:5.2f}", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
