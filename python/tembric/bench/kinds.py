"""Element kinds: how the benchmark makes, sorts and checks each kind of data.

Every kind makes a sorted pool of n distinct-looking values in the library's
order; a data shape picks values from it by rank. The data is free of NaN and
of negative zero, so the library's order is a total order on the values' bit
patterns and the sorted result is unique up to identical elements: a result
is checked by comparing it with the expected one (bit patterns for arrays,
object identity for lists). Only when that fails is it examined further, to
say whether the order is wrong or elements were lost, or to accept elements
that the library holds equal although they differ (complex128 values that
agree to binary32 precision).
"""

from __future__ import annotations

import operator
import string
from bisect import bisect_left
from collections import Counter
from collections.abc import Callable
from dataclasses import dataclass
from typing import Any

import numpy as np

from ..keys import half_keys, morton_keys

# Integers are drawn without repetition from a span of this many values per
# element, so that the counting sorts, whose table grows with the span, stay
# measurable at every size.
INT_SPAN_PER_ELEMENT = 4

# Length of the random lowercase strings of "list-str".
STRING_LENGTH = 12

# Lengths of the words of "list-str-words" and "list-str-nonascii".
WORD_LENGTHS = (3, 12)

# Share of the words of "list-str-nonascii" that hold a non-ASCII letter, and
# the letters put in: two, three and four bytes in UTF-8, and each storage
# width of Python strings (Latin-1, two bytes, four bytes).
NON_ASCII_SHARE = 0.1
NON_ASCII_LETTERS = "\u00e0\u00e9\u00f8\u00df\u00f1\u03b1\u03bb\u0436\u044b\u4e2d\u5b57\U0001f600\U0001f3b2"

# The strings of "list-str-digits" are the decimal digits of integers below
# this (its description says so).
DIGITS_BELOW = 10**12

# Targets one search measurement looks up; half of them are absent.
SEARCH_QUERIES = 64

Check = Callable[[Any], "str | None"]


@dataclass
class Contender:
    """One way of sorting (or searching) the data of one measurement.

    prepare makes a fresh input from the data (not timed); call is the timed
    operation; result gives what is checked from the prepared input and the
    call's return value (not timed); check returns None or what is wrong.
    """

    label: str
    baseline: bool
    prepare: Callable[[Any], Any]
    call: Callable[[Any], Any]
    result: Callable[[Any, Any], Any]
    check: Check


def _returned(prepared: Any, returned: Any) -> Any:
    return returned


def _in_place(prepared: Any, returned: Any) -> Any:
    return prepared


# ---------------------------------------------------------------------------
# Order keys: the library's own (half_keys, morton_keys) and the values themselves.

def _value_keys(values: np.ndarray) -> np.ndarray:
    return values


def _bits(a: np.ndarray) -> np.ndarray:
    """Bit patterns, one unsigned integer per element (two for 16-byte elements)."""
    a = np.ascontiguousarray(a)
    if a.dtype.itemsize == 16:
        return a.view(np.uint64).reshape(-1, 2)
    return a.view(np.dtype(f"u{a.dtype.itemsize}"))


def _sorted_bits(bits: np.ndarray) -> np.ndarray:
    if bits.ndim == 1:
        return np.sort(bits)
    return bits[np.lexsort(bits.T[::-1])]


def array_checker(data: np.ndarray, key: Callable[[np.ndarray], np.ndarray]) -> Check:
    """Checks that a result is data in the order of key, every element kept."""
    expected = _bits(data[np.argsort(key(data), kind="stable")])
    input_bits: list[np.ndarray] = []  # sorted patterns of data, made on first need

    def check(result: np.ndarray) -> str | None:
        bits = _bits(result)
        if bits.shape == expected.shape and np.array_equal(bits, expected):
            return None
        if bits.shape != expected.shape:
            return f"wrong result: {len(result)} elements instead of {len(data)}"
        keys = key(result)
        if not np.all(keys[:-1] <= keys[1:]):
            return "wrong result: not in order"
        if not input_bits:
            input_bits.append(_sorted_bits(_bits(data)))
        if not np.array_equal(_sorted_bits(bits), input_bits[0]):
            return "wrong result: not a permutation of the input"
        return None

    return check


def _numpy_order(data: np.ndarray) -> Callable[[np.ndarray], np.ndarray]:
    """NumPy's own order (lexicographic for complex), to check the baselines."""
    ordered = np.unique(data)
    return lambda a: np.searchsorted(ordered, a)


# ---------------------------------------------------------------------------

@dataclass
class Kind:
    """An element kind: its data, the library call that sorts it, its baselines."""

    name: str
    description: str
    function: str                    # the library function that sorts it
    selectable: bool                 # the configuration chooses the algorithm
    integral: bool = False           # the integral-only algorithms run on it
    searchable: bool = False         # search() looks up its elements
    baselines: tuple[str, ...] = ()  # labels of the baselines of sorters(), the reference first

    # Other library functions that sort this kind, each with the baseline it is
    # compared with; the automatic choice is timed through them too.
    other_calls: tuple[tuple[str, str], ...] = ()

    def reference(self, via: str = "") -> str:
        """The baseline that the library's sort through function via (its main one when empty) is compared with."""
        return dict(self.other_calls)[via] if via else self.baselines[0]

    def missing(self, impl: Any) -> list[str]:
        """The library functions that sort this kind, when the module lacks them."""
        return [] if hasattr(impl, self.function) else [self.function]

    def pool(self, n: int, rng: np.random.Generator) -> Any:
        """n values in the library's ascending order."""
        raise NotImplementedError

    def build(self, pool: Any, ranks: np.ndarray, repeats_apart: bool = False) -> Any:
        """The data of the ranks; with repeats_apart, lists hold each repeat
        of a value as an object of its own."""
        raise NotImplementedError

    def sorters(self, impl: Any, data: Any) -> tuple[dict[str, Contender], list[Contender]]:
        """The library's sorts by function name and the baselines, each checked against data."""
        raise NotImplementedError


class ArrayKind(Kind):
    """NumPy arrays. The baselines sort the data as it is; the library may take
    it through another view (uint16 for float16, uint8 for bool)."""

    def __init__(self, name: str, description: str, function: str, *,
                 make_pool: Callable[[int, np.random.Generator], np.ndarray],
                 key: Callable[[np.ndarray], np.ndarray] = _value_keys,
                 library_view: Callable[[np.ndarray], np.ndarray] | None = None,
                 selectable: bool = False, integral: bool = False) -> None:
        super().__init__(name, description, function, selectable, integral,
                         baselines=("ndarray.sort", "numpy.sort"))
        self._make_pool = make_pool
        self._key = key
        self._library_view = library_view

    def pool(self, n: int, rng: np.random.Generator) -> np.ndarray:
        values = self._make_pool(n, rng)
        return values[np.argsort(self._key(values), kind="stable")]

    def build(self, pool: np.ndarray, ranks: np.ndarray, repeats_apart: bool = False) -> np.ndarray:
        return np.ascontiguousarray(pool[ranks])

    def sorters(self, impl: Any, data: np.ndarray) -> tuple[dict[str, Contender], list[Contender]]:
        function = getattr(impl, self.function)
        view = self._library_view
        if view is None:
            library = Contender("library", False, np.copy, function, _in_place,
                                array_checker(data, self._key))
        else:
            library = Contender("library", False, lambda d: view(d.copy()), function, _in_place,
                                array_checker(view(data), lambda a: self._key(a.view(data.dtype))))
        own = array_checker(data, _numpy_order(data))
        baselines = [
            Contender("ndarray.sort", True, np.copy, lambda a: a.sort(), _in_place, own),
            Contender("numpy.sort", True, lambda d: d, np.sort, _returned, own),
        ]
        return {self.function: library}, baselines


def _distinct_ints(low: int, n: int, rng: np.random.Generator, dtype: str) -> np.ndarray:
    span = max(INT_SPAN_PER_ELEMENT * n, 16)
    return (rng.choice(span, n, replace=False) + low).astype(dtype)


def _int_pool(dtype: str) -> Callable[[int, np.random.Generator], np.ndarray]:
    signed = np.dtype(dtype).kind == "i"

    def make(n: int, rng: np.random.Generator) -> np.ndarray:
        low = -(INT_SPAN_PER_ELEMENT * n // 2) if signed else 0
        return _distinct_ints(low, n, rng, dtype)

    return make


def _float_pool(dtype: str) -> Callable[[int, np.random.Generator], np.ndarray]:
    def make(n: int, rng: np.random.Generator) -> np.ndarray:
        return _no_negative_zero((rng.standard_normal(n) * 1000).astype(dtype))

    return make


def _no_negative_zero(a: np.ndarray) -> np.ndarray:
    a[a == 0] = 0
    return a


def _half_pool(n: int, rng: np.random.Generator) -> np.ndarray:
    return _no_negative_zero((rng.standard_normal(n) * 100).astype(np.float16))


def _bool_pool(n: int, rng: np.random.Generator) -> np.ndarray:
    return np.arange(n) >= n // 2


def _complex_pool(dtype: str) -> Callable[[int, np.random.Generator], np.ndarray]:
    def make(n: int, rng: np.random.Generator) -> np.ndarray:
        parts = rng.standard_normal((2, n)) * 1000
        values = np.empty(n, dtype=dtype)
        values.real = _no_negative_zero(parts[0])
        values.imag = _no_negative_zero(parts[1])
        return values

    return make


# ---------------------------------------------------------------------------

class Item:
    """A plain comparable object: the list kind that only Python can compare."""

    __slots__ = ("key",)

    def __init__(self, key: int) -> None:
        self.key = key

    def __lt__(self, other: Item) -> bool:
        return self.key < other.key

    def __le__(self, other: Item) -> bool:
        return self.key <= other.key

    def __gt__(self, other: Item) -> bool:
        return self.key > other.key

    def __ge__(self, other: Item) -> bool:
        return self.key >= other.key

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Item) and self.key == other.key

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        return f"Item({self.key})"


def new_object(x: Any) -> Any:
    """An object equal to x and of its type, but not x (where the interpreter
    does not share one object for the value: small ints, one-letter texts)."""
    if isinstance(x, Item):
        return Item(x.key)
    if isinstance(x, float):
        return float.fromhex(x.hex())
    if isinstance(x, str):
        return "".join(list(x)) if len(x) > 1 else x
    if isinstance(x, tuple):
        return tuple(new_object(v) for v in x)
    if isinstance(x, bytes):
        return bytes(bytearray(x)) if len(x) > 1 else x
    return int(str(x))


def list_checker(data: list[Any]) -> Check:
    """Checks that a result holds the objects of data in Python's order.

    Where the pool's values are all of the data, equal elements are the same
    object and the sorted list is unique: compared by identity with Python's
    sort of data. Equal values in distinct objects may stand in any order.
    """
    expected = sorted(data)

    def check(result: list[Any]) -> str | None:
        if len(result) == len(expected) and all(map(operator.is_, result, expected)):
            return None
        if not all(map(operator.le, result, result[1:])):
            return "wrong result: not in order"
        if Counter(map(id, result)) != Counter(map(id, data)):
            return "wrong result: not a permutation of the input"
        if len(result) == len(expected) and all(map(operator.eq, result, expected)):
            return None  # equal values of distinct objects, in another order
        return "wrong result: equal elements differ from the input's"

    return check


class ListKind(Kind):
    """Python lists. The library sorts a copy in place with sort_inplace, the
    reference being list.sort(); the automatic choice is also timed through
    sort, which returns a new list, against sorted()."""

    def __init__(self, name: str, description: str, *,
                 make_pool: Callable[[int, np.random.Generator], list[Any]],
                 searchable: bool, absent: Callable[[list[Any], np.random.Generator, int], list[Any]] | None = None
                 ) -> None:
        super().__init__(name, description, "sort_inplace", True, False, searchable,
                         baselines=("list.sort()", "sorted()"), other_calls=(("sort", "sorted()"),))
        self._make_pool = make_pool
        self._absent = absent

    def pool(self, n: int, rng: np.random.Generator) -> list[Any]:
        return self._make_pool(n, rng)

    def build(self, pool: list[Any], ranks: np.ndarray, repeats_apart: bool = False) -> list[Any]:
        if not repeats_apart:
            return [pool[r] for r in ranks.tolist()]
        seen: set[int] = set()
        out = []
        for r in ranks.tolist():
            out.append(new_object(pool[r]) if r in seen else pool[r])
            seen.add(r)
        return out

    def sorters(self, impl: Any, data: list[Any]) -> tuple[dict[str, Contender], list[Contender]]:
        check = list_checker(data)
        library = {"sort_inplace": Contender("library", False, list, impl.sort_inplace, _in_place, check)}
        if hasattr(impl, "sort"):
            library["sort"] = Contender("library", False, lambda d: d, impl.sort, _returned, check)
        baselines = [
            Contender("list.sort()", True, list, lambda a: a.sort(), _in_place, check),
            Contender("sorted()", True, lambda d: d, sorted, _returned, check),
        ]
        return library, baselines

    search_baselines = ("bisect",)

    def searchers(self, impl: Any, pool: list[Any], rng: np.random.Generator
                  ) -> tuple[Contender, list[Contender], int]:
        """Looking up about SEARCH_QUERIES targets in the sorted pool, with the
        library's search and with bisect: the contenders and the number of
        targets. Each result must be the target's index, or None if absent."""
        assert self._absent is not None
        present = [pool[i] for i in rng.integers(0, len(pool), SEARCH_QUERIES // 2).tolist()]
        absent = self._absent(pool, rng, SEARCH_QUERIES - len(present))
        queries = present + absent
        order = rng.permutation(len(queries)).tolist()
        queries = [queries[i] for i in order]
        index = {value: i for i, value in enumerate(pool)}
        expected = [index.get(q) for q in queries]

        def check(found: list[int | None]) -> str | None:
            for target, want, got in zip(queries, expected, found):
                if got != want:
                    return f"wrong result: search for {target!r} gave {got!r} instead of {want!r}"
            return None

        search = impl.search

        def run_library(_: Any) -> list[int | None]:
            return [search(pool, q) for q in queries]

        def run_bisect(_: Any) -> list[int | None]:
            return [bisect_index(pool, q) for q in queries]

        library = Contender("library", False, lambda d: None, run_library, _returned, check)
        return library, [Contender("bisect", True, lambda d: None, run_bisect, _returned, check)], len(queries)


def bisect_index(a: list[Any], target: Any) -> int | None:
    """What a user would write with bisect: the index of target in sorted a, or None."""
    i = bisect_left(a, target)
    return i if i < len(a) and a[i] == target else None


def _int_list_pool(n: int, rng: np.random.Generator) -> list[int]:
    values: list[int] = np.sort(_distinct_ints(-(INT_SPAN_PER_ELEMENT * n // 2), n, rng, "int64")).tolist()
    return values


def _absent_ints(pool: list[int], rng: np.random.Generator, count: int) -> list[int]:
    present = set(pool)
    span = max(INT_SPAN_PER_ELEMENT * len(pool), 16)
    candidates = (rng.integers(0, span, 4 * count + 8) - span // 2).tolist()
    return [c for c in dict.fromkeys(candidates) if c not in present][:count]


# The ints of "list-int-big" lie above this: beyond the interpreter's compact
# (one-digit) form, within 64 bits.
BIG_INT_BASE = 2**62


def _big_int_list_pool(n: int, rng: np.random.Generator) -> list[int]:
    return [BIG_INT_BASE + v for v in _int_list_pool(n, rng)]


def _absent_big_ints(pool: list[int], rng: np.random.Generator, count: int) -> list[int]:
    return [BIG_INT_BASE + v for v in _absent_ints([v - BIG_INT_BASE for v in pool], rng, count)]


def _float_list_pool(n: int, rng: np.random.Generator) -> list[float]:
    values = np.unique(rng.standard_normal(n) * 1000)
    while values.size < n:  # a repeated value: draw the missing ones again
        values = np.unique(np.concatenate([values, rng.standard_normal(n - values.size) * 1000]))
    floats: list[float] = _no_negative_zero(values).tolist()
    return floats


def _absent_floats(pool: list[float], rng: np.random.Generator, count: int) -> list[float]:
    present = set(pool)
    middles = [(a + b) / 2 for a, b in zip(pool, pool[1:])] or [pool[0] + 1.0]
    picks = [middles[i] for i in rng.integers(0, len(middles), count).tolist()]
    return [m for m in picks if m not in present]


_LETTERS = np.frombuffer(string.ascii_lowercase.encode(), dtype=np.uint8)


def _str_list_pool(n: int, rng: np.random.Generator) -> list[str]:
    values: set[str] = set()
    while len(values) < n:
        need = n - len(values)
        text = _LETTERS[rng.integers(0, 26, need * STRING_LENGTH)].tobytes().decode("ascii")
        values.update(text[i:i + STRING_LENGTH] for i in range(0, need * STRING_LENGTH, STRING_LENGTH))
    return sorted(values)


def _word_list_pool(non_ascii_share: float) -> Callable[[int, np.random.Generator], list[str]]:
    """Distinct words of random lowercase letters, of random lengths in
    WORD_LENGTHS; in the given share of them one letter, at a random place, is
    replaced by one of NON_ASCII_LETTERS."""
    shortest, longest = WORD_LENGTHS

    def make(n: int, rng: np.random.Generator) -> list[str]:
        values: set[str] = set()
        while len(values) < n:
            need = n - len(values)
            lengths = rng.integers(shortest, longest + 1, need)
            text = _LETTERS[rng.integers(0, 26, int(lengths.sum()))].tobytes().decode("ascii")
            ends = np.cumsum(lengths).tolist()
            words = [text[end - length:end] for end, length in zip(ends, lengths.tolist())]
            for i in np.flatnonzero(rng.random(need) < non_ascii_share).tolist():
                word = words[i]
                at = int(rng.integers(0, len(word)))
                letter = NON_ASCII_LETTERS[int(rng.integers(0, len(NON_ASCII_LETTERS)))]
                words[i] = word[:at] + letter + word[at + 1:]
            values.update(words)
        return sorted(values)

    return make


def _digit_list_pool(n: int, rng: np.random.Generator) -> list[str]:
    values: set[str] = set()
    while len(values) < n:
        values.update(map(str, rng.integers(0, DIGITS_BELOW, n - len(values)).tolist()))
    return sorted(values)


def _absent_strs(pool: list[str], rng: np.random.Generator, count: int) -> list[str]:
    # "~" occurs in no pool string.
    return [pool[i] + "~" for i in rng.integers(0, len(pool), count).tolist()]


# The ints of "list-int-wide" are drawn from [0, 2^64): about half of them at
# or above 2^63, beyond 64-bit signed keys.
WIDE_INT_END = 2**64


def _wide_int_list_pool(n: int, rng: np.random.Generator) -> list[int]:
    values: set[int] = set()
    while len(values) < n:
        values.update(int(v) for v in rng.integers(0, WIDE_INT_END, n - len(values), dtype=np.uint64).tolist())
    return sorted(values)


def _bytes_list_pool(n: int, rng: np.random.Generator) -> list[bytes]:
    return [w.encode() for w in _word_list_pool(0.0)(n, rng)]


# The ints of the tuple kinds lie below this: the str or first int repeats
# across tuples, as in records of a table.
TUPLE_INT_BELOW = 1000


def _str_int_tuple_pool(n: int, rng: np.random.Generator) -> list[tuple[str, int]]:
    words = _word_list_pool(0.0)(max(1, n // 10), rng)
    values: set[tuple[str, int]] = set()
    while len(values) < n:
        need = n - len(values)
        picks = rng.integers(0, len(words), need).tolist()
        numbers = rng.integers(0, TUPLE_INT_BELOW * 10, need).tolist()
        values.update((words[w], v) for w, v in zip(picks, numbers))
    return sorted(values)


def _int_int_tuple_pool(n: int, rng: np.random.Generator) -> list[tuple[int, int]]:
    values: set[tuple[int, int]] = set()
    while len(values) < n:
        need = n - len(values)
        values.update(zip(rng.integers(0, TUPLE_INT_BELOW, need).tolist(),
                          rng.integers(-2**40, 2**40, need).tolist()))
    return sorted(values)


def _int_float_list_pool(n: int, rng: np.random.Generator) -> list[int | float]:
    """Distinct ints and non-whole floats, half each (by rank, alternating)."""
    return [v if i % 2 == 0 else v + 0.5 for i, v in enumerate(_int_list_pool(n, rng))]


def _object_list_pool(n: int, rng: np.random.Generator) -> list[Item]:
    return [Item(k) for k in _int_list_pool(n, rng)]


# ---------------------------------------------------------------------------

def _generic(dtype: str, description: str) -> ArrayKind:
    integral = np.dtype(dtype).kind in "iu"
    return ArrayKind(dtype, description, "sort_numpy", selectable=True, integral=integral,
                     make_pool=_int_pool(dtype) if integral else _float_pool(dtype))


KINDS: tuple[Kind, ...] = (
    _generic("int32", "NumPy int32 array"),
    _generic("int64", "NumPy int64 array"),
    _generic("uint32", "NumPy uint32 array"),
    _generic("uint64", "NumPy uint64 array"),
    _generic("float32", "NumPy float32 array"),
    _generic("float64", "NumPy float64 array"),
    ArrayKind("float16", "NumPy float16 array, sorted by the library through its uint16 view",
              "sort_numpy_f16", make_pool=_half_pool, key=half_keys,
              library_view=lambda a: a.view(np.uint16)),
    ArrayKind("bool", "NumPy bool array, sorted by the library as uint8 storage",
              "sort_numpy_bool", make_pool=_bool_pool,
              library_view=lambda a: a.view(np.uint8)),
    ArrayKind("complex64", "NumPy complex64 array", "sort_numpy_c64",
              make_pool=_complex_pool("complex64"), key=morton_keys),
    ArrayKind("complex128", "NumPy complex128 array", "sort_numpy_c128",
              make_pool=_complex_pool("complex128"), key=morton_keys),
    ListKind("list-int", "Python list of int", make_pool=_int_list_pool, searchable=True, absent=_absent_ints),
    ListKind("list-int-big", "Python list of int around 2^62 (beyond the interpreter's compact form)",
             make_pool=_big_int_list_pool, searchable=True, absent=_absent_big_ints),
    ListKind("list-int-wide", "Python list of int in [0, 2^64), about half at or above 2^63",
             make_pool=_wide_int_list_pool, searchable=False),
    ListKind("list-int-float", "Python list of int and non-whole float, half each", make_pool=_int_float_list_pool,
             searchable=False),
    ListKind("list-float", "Python list of float", make_pool=_float_list_pool, searchable=True,
             absent=_absent_floats),
    ListKind("list-str", f"Python list of str ({STRING_LENGTH} random lowercase letters)",
             make_pool=_str_list_pool, searchable=True, absent=_absent_strs),
    ListKind("list-str-digits", "Python list of str (decimal digits of random integers below 10^12)",
             make_pool=_digit_list_pool, searchable=True, absent=_absent_strs),
    ListKind("list-str-words", f"Python list of str (words of {WORD_LENGTHS[0]} to {WORD_LENGTHS[1]} random "
             "lowercase letters)", make_pool=_word_list_pool(0.0), searchable=True, absent=_absent_strs),
    ListKind("list-str-nonascii", f"Python list of str (words as list-str-words, {NON_ASCII_SHARE:.0%} of them "
             "with a non-ASCII letter of 2, 3 or 4 bytes in UTF-8)", make_pool=_word_list_pool(NON_ASCII_SHARE),
             searchable=True, absent=_absent_strs),
    ListKind("list-bytes", "Python list of bytes (words as list-str-words)", make_pool=_bytes_list_pool,
             searchable=False),
    ListKind("list-tuple-str-int", f"Python list of (str, int) tuples (a tenth as many words as tuples, ints "
             f"below {TUPLE_INT_BELOW * 10})", make_pool=_str_int_tuple_pool, searchable=False),
    ListKind("list-tuple-int-int", f"Python list of (int, int) tuples (first ints below {TUPLE_INT_BELOW})",
             make_pool=_int_int_tuple_pool, searchable=False),
    ListKind("list-object", "Python list of plain objects ordered by a Python __lt__ (and the other comparisons)",
             make_pool=_object_list_pool, searchable=False),
)

KIND_NAMES: tuple[str, ...] = tuple(k.name for k in KINDS)
KINDS_BY_NAME: dict[str, Kind] = {k.name: k for k in KINDS}
