"""Ratios of the list sorts against Python's on lists the benchmark tool does
not make: strings that repeat (words of 3 to 12 random letters, decimal
digits of random ints of 1 to 9 digits), and ints, floats and strings in
order: sorted ("sorted-ints"), sorted but for 10 swapped pairs
("swapped-floats"), or with 1 % of the elements moved elsewhere
("moved-strs"); records and other lists people sort: (str, int) and (int,
int) tuples, bytes, ints at or above 2**63, strings of 2 or 10 categories
each in its own object, int-first lists with half non-whole floats, floats
with 10 % or 30 % NaN. "scattered-KIND" is KIND shuffled after its objects
were made, so that list order is not memory order ("scattered-cat2").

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


ORDERED_SWAPS = 10  # pairs swapped in "swapped-*"
ORDERED_MOVED = 0.01  # share of elements moved in "moved-*"


def ordered_values(element, n):
    if element == "ints":
        return list(range(n))
    if element == "floats":
        return [i * 0.5 for i in range(n)]
    if element == "strs":
        return [f"key{i:09d}" for i in range(n)]
    raise SystemExit(f"unknown element {element!r}: ints, floats or strs")


def make_ordered(order, element, n, rng):
    data = ordered_values(element, n)
    if order == "swapped":
        for _ in range(ORDERED_SWAPS):
            i, j = rng.randrange(n), rng.randrange(n)
            data[i], data[j] = data[j], data[i]
    elif order == "moved":
        for _ in range(int(n * ORDERED_MOVED)):
            data.insert(rng.randrange(n), data.pop(rng.randrange(n)))
    elif order != "sorted":
        raise SystemExit(f"unknown order {order!r}: sorted, swapped or moved")
    return data


def make(kind, n, rng):
    if kind.startswith("scattered-"):  # the objects out of memory order, as in a list gathered from others
        data = make(kind.removeprefix("scattered-"), n, rng)
        rng.shuffle(data)
        return data
    if "-" in kind:
        return make_ordered(*kind.split("-"), n, rng)
    if kind == "words":
        return [word(rng) for _ in range(n)]
    if kind == "digits":
        return [str(rng.randrange(10 ** rng.randrange(1, 10))) for _ in range(n)]
    if kind == "strint":
        return [(word(rng), rng.randrange(1000)) for _ in range(n)]
    if kind == "intint":
        return [(rng.randrange(1000), rng.randrange(10**9)) for _ in range(n)]
    if kind == "bytes":
        return [word(rng).encode() for _ in range(n)]
    if kind == "wideints":  # half of them at or above 2**63
        return [rng.randrange(2**64) for _ in range(n)]
    if kind in ("cat2", "cat10"):  # each element its own object, as read from a file
        cats = [f"category-{c}" for c in range(int(kind[3:]))]
        return ["".join(list(rng.choice(cats))) for _ in range(n)]
    if kind == "intfloat":  # int first, half of them non-whole floats
        return [7] + [rng.randrange(10**6) + (0.5 if rng.random() < 0.5 else 0) for _ in range(n - 1)]
    if kind in ("nan10", "nan30"):
        share = int(kind[3:]) / 100
        return [float("nan") if rng.random() < share else rng.random() for _ in range(n)]
    raise SystemExit(f"unknown kind {kind!r}: words, digits, strint, intint, bytes, wideints, cat2, cat10, "
                     "intfloat, nan10, nan30, ORDER-ELEMENT or scattered-KIND")


def word(rng):
    return "".join(rng.choice(LETTERS) for _ in range(rng.randrange(3, 13)))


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
            print(f"{kind:14} n={n:<8} sort/sorted()={m['sort'] / m['sorted']:.2f}  "
                  f"sort_inplace/list.sort()={m['sort_inplace'] / m['list.sort']:.2f}")


if __name__ == "__main__":
    main()
