"""Plain Python renderings of the sorting algorithms' steps, for tests whose
expected result depends on the steps: the exact sequence of comparisons made on
Python objects, and where NaN and signed zeros end up.

Each function sorts the list it is given in place, using only the comparison
the step names, with the operands in the order the step names them.

Keyed is the one element of the tests that compares through Python by a value;
Logged, the one instrumented element, also records every comparison made on
it. threads runs work on other threads for the tests of races and interrupts.
"""


import contextlib
import pickle
import sys
import threading


def interpreter_shared(o):
    """Whether o is an object the interpreter caches and hands to everyone (a
    small int, the empty or a one-character string, True, False, None): an
    equal object made anew is o itself."""
    return type(o) in (int, str, bool, type(None)) and pickle.loads(pickle.dumps(o)) is o


def refcounts(objs):
    """The reference counts of the objects that are the test's own. Shared
    objects count as None: anything the interpreter does moves their counts
    (up to Python 3.11; they are immortal from 3.12 on, with a fixed count), so
    they cannot show what a call did."""
    return [None if interpreter_shared(o) else sys.getrefcount(o) for o in objs]


def same_objects(a, b):
    """Whether a and b hold the same objects, in any order."""
    return sorted(map(id, a)) == sorted(map(id, b))


@contextlib.contextmanager
def threads(*targets):
    """Runs each target on a thread of its own while the with block runs, and
    joins them all when it is left. Once they are joined, the first exception
    a target raised (BaseException included) is raised again in the test."""
    errors = []

    def run(target):
        try:
            target()
        except BaseException as e:  # raised again by the test's thread
            errors.append(e)

    started = [threading.Thread(target=run, args=(t,)) for t in targets]
    for t in started:
        t.start()
    try:
        yield
    finally:
        for t in started:
            t.join()
    if errors:
        raise errors[0]


def run_in_threads(*targets):
    """Runs each target on a thread of its own and waits for them (see threads)."""
    with threads(*targets):
        pass


class Keyed:
    """Compares through Python by `value` with the four relations the steps use
    (<, <=, >, ==); the library sorts it as a plain object. `obj` is what it
    stands for. Subclasses see every comparison, before it is answered, through
    `_observe(op, other)`."""

    __slots__ = ("value", "obj", "__weakref__")
    __hash__ = object.__hash__

    def __init__(self, value, obj=None):
        self.value, self.obj = value, obj

    def _observe(self, op, other):
        pass

    def __lt__(self, other):
        self._observe("<", other)
        return self.value < other.value

    def __le__(self, other):
        self._observe("<=", other)
        return self.value <= other.value

    def __gt__(self, other):
        self._observe(">", other)
        return self.value > other.value

    def __eq__(self, other):
        self._observe("==", other)
        return self.value == other.value

    def __repr__(self):
        return f"{type(self).__name__}({self.value!r})"


class Logged(Keyed):
    """Compares by value and appends (operator, left name, right name) to log.

    The steps use <, <=, > and ==; >= and != fail the test that meets them."""

    __slots__ = ("name", "log")

    def __init__(self, value, name, log):
        super().__init__(value)
        self.name, self.log = name, log

    def _observe(self, op, other):
        self.log.append((op, self.name, other.name))

    def __ge__(self, other):
        raise AssertionError("no step uses >=")

    def __ne__(self, other):
        raise AssertionError("no step uses !=")

    def __repr__(self):
        return f"{self.name}={self.value}"


def logged(values, log):
    """Logged elements named "a", "b", ... in input order."""
    return [Logged(v, chr(ord("a") + i), log) for i, v in enumerate(values)]


GAPS = [1, 4, 10, 23, 57, 132, 301, 701, 1577, 3548, 7983, 17961, 40412, 90927, 204585,
        460316, 1035711, 2330350, 5243287, 11797395, 26544138, 59724310, 134379697,
        302354318, 680297215]


def insertion_sort(a, lo=0, hi=None):
    """Shifts only strictly greater elements (earlier element left of >).

    Sorts a[lo:hi] in place and, for convenience, returns a."""
    hi = len(a) if hi is None else hi
    for i in range(lo + 1, hi):
        v, j = a[i], i
        while j > lo and a[j - 1] > v:
            a[j] = a[j - 1]
            j -= 1
        a[j] = v
    return a


def selection_sort(a):
    n = len(a)
    for q in range(n):
        m = q
        for p in range(q + 1, n):
            if a[p] < a[m]:
                m = p
        if m != q:
            a[q], a[m] = a[m], a[q]


def bubble_sort(a):
    n, i, swapped = len(a), 0, True
    while i < n - 1 and swapped:
        swapped = False
        for j in range(n - i - 1):
            if a[j + 1] < a[j]:
                a[j], a[j + 1] = a[j + 1], a[j]
                swapped = True
        i += 1


def gnome_sort(a):
    pos = resume = 1
    while pos < len(a):
        if pos > 0 and not (a[pos - 1] <= a[pos]):
            a[pos - 1], a[pos] = a[pos], a[pos - 1]
            pos -= 1
        else:
            pos, resume = resume, resume + 1


def cycle_sort(a):
    n = len(a)
    for s in range(n - 1):
        item = a[s]
        pos = s + sum(1 for k in range(s + 1, n) if a[k] < item)
        if pos == s:
            continue
        while item == a[pos]:
            pos += 1
        item, a[pos] = a[pos], item
        while pos != s:
            pos = s + sum(1 for k in range(s + 1, n) if a[k] < item)
            while item == a[pos]:
                pos += 1
            if not (item == a[pos]):
                item, a[pos] = a[pos], item


def shell_sort(a):
    n = len(a)
    if n <= 1:
        return
    index = len(GAPS) - 1
    while GAPS[index] >= n:
        index -= 1
    for g in reversed(GAPS[: index + 1]):
        for i in range(g, n):
            v, j = a[i], i
            while j >= g and v < a[j - g]:
                a[j] = a[j - g]
                j -= g
            a[j] = v


def comb_sort(a):
    n, gap, swapped = len(a), len(a), True
    while gap > 1 or swapped:
        gap = gap * 10 // 13 or 1
        swapped = False
        for i in range(n - gap):
            if a[i + gap] < a[i]:
                a[i], a[i + gap] = a[i + gap], a[i]
                swapped = True


def quick_sort(a):
    def partition(lo, hi):
        mid = lo + (hi - lo) // 2
        if a[mid] < a[lo]:
            a[lo], a[mid] = a[mid], a[lo]
        if a[hi] < a[lo]:
            a[lo], a[hi] = a[hi], a[lo]
        if a[mid] < a[hi]:
            a[mid], a[hi] = a[hi], a[mid]
        i = lo
        for j in range(lo, hi):
            if a[j] <= a[hi]:
                a[i], a[j] = a[j], a[i]
                i += 1
        a[i], a[hi] = a[hi], a[i]
        return i

    # The left part first, then the right part: a stack instead of recursion,
    # since the quadratic shapes nest as deep as the input is long.
    ranges = [(0, len(a) - 1)]
    while ranges:
        lo, hi = ranges.pop()
        if lo < hi:
            p = partition(lo, hi)
            ranges += [(p + 1, hi), (lo, p - 1)]


def heap_sort(a, lo=0, hi=None):
    hi = len(a) if hi is None else hi
    n = hi - lo

    def sift(i, m):
        while True:
            largest = i
            if 2 * i + 1 < m and a[lo + largest] < a[lo + 2 * i + 1]:
                largest = 2 * i + 1
            if 2 * i + 2 < m and a[lo + largest] < a[lo + 2 * i + 2]:
                largest = 2 * i + 2
            if largest == i:
                return
            a[lo + i], a[lo + largest] = a[lo + largest], a[lo + i]
            i = largest

    if n < 2:
        return
    for i in range(n // 2 - 1, -1, -1):
        sift(i, n)
    for end in range(n - 1, 0, -1):
        a[lo], a[lo + end] = a[lo + end], a[lo]
        sift(0, end)


def merge_sort(a):
    buffer = [None] * len(a)

    def merge(lo, mid, hi):
        i, j, k = lo, mid + 1, lo
        while i <= mid and j <= hi:
            if a[i] <= a[j]:
                buffer[k], i = a[i], i + 1
            else:
                buffer[k], j = a[j], j + 1
            k += 1
        tail = a[i : mid + 1] if i <= mid else a[j : hi + 1]
        buffer[k : k + len(tail)] = tail
        a[lo : hi + 1] = buffer[lo : hi + 1]

    def sort_range(lo, hi):
        if lo < hi:
            mid = lo + (hi - lo) // 2
            sort_range(lo, mid)
            sort_range(mid + 1, hi)
            merge(lo, mid, hi)

    sort_range(0, len(a) - 1)


def intro_sort(a):
    def step(lo, m, budget):
        if m <= 32:
            insertion_sort(a, lo, lo + m)
            return
        if budget == 0:
            heap_sort(a, lo, lo + m)
            return
        x, y, z = a[lo], a[lo + m // 2], a[lo + m - 1]
        max_xy = y if x < y else x
        upper = z if z < max_xy else max_xy
        min_xy = y if y < x else x
        pivot = upper if min_xy < upper else min_xy
        i, j = lo - 1, lo + m
        while True:
            i += 1
            while a[i] < pivot:
                i += 1
            j -= 1
            while pivot < a[j]:
                j -= 1
            if i >= j:
                break
            a[i], a[j] = a[j], a[i]
        k = j + 1 - lo
        step(lo, k, budget - 1)
        step(lo + k, m - k, budget - 1)

    if a:
        step(0, len(a), 2 * len(a).bit_length())


def bitonic_sort(a):
    def sort(first, m, ascending):
        if m >= 2:
            k = m // 2
            sort(first, k, True)
            sort(first + k, k, False)
            merge(first, m, ascending)

    def merge(first, m, ascending):
        if m >= 2:
            k = m // 2
            for i in range(first, first + k):
                if ascending == (a[i] > a[i + k]):
                    a[i], a[i + k] = a[i + k], a[i]
            merge(first, k, ascending)
            merge(first + k, k, ascending)

    sort(0, len(a), True)


# Registry name -> rendering, for the algorithms whose every step is fixed.
STEPS = {
    "insertionsort": insertion_sort,
    "selectionsort": selection_sort,
    "bubblesort": bubble_sort,
    "gnomesort": gnome_sort,
    "cyclesort": cycle_sort,
    "shellsort": shell_sort,
    "combsort": comb_sort,
    "quicksort": quick_sort,
    "heapsort": heap_sort,
    "mergesort": merge_sort,
    "introsort": intro_sort,
    "bitonicsort": bitonic_sort,
}
