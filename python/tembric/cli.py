"""The command-line tool: ``tembric bench`` (also ``python -m tembric bench``)."""

from __future__ import annotations

import argparse
import datetime
import os
import subprocess
import sys
import tempfile
import textwrap
import time
from collections.abc import Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from ._version import __version__
from .algorithms import SEARCHING_ALGORITHMS, SORTING_NAMES
from .bench import compare as comparing
from .bench import plot as plotting
from .bench.kinds import KIND_NAMES, KINDS_BY_NAME
from .bench.runner import (AUTO, AUTO_CLOCK, CLOCKS, NUMPY_DISABLED_AT_LEVEL, NUMPY_FEATURES_VARIABLE,
                           SIMD_VARIABLE, THREADS_VARIABLE, Runner, Settings, Status, add_ratios, plan, resolve_clock,
                           single_threaded)
from .bench.shapes import SHAPE_NAMES

ALGORITHM_NAMES: tuple[str, ...] = (AUTO, *SORTING_NAMES, *SEARCHING_ALGORITHMS)


@dataclass(frozen=True)
class Preset:
    kinds: tuple[str, ...]
    sizes: tuple[int, ...]
    repeat: int
    max_quadratic: int


# The run without options: about a minute on two cores. Powers of two, so
# that bitonic sort takes part.
DEFAULT = Preset(kinds=("int32", "float64", "float16", "complex64", "list-int", "list-str"),
                 sizes=(16, 128, 1024, 8192, 65536), repeat=3, max_quadratic=1024)

# --quick: every kind, small sizes: about half a minute.
QUICK = Preset(kinds=KIND_NAMES, sizes=(16, 128, 1024), repeat=3, max_quadratic=1024)

DEFAULT_OUT = "tembric-bench"

# Exit statuses besides 0 (success) and 2 (bad options, nothing run).
EXIT_WRONG_RESULT = 1
EXIT_WORSE = 3
EXIT_INTERRUPTED = 130


def _names(parser: argparse.ArgumentParser, option: str, text: str, valid: Sequence[str]) -> list[str]:
    """Comma-separated names, or "all", in their canonical order; exits on an unknown one."""
    wanted = [t.strip() for t in text.split(",") if t.strip()]
    if wanted == ["all"]:
        return list(valid)
    unknown = [w for w in wanted if w not in valid]
    if unknown or not wanted:
        what = option.removeprefix("--")
        bad = ", ".join(repr(u) for u in unknown) if unknown else "nothing"
        parser.error(f"unknown {what} {bad} for {option}; valid {what}: {', '.join(valid)} (or all)")
    return [v for v in valid if v in wanted]


_SUFFIXES = {"k": 1000, "K": 1000, "m": 1_000_000, "M": 1_000_000}


def _size(text: str) -> int:
    t = text.strip().replace("_", "")
    factor = _SUFFIXES.get(t[-1:], 1)
    if factor != 1:
        t = t[:-1]
    if not t.isdigit() or int(t) * factor < 1:
        raise ValueError(text)
    return int(t) * factor


def _sizes(parser: argparse.ArgumentParser, text: str) -> list[int]:
    try:
        sizes = sorted({_size(t) for t in text.split(",") if t.strip()})
    except ValueError as error:
        parser.error(f"invalid size {str(error)!r} for --sizes: sizes are positive integers such as 1000, 64k or 2M")
    if not sizes:
        parser.error("--sizes needs at least one size")
    return sizes


def _percent(text: str) -> float:
    try:
        value = float(text.strip().removesuffix("%"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
    if not 0 <= value < float("inf"):
        raise argparse.ArgumentTypeError(f"{text!r} is not a percentage of 0 or more")
    return value


def _count(minimum: int) -> Any:
    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not an integer") from None
        if value < minimum:
            raise argparse.ArgumentTypeError(f"{value} is below {minimum}")
        return value

    return parse


def _listing(title: str, names: Sequence[str]) -> str:
    return textwrap.fill(", ".join(names), width=78, initial_indent=f"{title:<16}",
                         subsequent_indent=" " * 16, break_on_hyphens=False) + "\n"


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="tembric", description="Tembric: sorting and searching algorithms for Python lists and NumPy arrays.")
    parser.add_argument("--version", action="version", version=f"tembric {__version__}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    bench = commands.add_parser(
        "bench", help="time every algorithm against NumPy's and Python's own sorts",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        description=(
            "Times every applicable algorithm and the automatic choice (auto) against the baselines\n"
            "(numpy.sort, ndarray.sort, sorted(), list.sort(), bisect) on every element kind, data shape\n"
            "and size asked for. Each figure is the median of several runs on fresh copies of the same\n"
            "input; every result is checked, and a wrong one is reported as an error, not timed.\n"
            "Writes a table to the terminal, and results.csv, results.json, table.txt and one\n"
            "plot-KIND.png per element kind to the output folder."),
        epilog=(
            _listing("element kinds:", KIND_NAMES) + _listing("data shapes:", SHAPE_NAMES)
            + _listing("algorithms:", ALGORITHM_NAMES) + "\n"
            + textwrap.fill(
                f"Without options: kinds {','.join(DEFAULT.kinds)}, every shape, sizes "
                f"{','.join(map(str, DEFAULT.sizes))}, --repeat {DEFAULT.repeat}, --max-quadratic "
                f"{DEFAULT.max_quadratic}: about a minute on two cores. --quick: every kind, sizes "
                f"{','.join(map(str, QUICK.sizes))}, --repeat {QUICK.repeat}, --max-quadratic "
                f"{QUICK.max_quadratic}. Searches are timed on the sorted shape of the list kinds.",
                width=78, break_on_hyphens=False)))
    bench.add_argument("--kinds", metavar="LIST", help="element kinds, comma-separated, or all")
    bench.add_argument("--shapes", metavar="LIST", help="data shapes, comma-separated, or all (default: all)")
    bench.add_argument("--sizes", metavar="LIST", help="numbers of elements, comma-separated (64k = 64000)")
    bench.add_argument("--algorithms", metavar="LIST",
                       help="auto and algorithm names, comma-separated, or all (default: all); "
                            "the baselines always run")
    bench.add_argument("--repeat", metavar="N", type=_count(1), help="timed runs per figure; the median counts")
    bench.add_argument("--max-quadratic", metavar="N", type=_count(0),
                       help="largest size given to algorithms that are quadratic on the data (larger: skipped)")
    bench.add_argument("--out", metavar="DIR", default=DEFAULT_OUT,
                       help=f"folder for the CSV, JSON, table and plots (default: ./{DEFAULT_OUT})")
    bench.add_argument("--quick", action="store_true", help="a short run over every kind at small sizes")
    bench.add_argument("--seed", metavar="N", type=_count(0), default=0, help="seed of the random data (default: 0)")
    bench.add_argument("--clock", choices=(AUTO_CLOCK, *CLOCKS), default=AUTO_CLOCK,
                       help=f"wall: elapsed time; cpu: the measuring thread's CPU time, which other programs "
                            f"disturb less but which misses the library's worker threads; {AUTO_CLOCK} (default): "
                            f"cpu when {THREADS_VARIABLE}=1 or one CPU is usable, else wall")
    bench.add_argument("--compare", metavar="FILE",
                       help="a results.json of an earlier run: report every ratio that got worse by more than "
                            f"--margin, and exit with status {EXIT_WORSE} if one did")
    bench.add_argument("--margin", metavar="PERCENT", type=_percent,
                       help=f"noise margin of --compare, in percent (default: {comparing.DEFAULT_MARGIN_PERCENT:g})")
    bench.add_argument("--no-plot", action="store_true", help="draw no plot")
    bench.add_argument("--numpy-api", metavar="CALLS", nargs="?", const="all",
                       help="time tembric.numpy's calls against NumPy's instead (comma-separated calls or all; "
                            "--kinds then names dtypes; see tembric.bench.front)")
    bench.add_argument("--simd", metavar="LEVEL", choices=tuple(NUMPY_DISABLED_AT_LEVEL),
                       help=f"run in a new process with Tembric's vector level capped at LEVEL "
                            f"({', '.join(NUMPY_DISABLED_AT_LEVEL)}; {SIMD_VARIABLE}) and NumPy's CPU features "
                            f"limited to the same instructions ({NUMPY_FEATURES_VARIABLE})")
    return parser


def settings_from(parser: argparse.ArgumentParser, args: argparse.Namespace) -> Settings:
    preset = QUICK if args.quick else DEFAULT
    if args.margin is not None and args.compare is None:
        parser.error("--margin needs --compare")
    clock, reason = resolve_clock(args.clock)
    return Settings(
        kinds=_names(parser, "--kinds", args.kinds, KIND_NAMES) if args.kinds else list(preset.kinds),
        shapes=_names(parser, "--shapes", args.shapes, SHAPE_NAMES) if args.shapes else list(SHAPE_NAMES),
        sizes=_sizes(parser, args.sizes) if args.sizes else list(preset.sizes),
        algorithms=(_names(parser, "--algorithms", args.algorithms, ALGORITHM_NAMES) if args.algorithms
                    else list(ALGORITHM_NAMES)),
        repeat=args.repeat if args.repeat is not None else preset.repeat,
        max_quadratic=args.max_quadratic if args.max_quadratic is not None else preset.max_quadratic,
        seed=args.seed,
        clock=clock,
        clock_reason=reason,
    )


def check_output_folder(folder: Path) -> str | None:
    """None when files can be written into folder (created if needed), else why not."""
    try:
        folder.mkdir(parents=True, exist_ok=True)
        with tempfile.TemporaryFile(dir=folder):
            pass
    except OSError as error:
        return f"cannot write to the output folder {str(folder)!r}: {error.strerror or error}"
    return None


def _rich_missing() -> str | None:
    try:
        import rich  # noqa: F401
    except ImportError:
        return "the package rich is not installed (pip install 'tembric[bench]')"
    return None


def bench(args: argparse.Namespace, settings: Settings, impl: Any) -> int:
    def error(text: str) -> int:
        print(f"tembric bench: error: {text}", file=sys.stderr)
        return 2

    def note(text: str) -> None:
        print(f"tembric bench: note: {text}", file=sys.stderr)

    without_rich = _rich_missing()
    if without_rich:
        return error(without_rich)
    from .bench.progress import ProgressBar
    from .bench.report import (describe_machine, machine_summary, plain_text, render_fastest, render_legend,
                               render_table, show, write_csv, write_json)
    from .bench.terminal import console_for

    saved = None
    if args.compare is not None:
        try:
            saved = comparing.load(Path(args.compare))
        except comparing.CompareError as problem:
            return error(f"--compare: {problem}")
    unavailable = {name: KINDS_BY_NAME[name].missing(impl) for name in settings.kinds}
    unavailable = {name: missing for name, missing in unavailable.items() if missing}
    for name, missing in unavailable.items():
        note(f"{name} is skipped: {', '.join(missing)} is not in this build")
    groups = plan(settings, impl)
    if not groups:
        return error("nothing to measure: the kinds chosen cannot be sorted by this build, "
                     "or only searches were asked for and no list kind was chosen")
    if saved is not None and not comparing.planned_keys(groups) & saved.ratios.keys():
        return error(f"--compare: {args.compare} holds no ratio of the kinds, shapes, sizes and algorithms "
                     "of this run")
    out = Path(args.out)
    problem = check_output_folder(out)
    if problem:
        return error(problem)
    no_plot = "--no-plot given" if args.no_plot else plotting.available()
    if no_plot and not args.no_plot:
        note(no_plot)
    machine = describe_machine(impl)
    if saved is not None:
        for difference in comparing.differences(saved, machine, settings.clock):
            note(f"{args.compare} was measured otherwise: {difference}")
    if settings.clock == "cpu" and not single_threaded():
        note(f"the CPU time of the measuring thread misses work the library's worker threads do; "
             f"set {THREADS_VARIABLE}=1 or use --clock wall")
    count = sum(1 for g in groups for e in g.entries if e.verdict is None)
    print(f"tembric bench: {count} measurements; kinds {','.join(settings.kinds)}; "
          f"sizes {','.join(map(str, settings.sizes))}; median of {settings.repeat} runs, "
          f"{CLOCKS[settings.clock].description}; quadratic algorithms up to n={settings.max_quadratic}",
          file=sys.stderr)
    started = datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")
    clock = time.monotonic()
    progress = ProgressBar(groups)
    runner = Runner(settings, impl, progress)
    results = runner.run(groups)
    progress.finish()
    duration = time.monotonic() - clock
    if runner.interrupted:
        print(f"tembric bench: interrupted; reporting the {len(results)} results so far", file=sys.stderr)
    add_ratios(results)
    comparison = comparing.compare(saved, results, args.margin if args.margin is not None
                                   else comparing.DEFAULT_MARGIN_PERCENT) if saved is not None else None

    parts = [render_legend(settings), render_table(results, settings), render_fastest(results),
             comparing.render(comparison) if comparison is not None else None]
    parts = [part for part in parts if part is not None]
    text = plain_text(parts)
    show(parts, console_for(sys.stdout), text)
    (out / "table.txt").write_text(text, encoding="utf-8")
    write_csv(out / "results.csv", results, machine)
    write_json(out / "results.json", results, machine, settings, started, duration, unavailable,
               comparing.as_dict(comparison) if comparison is not None else None)
    written = [out / "table.txt", out / "results.csv", out / "results.json"]
    if not no_plot:
        subtitle = f"{machine_summary(machine)}; median of {settings.repeat} runs; {started}"
        for kind in settings.kinds:
            path = out / f"plot-{kind}.png"
            if plotting.plot_kind(path, kind, results, subtitle):
                written.append(path)
    print(f"\nMachine: {machine_summary(machine)}")
    print("Wrote " + ", ".join(str(p) for p in written))
    errors = sum(1 for m in results if m.status == Status.ERROR)
    if errors:
        print(f"tembric bench: {errors} measurements failed; see ERRORS above", file=sys.stderr)
        return EXIT_WRONG_RESULT
    if runner.interrupted:
        return EXIT_INTERRUPTED
    if comparison is not None and comparison.worse:
        print(f"tembric bench: {len(comparison.worse)} ratios got worse than in {args.compare}; see WORSE above",
              file=sys.stderr)
        return EXIT_WORSE
    return 0


def _numpy_api(parser: argparse.ArgumentParser, args: argparse.Namespace) -> int:
    """tembric bench --numpy-api: tembric.numpy against NumPy (bench/front.py)."""
    from .bench import front

    try:
        calls = front.parse_names(args.numpy_api, front.CALLS, front.CALLS, "--numpy-api")
        dtypes = front.parse_names(args.kinds, front.DTYPES, front.DEFAULT_DTYPES, "--kinds")
    except ValueError as error:
        parser.error(str(error))
    if args.margin is not None and args.compare is None:
        parser.error("--margin needs --compare")
    saved = None
    if args.compare is not None:
        try:
            saved = (Path(args.compare), *front.load_saved(Path(args.compare)))
        except ValueError as problem:
            print(f"tembric bench: error: --compare: {problem}", file=sys.stderr)
            return 2
    clock, _ = resolve_clock(args.clock)
    default_sizes, default_repeat = (front.QUICK_SIZES, front.QUICK_REPEAT) if args.quick else (
        front.DEFAULT_SIZES, front.DEFAULT_REPEAT)
    errors, worse = front.run(dtypes, _sizes(parser, args.sizes) if args.sizes else default_sizes, calls,
                              args.repeat or default_repeat, clock, args.seed, Path(args.out), saved,
                              args.margin if args.margin is not None else comparing.DEFAULT_MARGIN_PERCENT)
    if errors:
        return EXIT_WRONG_RESULT
    return EXIT_WORSE if worse else 0


def runs_at_level(level: str) -> bool:
    """Whether this process has Tembric capped at level and NumPy at the same instructions."""
    return (os.environ.get(SIMD_VARIABLE) == level
            and os.environ.get(NUMPY_FEATURES_VARIABLE, "") == NUMPY_DISABLED_AT_LEVEL[level])


def main(argv: Sequence[str] | None = None, impl: Any = None) -> int:
    """Runs the tool; impl is the extension module (another object only in tests)."""
    parser = build_parser()
    args = parser.parse_args(argv)
    if args.simd is not None and not runs_at_level(args.simd):
        # NumPy reads its variable once, when it is imported: only a new
        # process runs under both settings.
        child = {**os.environ, SIMD_VARIABLE: args.simd, NUMPY_FEATURES_VARIABLE: NUMPY_DISABLED_AT_LEVEL[args.simd]}
        if not child[NUMPY_FEATURES_VARIABLE]:
            del child[NUMPY_FEATURES_VARIABLE]
        command = [sys.executable, "-m", "tembric", *(sys.argv[1:] if argv is None else argv)]
        return subprocess.run(command, env=child, check=False).returncode
    if args.numpy_api is not None:
        return _numpy_api(parser, args)
    if impl is None:
        import _tembric_impl as impl
    settings = settings_from(parser, args)
    return bench(args, settings, impl)


if __name__ == "__main__":  # pragma: no cover
    sys.exit(main())
