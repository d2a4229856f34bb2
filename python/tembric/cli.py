"""Command-line tool: ``tembric bench`` sorts sample data with every algorithm."""

from __future__ import annotations

import argparse
import json
import os
import tempfile
import time

import numpy as np

import _tembric_impl as impl

ALGORITHMS = ["auto", "insertionsort"]
DTYPES = ["int32", "int64", "uint32", "uint64", "float32", "float64"]


def _prefer(name: str) -> None:
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump({"sorting": {"prefer": name}}, f)
    try:
        impl.load_global_config(f.name)
    finally:
        os.unlink(f.name)


def bench(size: int) -> int:
    rng = np.random.default_rng(0)
    for dtype in DTYPES:
        sample = rng.integers(0, 1_000_000, size).astype(dtype)
        for name in ALGORITHMS:
            _prefer(name)
            a = sample.copy()
            start = time.perf_counter()
            impl.sort_numpy(a)
            elapsed = time.perf_counter() - start
            ok = np.array_equal(a, np.sort(sample))
            print(f"{dtype:8} {name:14} {size:8} {elapsed * 1e3:9.3f} ms {'ok' if ok else 'WRONG'}")
    return 0


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="tembric")
    sub = parser.add_subparsers(dest="command", required=True)
    b = sub.add_parser("bench", help="sort sample arrays with every algorithm")
    b.add_argument("--size", type=int, default=2000)
    args = parser.parse_args(argv)
    return bench(args.size)
