"""Running the measurements: which contender runs on what, timing, checking."""

from __future__ import annotations

import gc
import math
import os
import statistics
import time
import zlib
from collections.abc import Callable
from dataclasses import asdict, dataclass, field
from enum import Enum
from typing import Any

import numpy as np

from ..algorithms import BY_NAME, SEARCHING_ALGORITHMS, SORTING_NAMES
from ..configuration import Configuration
from ..configuration import configure_unchecked as configure
from .kinds import KINDS_BY_NAME, SEARCH_QUERIES, Contender, Kind, ListKind
from .shapes import SHAPES_BY_NAME, Shape

AUTO = "auto"


class Status(str, Enum):
    """What became of one planned measurement; the value is what the files hold."""

    OK = "ok"
    NOT_APPLICABLE = "n/a"         # the algorithm does not run on this kind or length
    UNAVAILABLE = "unavailable"    # the module in use lacks the function or the algorithm
    SKIPPED = "skipped"            # quadratic, and the size is above the cap
    ERROR = "error"                # raised something, or sorted wrongly

    def __str__(self) -> str:
        return self.value


@dataclass(frozen=True)
class Verdict:
    """Why a planned measurement is not timed."""

    status: Status
    note: str


# Configured as the fallback, so that an algorithm name the library does not
# register raises instead of silently running the fallback in its place.
NO_FALLBACK = "(no fallback)"

# The library's own fallbacks, which every build registers: with one of them
# configured, an unregistered preference sorts (or searches) instead of raising.
REGISTERED_FALLBACK = {"sort": "heapsort", "search": "linearsearch"}

# One timed run sorts enough fresh copies, one after the other, to last at
# least this long, so that the timer's resolution and the call overhead do not
# dominate small inputs...
MIN_RUN_SECONDS = 0.001
# ...within these limits on the copies made for one run.
MAX_BATCH = 10_000
MAX_BATCH_ELEMENTS = 4_000_000

# The environment variable that caps the library's worker threads.
THREADS_VARIABLE = "TEMBRIC_NUM_THREADS"

# The instruction-set levels of Tembric's array kernels (TEMBRIC_SIMD caps the
# level of a process), and for each the NumPy CPU features to disable so that
# NumPy sorts with the same instructions: all of them, its AVX2 kernels, or
# none of its vector kernels.
SIMD_VARIABLE = "TEMBRIC_SIMD"
NUMPY_FEATURES_VARIABLE = "NPY_DISABLE_CPU_FEATURES"
NUMPY_DISABLED_AT_LEVEL = {
    "avx512": "",
    "avx2": "X86_V4 AVX512_ICL AVX512_SPR",
    "none": "X86_V3 X86_V4 AVX512_ICL AVX512_SPR",
}


@dataclass(frozen=True)
class Clock:
    read: Callable[[], float]
    description: str


# The clocks a run can time with. The thread's CPU time leaves out the time the
# thread waited for a core, so that other programs on a busy machine disturb
# the figures less, but it does not count work done by other threads: it is
# honest only while the library runs on the calling thread alone.
CLOCKS: dict[str, Clock] = {
    "cpu": Clock(time.thread_time, "CPU time of the measuring thread"),
    "wall": Clock(time.perf_counter, "elapsed time"),
}
AUTO_CLOCK = "auto"


def usable_cpus() -> int:
    """The CPUs this process may run on."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def single_threaded() -> bool:
    """Whether the library cannot start worker threads: TEMBRIC_NUM_THREADS is 1,
    or the process may run on one CPU only."""
    value = os.environ.get(THREADS_VARIABLE, "").strip()
    return value == "1" or usable_cpus() == 1


def resolve_clock(choice: str) -> tuple[str, str]:
    """The clock a --clock choice stands for, and why."""
    if choice != AUTO_CLOCK:
        return choice, "chosen with --clock"
    if single_threaded():
        return "cpu", f"the library runs on one thread ({THREADS_VARIABLE}=1 or one usable CPU)"
    return "wall", f"the library may use several threads; {THREADS_VARIABLE}=1 gives one thread and CPU time"


@dataclass
class Settings:
    kinds: list[str]
    shapes: list[str]
    sizes: list[int]
    algorithms: list[str]     # "auto" and registry names, sorting and searching
    repeat: int
    max_quadratic: int
    seed: int = 0
    clock: str = "wall"       # a key of CLOCKS
    clock_reason: str = ""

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
    status: Status
    seconds: float | None = None      # median time of one call
    units: int = 0                    # elements sorted, or targets searched, by one call
    runs: list[float] = field(default_factory=list)  # the time of one call in each run
    batch: int = 0                    # calls timed together in one run
    note: str = ""
    reference: str = ""               # the baseline that ratio compares with
    ratio: float | None = None        # seconds / the reference's seconds
    via: str = ""                     # the library function timed, when not the kind's main one

    @property
    def label(self) -> str:
        """The row of the table and the line of the plot."""
        return row_label(self.algorithm, self.via)

    @property
    def key(self) -> tuple[str, str, str, int, str]:
        """What the measurement is of, the same in every run with the same options."""
        return self.operation, self.kind, self.shape, self.size, self.label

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
        d["status"] = self.status.value
        d["unit"] = self.unit
        d["ns_per_unit"] = self.ns_per_unit
        return d


@dataclass
class Timing:
    """What measure() found: the median time of one call and each run's, or why there is none."""

    status: Status
    seconds: float | None = None
    runs: list[float] = field(default_factory=list)
    batch: int = 0
    note: str = ""
    error: Exception | None = None    # what the library raised, if it did


def row_label(algorithm: str, via: str = "") -> str:
    """The name of a row of the table: the algorithm, and the library function
    timed when it is not the kind's main one ("auto, sort()")."""
    return f"{algorithm}, {via}()" if via else algorithm


def is_power_of_two(n: int) -> bool:
    return n > 0 and n & (n - 1) == 0


def _seed(*parts: object) -> int:
    return zlib.crc32("/".join(map(str, parts)).encode())


def sort_verdict(name: str, kind: Kind, shape: Shape, size: int, max_quadratic: int) -> Verdict | None:
    """Why a sorting algorithm is not run, or None when it is. The algorithms'
    traits say where the library refuses them; a refusal anywhere else is a
    fault of the library (or of the traits) and reported as an error."""
    if name == AUTO:
        return None
    if not kind.selectable:
        return Verdict(Status.NOT_APPLICABLE, "this kind has a fixed routine; the configuration does not apply")
    info = BY_NAME[name]
    if info.integral_only and not kind.integral:
        return Verdict(Status.NOT_APPLICABLE, "integral element types only")
    if info.power_of_two and not is_power_of_two(size):
        return Verdict(Status.NOT_APPLICABLE, "lengths that are powers of two only")
    if (info.quadratic or name in shape.quadratic_for) and size > max_quadratic:
        return Verdict(Status.SKIPPED, f"quadratic here; size above --max-quadratic {max_quadratic}")
    return None


def search_verdict(kind: Kind, impl: Any) -> Verdict | None:
    if not kind.searchable:
        return Verdict(Status.NOT_APPLICABLE, "search takes int, float or str targets")
    if not hasattr(impl, "search"):
        return Verdict(Status.UNAVAILABLE, "search is not in this build")
    return None


@dataclass
class Entry:
    """One planned measurement: a contender's label and why it does not run, if it does not."""

    algorithm: str
    baseline: bool
    verdict: Verdict | None
    weight: float                     # estimated seconds, to spread the progress bar
    via: str = ""                     # as Measurement.via

    @property
    def label(self) -> str:
        return row_label(self.algorithm, self.via)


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
_KIND_COST = {"list-int": 6.0, "list-float": 6.0, "list-str": 12.0, "list-str-digits": 12.0,
              "list-str-words": 12.0, "list-str-nonascii": 14.0, "list-object": 80.0}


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
                        if label == AUTO:
                            for via, _ in kind.other_calls:
                                missing = None if hasattr(impl, via) else Verdict(
                                    Status.UNAVAILABLE, f"{via} is not in this build")
                                entries.append(Entry(label, False, missing,
                                                     _estimate(kind_name, size, steps, settings.repeat), via))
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
            clock: Callable[[], float] = time.perf_counter) -> Timing:
    """The median time of one call, and the time of one call in each run.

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
            return Timing(Status.ERROR, note=problem)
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
                return Timing(Status.ERROR, batch=batch, note=problem)
            runs.append(elapsed / batch)
            del inputs, prepared, returned
    except Exception as error:  # every failure is reported in the results, none stops the run
        return Timing(Status.ERROR, note=f"{type(error).__name__}: {error}", error=error)
    return Timing(Status.OK, statistics.median(runs), runs, batch)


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
        self._registered: dict[tuple[str, str], bool] = {}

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

    @staticmethod
    def _configuration(operation: str, algorithm: str, fallback: str = NO_FALLBACK) -> Configuration:
        if algorithm == AUTO:
            return Configuration()  # the automatic choice, with the default fallbacks
        if operation == "sort":
            return Configuration(sort_prefer=algorithm, sort_fallback=fallback)
        return Configuration(search_prefer=algorithm, search_fallback=fallback)

    def _is_registered(self, operation: str, algorithm: str, contender: Contender, data: Any) -> bool:
        """Whether the library registers the algorithm: a name it does not
        register raises without a fallback, and runs with the library's own
        fallback configured. Told by that behaviour, once per name."""
        key = (operation, algorithm)
        if key not in self._registered:
            config = self._configuration(operation, algorithm, REGISTERED_FALLBACK[operation])
            try:
                with configure(config):
                    contender.call(contender.prepare(data))
                self._registered[key] = False
            except Exception:
                self._registered[key] = True
        return self._registered[key]

    def _run_group(self, group: Group, out: list[Measurement]) -> None:
        kind = KINDS_BY_NAME[group.kind]
        size = group.size
        contenders: dict[str, Contender] = {}
        library: dict[str, Contender] = {}
        units = size
        data: Any = None
        if group.runs_anything():
            pool = self._pool_for(kind, size)
            if group.operation == "sort":
                rng = np.random.default_rng(_seed(self.settings.seed, kind.name, size, group.shape))
                shape = SHAPES_BY_NAME[group.shape]
                data = kind.build(pool, shape.ranks(size, rng), repeats_apart=shape.repeats_apart)
                library, baselines = kind.sorters(self.impl, data)
            else:
                assert isinstance(kind, ListKind)
                rng = np.random.default_rng(_seed(self.settings.seed, kind.name, size, "search"))
                searcher, baselines, units = kind.searchers(self.impl, pool, rng)
                library = {"search": searcher}
            contenders = {b.label: b for b in baselines}
        batch_limit = max(1, min(MAX_BATCH, MAX_BATCH_ELEMENTS // max(size, 1)))
        clock = CLOCKS[self.settings.clock].read
        main = kind.function if group.operation == "sort" else "search"
        for entry in group.entries:
            reference = kind.reference(entry.via) if group.operation == "sort" else ListKind.search_baselines[0]
            m = Measurement(group.operation, group.kind, group.shape, size, entry.algorithm, entry.baseline,
                            Status.OK, units=units, reference=reference, via=entry.via)
            if entry.verdict is not None:
                m.status, m.note = entry.verdict.status, entry.verdict.note
            else:
                if self.progress:
                    self.progress(group, entry)
                if entry.baseline:
                    contender, config = contenders[entry.algorithm], Configuration()
                else:
                    contender = library[entry.via or main]
                    config = self._configuration(group.operation, entry.algorithm)
                with configure(config):
                    timing = measure(contender, data, self.settings.repeat, batch_limit, clock)
                if (isinstance(timing.error, RuntimeError) and not entry.baseline and entry.algorithm != AUTO
                        and not self._is_registered(group.operation, entry.algorithm, contender, data)):
                    timing = Timing(Status.UNAVAILABLE, note="not registered in this build")
                m.status, m.seconds, m.runs, m.batch, m.note = (timing.status, timing.seconds, timing.runs,
                                                                 timing.batch, timing.note)
            out.append(m)


def add_ratios(results: list[Measurement]) -> None:
    """Sets each measurement's ratio to the reference baseline of its row."""
    times = {(m.operation, m.kind, m.shape, m.size, m.algorithm): m.seconds
             for m in results if m.baseline and m.status == Status.OK}
    for m in results:
        if m.status == Status.OK and m.reference:
            base = times.get((m.operation, m.kind, m.shape, m.size, m.reference))
            if base and m.seconds is not None:
                m.ratio = m.seconds / base
