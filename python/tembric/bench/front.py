"""``tembric bench --numpy-api``: the calls of tembric.numpy against their NumPy
counterparts on the same data, as ratios of median times (below 1 Tembric is
faster).

Calls, each on random data of every dtype and size asked for:
  sort            tnp.sort(a)                     numpy.sort(a)
  sort-rows       tnp.sort(a2, axis=-1)           numpy.sort(a2, axis=-1)   a2: rows of 1000 (n >= 2000)
  sort-cols       tnp.sort(a2, axis=0)            numpy.sort(a2, axis=0)
  sort-inplace    tnp.sort_inplace(copy)          copy.sort()               (the copy is not timed)
  argsort         tnp.argsort(a)                  numpy.argsort(a)
  argsort-stable  tnp.argsort(a)                  numpy.argsort(a, kind="stable")
  searchsorted    tnp.searchsorted(s, a)          numpy.searchsorted(s, a)  s: a sorted; n random queries

Each result is compared with NumPy's stable one before anything is timed; a
difference is reported as an error and that figure is not timed.
"""

from __future__ import annotations

import json
import statistics
import sys
import time
from collections.abc import Callable, Sequence
from pathlib import Path
from typing import Any

import numpy as np

from .runner import CLOCKS

CALLS = ("sort", "sort-rows", "sort-cols", "sort-inplace", "argsort", "argsort-stable", "searchsorted")
DTYPES = ("bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64", "float16",
          "float32", "float64", "complex64", "complex128", "datetime64", "timedelta64")
DEFAULT_DTYPES = ("int32", "int64", "float32", "float64")
DEFAULT_SIZES = (16, 1000, 100_000, 1_000_000)
DEFAULT_REPEAT = 5
# --quick: the default calls and dtypes at these sizes and repeats.
QUICK_SIZES = (16, 1000, 10_000)
QUICK_REPEAT = 3
# What a figure is of in numpy-api.json, for --compare.
Key = tuple[str, str, int]
# Length of the rows of sort-rows and sort-cols, and the least size they run at.
ROW_LENGTH = 1000
# Each timed run repeats the call until it lasts this long (short inputs).
MIN_RUN_SECONDS = 1e-3


def make_data(dtype: str, n: int, rng: np.random.Generator) -> np.ndarray:
    if dtype == "bool":
        return rng.random(n) < 0.5
    if dtype in ("datetime64", "timedelta64"):
        return rng.integers(-10**15, 10**15, n).view(f"{'M8' if dtype == 'datetime64' else 'm8'}[ns]")
    dt = np.dtype(dtype)
    if dt.kind == "c":
        part = rng.standard_normal(2 * n).astype(f"f{dt.itemsize // 2}")
        return part.view(dt)
    if dt.kind == "f":
        return rng.standard_normal(n).astype(dt)
    info = np.iinfo(dt)
    return rng.integers(info.min, info.max, n, dtype=dt, endpoint=True)


def contenders(call: str, a: np.ndarray) -> tuple[Any, Callable, Callable, Callable] | None:
    """(prepared input, tembric's call, NumPy's call, NumPy's stable answer), or
    None where the call does not apply to a."""
    import tembric.numpy as tnp

    if call in ("sort-rows", "sort-cols"):
        if a.size < 2 * ROW_LENGTH:
            return None
        a2 = a[: a.size - a.size % ROW_LENGTH].reshape(-1, ROW_LENGTH)
        axis = -1 if call == "sort-rows" else 0
        return (a2, lambda x: tnp.sort(x, axis), lambda x: np.sort(x, axis),
                lambda x: np.sort(x, axis, kind="stable"))
    if call == "sort":
        return a, tnp.sort, np.sort, lambda x: np.sort(x, kind="stable")
    if call == "sort-inplace":
        return a, tnp.sort_inplace, np.ndarray.sort, lambda x: np.sort(x, kind="stable")
    if call == "argsort":
        return a, tnp.argsort, np.argsort, lambda x: np.argsort(x, kind="stable")
    if call == "argsort-stable":
        return a, tnp.argsort, lambda x: np.argsort(x, kind="stable"), lambda x: np.argsort(x, kind="stable")
    s = np.sort(a, kind="stable")
    return (a, lambda q: tnp.searchsorted(s, q), lambda q: np.searchsorted(s, q),
            lambda q: np.searchsorted(s, q))


def _same(got: Any, want: Any) -> bool:
    got, want = np.asarray(got), np.asarray(want)
    return (got.dtype == want.dtype and got.shape == want.shape
            and np.ascontiguousarray(got).tobytes() == np.ascontiguousarray(want).tobytes())


def _time(function: Callable, data: Any, in_place: bool, clock: Callable[[], float], repeat: int) -> float:
    """Median seconds per call over repeat runs."""
    loops = 1
    while True:  # calibrate: enough calls per run to last MIN_RUN_SECONDS
        copies = [data.copy() for _ in range(loops)] if in_place else None
        start = clock()
        for i in range(loops):
            function(copies[i] if in_place else data)
        elapsed = clock() - start
        if elapsed >= MIN_RUN_SECONDS or loops >= 10_000:
            break
        loops *= 10
    times = []
    for _ in range(repeat):
        copies = [data.copy() for _ in range(loops)] if in_place else None
        start = clock()
        for i in range(loops):
            function(copies[i] if in_place else data)
        times.append((clock() - start) / loops)
    return statistics.median(times)


def load_saved(path: Path) -> tuple[dict[str, Any], dict[Key, float]]:
    """The machine record and ratios of a saved numpy-api.json; ValueError
    with the reason when it cannot be compared with."""
    try:
        document = json.loads(path.read_text(encoding="utf-8"))
        ratios = {(r["call"], r["dtype"], int(r["n"])): float(r["ratio"])
                  for r in document["results"] if isinstance(r.get("ratio"), (int, float)) and r["ratio"] > 0}
    except OSError as error:
        raise ValueError(f"cannot read {str(path)!r}: {error.strerror or error}") from None
    except (UnicodeDecodeError, json.JSONDecodeError, KeyError, TypeError, ValueError) as error:
        raise ValueError(f"{str(path)!r} is not a numpy-api.json of tembric bench --numpy-api ({error})") from None
    return document.get("machine") or {}, ratios


def run(dtypes: Sequence[str], sizes: Sequence[int], calls: Sequence[str], repeat: int, clock_name: str,
        seed: int, out: Path, saved: tuple[Path, dict[str, Any], dict[Key, float]] | None = None,
        margin_percent: float = 10.0) -> tuple[int, int]:
    """Times the calls; returns the number of wrong results and the number of
    ratios worse than in the saved run by more than the margin."""
    import _tembric_impl

    from .report import describe_machine, machine_summary

    machine = describe_machine(_tembric_impl)
    clock = CLOCKS[clock_name].read
    rng = np.random.default_rng(seed)
    rows = []
    total = len(dtypes) * len(sizes) * len(calls)
    print(f"tembric bench --numpy-api: up to {total} measurements; calls {','.join(calls)}; dtypes "
          f"{','.join(dtypes)}; sizes {','.join(map(str, sizes))}; median of {repeat} runs, "
          f"{CLOCKS[clock_name].description}", file=sys.stderr)
    print(f"Machine: {machine_summary(machine)}")
    if saved is not None:
        for field in ("cpu", "usable_cpus", "tembric_num_threads", "simd"):
            if field in saved[1] and saved[1][field] != machine.get(field):
                print(f"tembric bench: note: {saved[0]} was measured with {field} {saved[1][field]!r}, "
                      f"this run with {machine.get(field)!r}", file=sys.stderr)
    header = f"{'call':<15} {'dtype':<12} {'n':>9} {'tembric':>11} {'numpy':>11} {'ratio':>7}"
    print(header)
    print("-" * len(header))
    errors = done = 0
    for dtype in dtypes:
        for n in sizes:
            a = make_data(dtype, n, rng)
            for call in calls:
                done += 1
                entry = contenders(call, a)
                if entry is None:
                    continue
                data, ours, theirs, stable = entry
                in_place = call == "sort-inplace"
                row = {"call": call, "dtype": dtype, "n": n}
                if in_place:
                    got = data.copy()
                    ours(got)
                else:
                    got = ours(data)
                progress = f"[{100 * done // total:3d}%]"
                if not _same(got, stable(data)):
                    row["error"] = "result differs from NumPy's stable one"
                    errors += 1
                    print(f"{call:<15} {dtype:<12} {n:>9} {'error: ' + row['error']} {progress}")
                else:
                    t_ours = _time(ours, data, in_place, clock, repeat)
                    t_theirs = _time(theirs, data, in_place, clock, repeat)
                    row.update(tembric=t_ours, numpy=t_theirs, ratio=t_ours / t_theirs)
                    print(f"{call:<15} {dtype:<12} {n:>9} {t_ours * 1e6:>9.2f}us {t_theirs * 1e6:>9.2f}us "
                          f"{t_ours / t_theirs:>7.2f} {progress}", flush=True)
                rows.append(row)
    worse = []
    if saved is not None:
        factor = 1 + margin_percent / 100
        for row in rows:
            before = saved[2].get((row["call"], row["dtype"], row["n"]))
            if before is not None and "ratio" in row and row["ratio"] / before > factor:
                worse.append({"call": row["call"], "dtype": row["dtype"], "n": row["n"], "before": before,
                              "after": row["ratio"]})
        print(f"\nCompared with {saved[0]}: {len(worse)} ratios worse by more than {margin_percent:g}%")
        for w in worse:
            print(f"  {w['call']} {w['dtype']} n={w['n']}: {w['before']:.3g}x -> {w['after']:.3g}x")
    out.mkdir(parents=True, exist_ok=True)
    document: dict[str, Any] = {"clock": clock_name, "repeat": repeat, "seed": seed, "machine": machine,
                                "results": rows}
    if saved is not None:
        document["comparison"] = {"file": str(saved[0]), "margin_percent": margin_percent, "worse": worse}
    (out / "numpy-api.json").write_text(json.dumps(document, indent=1))
    print(f"\nclock: {CLOCKS[clock_name].description}; written to {out / 'numpy-api.json'}")
    return errors, len(worse)


def parse_names(text: str | None, valid: Sequence[str], default: Sequence[str], option: str) -> list[str]:
    if not text:
        return list(default)
    wanted = [t.strip() for t in text.split(",") if t.strip()]
    if wanted == ["all"]:
        return list(valid)
    unknown = [w for w in wanted if w not in valid]
    if unknown:
        raise ValueError(f"unknown {option} value(s) {', '.join(unknown)}; valid: {', '.join(valid)} (or all)")
    return wanted
