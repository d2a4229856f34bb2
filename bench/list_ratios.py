"""Ratios of the list sorts against Python's on lists the benchmark tool does
not make: strings that repeat (words of 3 to 12 random letters, decimal
digits of random ints of 1 to 9 digits).

    PYTHONPATH=build/dev:python .venv/bin/python bench/list_ratios.py words,digits 10000,1000000 [runs]

Prints, per kind and size, `sort` ÷ `sorted()` and `sort_inplace` ÷
`list.sort()`: medians of alternating runs, CPU time of this thread.
"""

import random
import statistics
import string
import sys
import time

import _tembric_impl as impl

LETTERS = string.ascii_lowercase


def make(kind, n, rng):
    if kind == "words":
        return ["".join(rng.choice(LETTERS) for _ in range(rng.randrange(3, 13))) for _ in range(n)]
    if kind == "digits":
        return [str(rng.randrange(10 ** rng.randrange(1, 10))) for _ in range(n)]
    raise SystemExit(f"unknown kind {kind!r}: words or digits")


def mean_time(call, inputs):
    start = time.thread_time()
    for data in inputs:
        call(data)
    return (time.thread_time() - start) / len(inputs)


def main():
    kinds = sys.argv[1].split(",")
    sizes = [int(float(s)) for s in sys.argv[2].split(",")]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    for kind in kinds:
        for n in sizes:
            data = make(kind, n, random.Random(0))
            batch = max(1, 20000 // n)
            times = {"sort": [], "sorted": [], "sort_inplace": [], "list.sort": []}
            for _ in range(runs):
                times["sort"].append(mean_time(impl.sort, [data] * batch))
                times["sorted"].append(mean_time(sorted, [data] * batch))
                times["sort_inplace"].append(mean_time(impl.sort_inplace, [list(data) for _ in range(batch)]))
                times["list.sort"].append(mean_time(list.sort, [list(data) for _ in range(batch)]))
            m = {k: statistics.median(v) for k, v in times.items()}
            print(f"{kind:7} n={n:<8} sort/sorted()={m['sort'] / m['sorted']:.2f}  "
                  f"sort_inplace/list.sort()={m['sort_inplace'] / m['list.sort']:.2f}")


if __name__ == "__main__":
    main()
