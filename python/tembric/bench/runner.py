"""Running the measurements: which contender runs on what, timing, checking."""

from __future__ import annotations

import gc
import math
import statistics
import time
import zlib
from collections.abc import Callable
from dataclasses import asdict, dataclass, field
from typing import Any

import numpy as np

from ..algorithms import BY_NAME, SEARCHING_ALGORITHMS, SORTING_NAMES
from ..configuration import Configuration, configure
from .kinds import KINDS_BY_NAME, SEARCH_QUERIES, Contender, Kind, ListKind
from .shapes import SHAPES_BY_NAME, Shape

AUTO = "auto"

# Statuses of a measurement.
OK = "ok"
NOT_APPLICABLE = "n/a"         # the algorithm does not run on this kind or length
UNAVAILABLE = "unavailable"    # the module in use lacks the function or the algorithm
SKIPPED = "skipped"            # quadratic, and the size is above the cap
ERROR = "error"                # raised something unexpected, or sorted wrongly

# Configured as the fallback, so that an algorithm name the library does not
# register raises instead of silently running the fallback in its place.
NO_FALLBACK = "(no fallback)"

# One timed run sorts enough fresh copies, one after the other, to last at
# least this long, so that the timer's resolution and the call overhead do not
# dominate small inputs...
MIN_RUN_SECONDS = 0.001
# ...within these limits on the copies made for one run.
MAX_BATCH = 10_000
MAX_BATCH_ELEMENTS = 4_000_000


# The clocks a run can time with. The thread's CPU time leaves out the time the
# thread waited for a core, so that other programs on a busy machine disturb
# the figures less; every call measured runs on the calling thread (neither
# NumPy's sorts nor the library start threads).
CLOCKS: dict[str, Callable[[], float]] = {"cpu": time.thread_time, "wall": time.perf_counter}


@dataclass
class Settings:
    kinds: list[str]
    shapes: list[str]
    sizes: list[int]
    algorithms: list[str]     # "auto" and registry names, sorting and searching
    repeat: int
    max_quadratic: int
    seed: int = 0
    clock: str = "cpu"        # a key of CLOCKS

    def sorting_algorithms(self) -> list[str]:
        return [a for a in self.algorithms if a == AUTO or a in SORTING_NAMES]

    def searching_algorithms(self) -> list[str]:
        return [a for a in self.algorithms if a == AUTO or a in SEARCHING_ALGORITHMS]


@dataclass
class Measurement:
    operation: str            # "sort" or "search"
    kind: str
    shape: str
    size: int
    algorithm: str            # "auto", a registry name, or a baseline such as "ndarray.sort"
    baseline: bool
    status: str
    seconds: float | None = None      # median time of one call
    units: int = 0                    # elements sorted, or targets searched, by one call
    runs: list[float] = field(default_factory=list)  # the time of one call in each run
    batch: int = 0                    # calls timed together in one run
    note: str = ""
    reference: str = ""               # the baseline that ratio compares with
    ratio: float | None = None        # seconds / the reference's seconds

    @property
    def unit(self) -> str:
        return "element" if self.operation == "sort" else "query"

    @property
    def ns_per_unit(self) -> float | None:
        if self.seconds is None or self.units == 0:
            return None
        return self.seconds / self.units * 1e9

    def as_dict(self) -> dict[str, Any]:
        d = asdict(self)
        d["unit"] = self.unit
        d["ns_per_unit"] = self.ns_per_unit
        return d


def is_power_of_two(n: int) -> bool:
    return n > 0 and n & (n - 1) == 0


def classify(error: Exception) -> tuple[str, str]:
    """The status of a call that raised: the library's refusals of an algorithm
    that does not apply are no failure."""
    text = str(error)
    if isinstance(error, RuntimeError) and "not registered and fallback missing" in text:
        return UNAVAILABLE, "not registered in this build"
    if isinstance(error, ValueError) and (text.endswith(" requires an integral type")
                                          or "requires array size to be a power of 2" in text):
        return NOT_APPLICABLE, text
    return ERROR, f"{type(error).__name__}: {text}"


def _seed(*parts: object) -> int:
    return zlib.crc32("/".join(map(str, parts)).encode())


def sort_verdict(name: str, kind: Kind, shape: Shape, size: int, max_quadratic: int) -> tuple[str, str] | None:
    """Why a sorting algorithm is not run, or None when it is."""
    if name == AUTO:
        return None
    if not kind.selectable:
        return NOT_APPLICABLE, "this kind has a fixed routine; the configuration does not apply"
    info = BY_NAME[name]
    if info.integral_only and not kind.integral:
        return NOT_APPLICABLE, "integral element types only"
    if info.power_of_two and not is_power_of_two(size):
        return NOT_APPLICABLE, "lengths that are powers of two only"
    if (info.quadratic or name in shape.quadratic_for) and size > max_quadratic:
        return SKIPPED, f"quadratic here; size above --max-quadratic {max_quadratic}"
    return None


def search_verdict(kind: Kind, impl: Any) -> tuple[str, str] | None:
    if not kind.searchable:
        return NOT_APPLICABLE, "search takes int, float or str targets"
    if not hasattr(impl, "search"):
        return UNAVAILABLE, "search is not in this build"
    return None


@dataclass
class Entry:
    """One planned measurement: a contender's label and why it does not run, if it does not."""

    algorithm: str
    baseline: bool
    verdict: tuple[str, str] | None
    weight: float                     # estimated seconds, to spread the progress bar


@dataclass
class Group:
    """Measurements on the same data: one kind, shape and size, one operation."""

    operation: str
    kind: str
    shape: str
    size: int
    entries: list[Entry]

    def runs_anything(self) -> bool:
        return any(e.verdict is None for e in self.entries)


# Rough cost of one step of an algorithm, in nanoseconds, by kind: only to
# spread the progress bar over the run.
_KIND_COST = {"list-int": 6.0, "list-float": 6.0, "list-str": 12.0, "list-object": 80.0}


def _estimate(kind: str, size: int, steps: float, repeat: int) -> float:
    call = _KIND_COST.get(kind, 1.0) * steps * 1e-9
    return (repeat + 1) * max(call, MIN_RUN_SECONDS) + 1e-3


def plan(settings: Settings, impl: Any) -> list[Group]:
    """Every measurement of the run, grouped by the data it needs, in run order."""
    groups = []
    sorting, searching = settings.sorting_algorithms(), settings.searching_algorithms()
    for kind_name in settings.kinds:
        kind = KINDS_BY_NAME[kind_name]
        if kind.missing(impl):
            continue  # the module cannot sort this kind at all: reported once, not per figure
        for size in settings.sizes:
            n_log_n = size * math.log2(size + 2)
            for shape_name in settings.shapes:
                shape = SHAPES_BY_NAME[shape_name]
                if sorting:
                    entries = [Entry(b, True, None, _estimate(kind_name, size, n_log_n, settings.repeat))
                               for b in kind.baselines]
                    for label in sorting:
                        verdict = sort_verdict(label, kind, shape, size, settings.max_quadratic)
                        quadratic = label != AUTO and (BY_NAME[label].quadratic or label in shape.quadratic_for)
                        steps = size * size / 4 if quadratic else n_log_n
                        entries.append(Entry(label, False, verdict,
                                             _estimate(kind_name, size, steps, settings.repeat)))
                    groups.append(Group("sort", kind_name, shape_name, size, entries))
                if searching and shape_name == "sorted" and isinstance(kind, ListKind):
                    verdict = search_verdict(kind, impl)
                    queries = SEARCH_QUERIES
                    entries = [Entry(b, True, verdict, _estimate(kind_name, size, queries * 20, settings.repeat))
                               for b in (ListKind.search_baselines if verdict is None else ())]
                    for label in searching:
                        linear = label in ("linearsearch", "interpolationsearch")
                        steps = queries * (size if linear else 20)
                        entries.append(Entry(label, False, verdict,
                                             _estimate(kind_name, size, steps, settings.repeat)))
                    groups.append(Group("search", kind_name, shape_name, size, entries))
    for group in groups:
        for entry in group.entries:
            if entry.verdict is not None:
                entry.weight = 0.0
    return groups


def measure(contender: Contender, data: Any, repeat: int, batch_limit: int,
            clock: Callable[[], float] = time.perf_counter) -> tuple[str, float | None, list[float], int, str]:
    """(status, median seconds per call, seconds per call of each run, batch, note).

    A first call, not counted, checks the result and sets how many calls one
    run times together; each of the repeat runs then times a batch of calls on
    fresh inputs, prepared before the clock starts, and checks the last one.
    """
    try:
        prepared = contender.prepare(data)
        start = clock()
        returned = contender.call(prepared)
        first = clock() - start
        problem = contender.check(contender.result(prepared, returned))
        if problem:
            return ERROR, None, [], 0, problem
        del prepared, returned
        batch = max(1, min(batch_limit, math.ceil(MIN_RUN_SECONDS / max(first, 1e-9))))
        call = contender.call
        runs = []
        for _ in range(repeat):
            inputs = [contender.prepare(data) for _ in range(batch)]
            collecting = gc.isenabled()
            gc.disable()
            try:
                start = clock()
                for prepared in inputs:
                    returned = call(prepared)
                elapsed = clock() - start
            finally:
                if collecting:
                    gc.enable()
            problem = contender.check(contender.result(inputs[-1], returned))
            if problem:
                return ERROR, None, [], batch, problem
            runs.append(elapsed / batch)
            del inputs, prepared, returned
    except Exception as error:  # every failure is reported in the results, none stops the run
        status, note = classify(error)
        return status, None, [], 0, note
    return OK, statistics.median(runs), runs, batch, ""


Progress = Callable[[Group, Entry], None]


class Runner:
    """Makes the data of each group and measures its entries."""

    def __init__(self, settings: Settings, impl: Any, progress: Progress | None = None) -> None:
        self.settings = settings
        self.impl = impl
        self.progress = progress
        self.interrupted = False
        self._pool_key: tuple[str, int] | None = None
        self._pool: Any = None

    def _pool_for(self, kind: Kind, size: int) -> Any:
        if self._pool_key != (kind.name, size):
            self._pool = None  # free the previous pool first
            self._pool = kind.pool(size, np.random.default_rng(_seed(self.settings.seed, kind.name, size)))
            self._pool_key = (kind.name, size)
        return self._pool

    def run(self, groups: list[Group]) -> list[Measurement]:
        """The measurements of every group; those made so far when interrupted (Ctrl-C)."""
        results: list[Measurement] = []
        try:
            for group in groups:
                self._run_group(group, results)
        except KeyboardInterrupt:
            self.interrupted = True
        return results

    def _run_group(self, group: Group, out: list[Measurement]) -> None:
        kind = KINDS_BY_NAME[group.kind]
        size = group.size
        contenders: dict[str, Contender] = {}
        library: Contender | None = None
        units = size
        data: Any = None
        if group.runs_anything():
            pool = self._pool_for(kind, size)
            if group.operation == "sort":
                rng = np.random.default_rng(_seed(self.settings.seed, kind.name, size, group.shape))
                data = kind.build(pool, SHAPES_BY_NAME[group.shape].ranks(size, rng))
                library, baselines = kind.sorters(self.impl, data)
            else:
                assert isinstance(kind, ListKind)
                rng = np.random.default_rng(_seed(self.settings.seed, kind.name, size, "search"))
                library, baselines, units = kind.searchers(self.impl, pool, rng)
            contenders = {b.label: b for b in baselines}
        reference = kind.baselines[0] if group.operation == "sort" else ListKind.search_baselines[0]
        batch_limit = max(1, min(MAX_BATCH, MAX_BATCH_ELEMENTS // max(size, 1)))
        for entry in group.entries:
            m = Measurement(group.operation, group.kind, group.shape, size, entry.algorithm, entry.baseline,
                            OK, units=units, reference=reference)
            if entry.verdict is not None:
                m.status, m.note = entry.verdict
            else:
                if self.progress:
                    self.progress(group, entry)
                if entry.baseline:
                    contender, config = contenders[entry.algorithm], Configuration()
                else:
                    assert library is not None
                    contender = library
                    if entry.algorithm == AUTO:
                        config = Configuration()  # the automatic choice, with the default fallbacks
                    elif group.operation == "sort":
                        config = Configuration(sort_prefer=entry.algorithm, sort_fallback=NO_FALLBACK)
                    else:
                        config = Configuration(search_prefer=entry.algorithm, search_fallback=NO_FALLBACK)
                with configure(config):
                    m.status, m.seconds, m.runs, m.batch, m.note = measure(
                        contender, data, self.settings.repeat, batch_limit, CLOCKS[self.settings.clock])
            out.append(m)


def add_ratios(results: list[Measurement]) -> None:
    """Sets each measurement's ratio to the reference baseline of its row."""
    times = {(m.operation, m.kind, m.shape, m.size, m.algorithm): m.seconds
             for m in results if m.baseline and m.status == OK}
    for m in results:
        if m.status == OK and m.reference:
            base = times.get((m.operation, m.kind, m.shape, m.size, m.reference))
            if base and m.seconds is not None:
                m.ratio = m.seconds / base
