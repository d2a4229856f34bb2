"""The front door's speed targets: each call against its baseline on the same
data in one run, the two timed in turns, as the ratio of median CPU times of this thread (below 1
the library is faster). Run with TEMBRIC_NUM_THREADS=1 for one thread:

    TEMBRIC_NUM_THREADS=1 python bench/front_ratios.py [NAME ...]

Every result is checked against the baseline's before it is timed.
"""

import bisect
import random
import statistics
import sys
import time
from operator import itemgetter

import numpy as np

import tembric
import tembric.numpy as tnp

# Timed runs of each call; the median counts.
REPEAT = 7


class Obj:
    __slots__ = ("v",)

    def __init__(self, v):
        self.v = v

    def __lt__(self, other):
        return self.v < other.v


def paired_times(ours, theirs):
    """Median times of both calls, run in turns so that a machine whose load
    changes during the run slows both alike."""
    times = ([], [])
    for _ in range(REPEAT):
        for function, record in ((ours, times[0]), (theirs, times[1])):
            start = time.thread_time()
            function()
            record.append(time.thread_time() - start)
    return statistics.median(times[0]), statistics.median(times[1])


def same(got, want):
    if isinstance(want, np.ndarray) or isinstance(got, np.ndarray):
        return np.asarray(got).tobytes() == np.asarray(want).tobytes() and np.shape(got) == np.shape(want)
    if isinstance(want, list):
        return len(got) == len(want) and all(a is b for a, b in zip(got, want))
    return got == want


def _equal(got, want):
    return got == want


def lists():
    rng = random.Random(0)
    n = 1_000_000
    ints = [rng.randrange(-2**40, 2**40) for _ in range(n)]
    floats = [rng.random() for _ in range(n)]
    strings = ["".join(rng.choices("abcdefghijklmnopqrstuvwxyz", k=12)) for _ in range(n)]
    pool_i = ints[:1000]
    pool_f = floats[:1000]
    pool_s = strings[:1000]
    m = 300_000
    words = strings[:3000]
    cases = {
        "ints": ints, "ints-repeats": [rng.choice(pool_i) for _ in range(n)],
        "floats": floats, "floats-repeats": [rng.choice(pool_f) for _ in range(n)],
        "strings": strings, "strings-repeats": [rng.choice(pool_s) for _ in range(n)],
        "tuples(float,str,int)": [(rng.random(), rng.choice(words), rng.randrange(100)) for _ in range(m)],
        "tuples(str,int)": [(rng.choice(words), rng.randrange(1000)) for _ in range(m)],
        "ints+floats": [x if i % 2 else rng.randrange(-2**40, 2**40) for i, x in enumerate(floats)],
        "bigints": [x << 64 for x in ints],
        "objects": [Obj(rng.random()) for _ in range(100_000)],
        "floats-1%nan": [float("nan") if rng.random() < 0.01 else x for x in floats],
        "ints-sorted": sorted(ints), "ints-reversed": sorted(ints, reverse=True),
    }
    for name, data in cases.items():
        yield f"sorted {name}", lambda d=data: tembric.sorted(d), lambda d=data: sorted(d), None
    keyed = cases["tuples(float,str,int)"]
    for i in (0, 1, 2):
        yield (f"sorted key=itemgetter({i}) reverse tuples",
               lambda d=keyed, i=i: tembric.sorted(d, key=itemgetter(i), reverse=True),
               lambda d=keyed, i=i: sorted(d, key=itemgetter(i), reverse=True), None)


def searches():
    rng = random.Random(1)
    n = 1_000_000
    for name, data in (("ints", sorted(rng.randrange(2**40) for _ in range(n))),
                       ("floats", sorted(rng.random() for _ in range(n))),
                       ("strings", sorted("".join(rng.choices("abcdefghij", k=10)) for _ in range(n)))):
        targets = [rng.choice(data) for _ in range(1000)] + rng.sample(data, 1000)
        rng.shuffle(targets)
        yield (f"bisect_left {name}", lambda d=data, t=targets: [tembric.bisect_left(d, x) for x in t],
               lambda d=data, t=targets: [bisect.bisect_left(d, x) for x in t], _equal)


def arrays():
    rng = np.random.default_rng(2)
    n = 1_000_000
    for dtype in ("int64", "float64"):
        a = rng.integers(-10**9, 10**9, n).astype(dtype) if dtype == "int64" else rng.standard_normal(n)
        b = rng.integers(0, 100, n).astype(dtype)
        yield f"lexsort {dtype}", lambda: tnp.lexsort((a, b)), lambda: np.lexsort((a, b)), None
        yield f"unique {dtype}", lambda a=a: tnp.unique(a), lambda a=a: np.unique(a), None
        k = n // 3
        yield (f"partition {dtype}", lambda a=a: tnp.partition(a, k)[k], lambda a=a: np.partition(a, k)[k], None)
        yield (f"argpartition {dtype}", lambda a=a: a[tnp.argpartition(a, k)[k]],
               lambda a=a: a[np.argpartition(a, k)[k]], None)
    s = np.sort(rng.standard_normal(100_000))
    queries = rng.standard_normal(2000).tolist()
    yield ("searchsorted float", lambda: [tnp.searchsorted(s, q) for q in queries],
           lambda: [np.searchsorted(s, q) for q in queries], _equal)


def main(names):
    groups = {"lists": lists, "searches": searches, "arrays": arrays}
    for group in names or list(groups):
        for label, ours, theirs, check in groups[group]():
            if not (check or same)(ours(), theirs()):
                print(f"{label:45} WRONG RESULT")
                continue
            t_ours, t_theirs = paired_times(ours, theirs)
            print(f"{label:45} {t_ours * 1e3:9.2f} ms {t_theirs * 1e3:9.2f} ms  ratio {t_ours / t_theirs:5.2f}",
                  flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
