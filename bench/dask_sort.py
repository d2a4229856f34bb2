"""tembric.dask on a local Dask cluster against Dask's own distributed sort
(dask.dataframe sort_values of the same data as a one-column frame) and
numpy.sort of the computed array.

    python bench/dask_sort.py                         # 1e8 float64 and int64, chunks of 4e6, 1 and 2 workers
    python bench/dask_sort.py --size 2e7 --workers 2 --baselines none
    python bench/dask_sort.py --spill                 # an array 2.5 times one worker's memory limit

Each worker is a process with one thread. The array is made and persisted on
the cluster first; each figure is the wall time from the call to the result
persisted on the workers (for numpy.sort: the sort of the array already in
this process). Peak memory is each worker's resident set sampled every 10 ms,
less its resident set before the call (which holds the persisted input), and
the peak of the data Dask holds on the worker (task results, in memory). The
result of tembric.dask is compared with numpy.sort(kind="stable"), bit for
bit, when it fits here.
"""

import argparse
import os
import threading
import time

import numpy as np


def _rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def _sampler_start(dask_worker=None):
    """Runs on each worker: a thread that keeps the peak resident set."""
    state = {"peak": _rss(), "base": _rss(), "stop": False, "data_peak": 0, "data_base": 0}

    def run():
        while not state["stop"]:
            state["peak"] = max(state["peak"], _rss())
            state["data_peak"] = max(state["data_peak"], dask_worker.state.nbytes)
            time.sleep(0.01)

    dask_worker.tembric_sampler = state
    threading.Thread(target=run, daemon=True).start()
    return state["base"]


def _sampler_reset(dask_worker=None):
    state = dask_worker.tembric_sampler
    state["base"] = state["peak"] = _rss()
    state["data_base"] = state["data_peak"] = dask_worker.state.nbytes
    return state["base"]


def _sampler_read(dask_worker=None):
    state = dask_worker.tembric_sampler
    return state["peak"] - state["base"], state["data_peak"] - state["data_base"]


def _spilled(dask_worker=None):
    """Bytes this worker has written to disk since it started."""
    return int(dask_worker.data.cumulative_metrics[("disk-write", "bytes")])


def _measure(client, make):
    from distributed import wait

    client.run(_sampler_reset)
    start = time.perf_counter()
    result = make().persist()
    wait(result)
    elapsed = time.perf_counter() - start
    peaks = list(client.run(_sampler_read).values())
    return result, elapsed, max(p[0] for p in peaks), max(p[1] for p in peaks)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=float, default=1e8)
    parser.add_argument("--chunk", type=float, default=4e6)
    parser.add_argument("--dtypes", default="float64,int64")
    parser.add_argument("--workers", default="1,2", help="worker counts, each a cluster of its own")
    parser.add_argument("--baselines", default="dataframe,numpy", help="dataframe, numpy, both or none")
    parser.add_argument("--argsort", action="store_true", help="also time tembric.dask.argsort")
    parser.add_argument("--memory-limit", default="8GiB", help="per worker")
    parser.add_argument("--spill", action="store_true",
                        help="2 workers of --memory-limit 1GiB each sort an array 2.5 times one worker's limit")
    parser.add_argument("--managed-spill", action="store_true",
                        help="workers spill by the size of their data alone (memory.target 0.4), not by their "
                             "process's memory (memory.spill off)")
    args = parser.parse_args()

    import dask
    import dask.array as da
    from distributed import Client, LocalCluster, wait

    import tembric.dask as tda

    if args.spill:
        args.workers, args.memory_limit, args.baselines = "2", "1GiB", "none"
        args.size = 2.5 * dask.utils.parse_bytes(args.memory_limit) / 8
    size, chunk = int(args.size), int(args.chunk)
    baselines = set(args.baselines.split(",")) - {"none"}
    print(f"{size:.3g} elements in chunks of {chunk:.3g}; workers with one thread and {args.memory_limit}; "
          f"TEMBRIC_NUM_THREADS={os.environ.get('TEMBRIC_NUM_THREADS', 'unset')}")
    for workers in [int(w) for w in args.workers.split(",")]:
        memory = {"distributed.worker.memory.terminate": 0.95}
        if args.managed_spill:
            memory.update({"distributed.worker.memory.target": 0.4, "distributed.worker.memory.spill": False})
        with dask.config.set(memory), \
                LocalCluster(n_workers=workers, threads_per_worker=1, memory_limit=args.memory_limit,
                             dashboard_address=None) as cluster, Client(cluster) as client:
            client.run(_sampler_start)
            for dtype in args.dtypes.split(","):
                rng = da.random.default_rng(0)
                if np.dtype(dtype).kind == "f":
                    x = rng.standard_normal(size, chunks=chunk, dtype=dtype)
                else:
                    x = rng.integers(-(2 ** 62), 2 ** 62, size, chunks=chunk, dtype=dtype)
                x = x.persist()
                wait(x)
                rows = []
                result, seconds, peak, data = _measure(client, lambda: tda.sort(x))
                rows.append(("tembric.dask.sort", seconds, peak, data))
                if args.spill:
                    print("written to disk (GiB per worker):",
                          [round(b / 2 ** 30, 2) for b in client.run(_spilled).values()])
                check = size * 8 * 3 < 12 * 2 ** 30 and not args.spill
                if check:
                    got = result.compute()
                    want = np.sort(x.compute(), kind="stable")
                    assert got.tobytes() == want.tobytes(), "tembric.dask.sort differs from numpy.sort"
                    del got, want
                del result
                if args.argsort:
                    result, seconds, peak, data = _measure(client, lambda: tda.argsort(x))
                    rows.append(("tembric.dask.argsort", seconds, peak, data))
                    del result
                if "dataframe" in baselines:
                    import dask.dataframe as dd
                    frame = dd.from_dask_array(x, columns=["v"])
                    result, seconds, peak, data = _measure(client, lambda: frame.sort_values("v"))
                    rows.append(("dask.dataframe sort_values", seconds, peak, data))
                    del result
                if "numpy" in baselines:
                    local = x.compute()
                    start = time.perf_counter()
                    np.sort(local)
                    rows.append(("numpy.sort (this process)", time.perf_counter() - start, float("nan"), float("nan")))
                    del local
                chunk_bytes = chunk * np.dtype(dtype).itemsize
                first = rows[0][1]
                print(f"\n{workers} worker(s), {dtype}")
                for label, seconds, peak, data in rows:
                    print(f"  {label:28s} {seconds:8.2f} s  {seconds / first:6.2f} x   peak worker memory "
                          f"{peak / 2 ** 20:8.0f} MiB = {peak / chunk_bytes:5.1f} chunks, of which Dask's data "
                          f"{data / chunk_bytes:5.1f} chunks")
                del x


if __name__ == "__main__":
    main()
