"""What the benchmark hands to a person: the terminal table, CSV and JSON files."""

from __future__ import annotations

import csv
import io
import json
import os
import platform
import textwrap
from collections.abc import Iterable
from pathlib import Path
from typing import Any

import numpy as np
from rich import box
from rich.console import Console, Group, RenderableType
from rich.padding import Padding
from rich.table import Table
from rich.text import Text

from .._version import __version__
from ..algorithms import SORTING_NAMES
from .kinds import KINDS_BY_NAME
from .runner import (AUTO, CLOCKS, NUMPY_FEATURES_VARIABLE, THREADS_VARIABLE, Measurement, Settings, Status,
                     usable_cpus)
from .shapes import SHAPES_BY_NAME
from .terminal import draws

# Width the notes under a table block are wrapped to.
TABLE_WIDTH = 100

# Version of the JSON file's layout; raised when a field changes meaning.
JSON_FORMAT = 1

CSV_FIELDS = ("operation", "kind", "shape", "size", "algorithm", "via", "baseline", "status", "ns_per_unit", "unit",
              "ratio", "reference", "seconds", "runs", "batch", "note", "machine")


# ---------------------------------------------------------------------------
# The machine

def _cpu_model() -> str:
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or platform.machine() or "unknown"


def _memory_bytes() -> int | None:
    try:
        return os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    except (ValueError, OSError, AttributeError):
        return None


def describe_machine(impl: Any) -> dict[str, Any]:
    memory = _memory_bytes()
    try:
        load = list(os.getloadavg())
    except (OSError, AttributeError):
        load = None
    return {
        "cpu": _cpu_model(),
        "architecture": platform.machine(),
        "logical_cpus": os.cpu_count(),
        "usable_cpus": usable_cpus(),
        "tembric_num_threads": os.environ.get(THREADS_VARIABLE),
        "simd": getattr(impl, "simd_level", None),
        "numpy_disabled_cpu_features": os.environ.get(NUMPY_FEATURES_VARIABLE),
        "memory_gib": round(memory / 2**30, 1) if memory else None,
        "os": platform.platform(),
        "python": f"{platform.python_implementation()} {platform.python_version()}",
        "numpy": np.__version__,
        "tembric": __version__,
        "module": getattr(impl, "__file__", "?"),
        "module_functions": sorted(n for n in dir(impl) if not n.startswith("_")),
        "load_average_at_start": load,
    }


def machine_summary(machine: dict[str, Any]) -> str:
    memory = f", {machine['memory_gib']} GiB" if machine.get("memory_gib") else ""
    threads = machine.get("tembric_num_threads")
    threads = f", {THREADS_VARIABLE}={threads}" if threads is not None else ""
    simd = f", vector level {machine['simd']}" if machine.get("simd") else ""
    disabled = machine.get("numpy_disabled_cpu_features")
    disabled = f" ({NUMPY_FEATURES_VARIABLE}={disabled})" if disabled else ""
    return (f"{machine['cpu']} ({machine['usable_cpus']} usable CPUs{memory}{threads}{simd}), {machine['os']}, "
            f"{machine['python']}, NumPy {machine['numpy']}{disabled}, tembric {machine['tembric']}")


# ---------------------------------------------------------------------------
# Numbers as text

def format_ns(value: float) -> str:
    if value < 10:
        return f"{value:.2f}"
    if value < 100:
        return f"{value:.1f}"
    return f"{value:,.0f}"


def format_ratio(value: float) -> str:
    if value < 10:
        return f"{value:.2f}x"
    if value < 100:
        return f"{value:.1f}x"
    return f"{value:,.0f}x"


# How a cell shows a measurement that has no time, and the colours of cells on a terminal.
_CELL_TEXT = {Status.NOT_APPLICABLE: "n/a", Status.UNAVAILABLE: "-", Status.SKIPPED: "skip", Status.ERROR: "ERROR"}
_CELL_STYLE = {Status.NOT_APPLICABLE: "dim", Status.UNAVAILABLE: "dim", Status.SKIPPED: "dim",
               Status.ERROR: "bold red"}
FASTER_STYLE = "green"
TITLE_STYLE = "bold"


def ratio_style(ratio: float | None) -> str:
    return FASTER_STYLE if ratio is not None and ratio < 1 else ""


def _cell(m: Measurement | None) -> Text:
    if m is None:
        return Text("")
    if m.status != Status.OK:
        return Text(_CELL_TEXT[m.status], style=_CELL_STYLE[m.status])
    ns = m.ns_per_unit
    assert ns is not None
    if m.baseline and m.algorithm == m.reference or m.ratio is None:
        return Text(format_ns(ns))
    return Text(f"{format_ns(ns)} {format_ratio(m.ratio)}", style=ratio_style(m.ratio))


# ---------------------------------------------------------------------------
# The terminal table, and the same as plain text

# The tables' frame: a line of dashes under the header and nothing else, in
# ASCII, so that the plain text reads the same in any encoding.
PLAIN_BOX = box.Box("    \n"
                    "    \n"
                    " -- \n"
                    "    \n"
                    "    \n"
                    "    \n"
                    "    \n"
                    "    \n", ascii=True)

# Width of the console that renders plain text: tables are never squeezed.
PLAIN_WIDTH = 10_000


def _table(*columns: str, show_header: bool = True) -> Table:
    table = Table(box=PLAIN_BOX, show_edge=False, pad_edge=False, show_header=show_header,
                  header_style=TITLE_STYLE)
    for i, title in enumerate(columns):
        table.add_column(title, justify="left" if i == 0 else "right", no_wrap=True)
    return table


def _indented(renderable: RenderableType) -> Padding:
    return Padding(renderable, (0, 0, 0, 2))


def _paragraph(text: str, style: str = "") -> Text:
    """Text wrapped at TABLE_WIDTH, the lines after the first indented."""
    return Text(textwrap.fill(text, width=TABLE_WIDTH, subsequent_indent="  ", break_on_hyphens=False), style=style)


def plain_text(parts: Iterable[RenderableType]) -> str:
    """The parts as plain text, without control codes, separated by blank lines."""
    buffer = io.StringIO()
    console = Console(file=buffer, width=PLAIN_WIDTH, force_terminal=False, color_system=None, no_color=True,
                      highlight=False, markup=False, emoji=False)
    for i, part in enumerate(parts):
        if i:
            console.print()
        console.print(part)
    return "\n".join(line.rstrip() for line in buffer.getvalue().splitlines()) + "\n"


def show(parts: list[RenderableType], console: Console, text: str) -> None:
    """Prints the parts on a terminal; elsewhere (a pipe, a file) writes their plain text."""
    if draws(console):
        for i, part in enumerate(parts):
            if i:
                console.print()
            console.print(part)
    else:
        console.file.write(text)
        console.file.flush()


def _blocks(results: list[Measurement], settings: Settings) -> list[tuple[tuple[str, str, str], list[Measurement]]]:
    """The measurements by operation, kind and shape: kind by kind, each kind's
    sorts shape by shape, then its searches."""
    blocks: dict[tuple[str, str, str], list[Measurement]] = {}
    for m in results:
        blocks.setdefault((m.operation, m.kind, m.shape), []).append(m)

    def order(key: tuple[str, str, str]) -> tuple[int, int, int]:
        operation, kind, shape = key
        return (settings.kinds.index(kind), operation == "search", settings.shapes.index(shape))

    return sorted(blocks.items(), key=lambda item: order(item[0]))


def _notes(rows: dict[str, list[Measurement]], status: Status) -> dict[str, list[str]]:
    """Rows whose every measurement has this status, grouped by the note."""
    grouped: dict[str, list[str]] = {}
    for label, ms in rows.items():
        if all(m.status == status for m in ms):
            grouped.setdefault(ms[0].note, []).append(label)
    return grouped


def _wrapped(prefix: str, names: list[str]) -> list[str]:
    text = "every named algorithm" if set(names) >= set(SORTING_NAMES) else ", ".join(names)
    return textwrap.wrap(text, width=TABLE_WIDTH, initial_indent=f"  {prefix}: ",
                         subsequent_indent="      ", break_on_hyphens=False)


def render_legend(settings: Settings) -> RenderableType:
    """What the table's names and marks mean."""
    clock = CLOCKS[settings.clock].description
    lines = [f"Times are ns per element (per query for searches), the median of {settings.repeat} runs, "
             f"measured as {clock} ({settings.clock_reason}); "
             "1.23x is the time relative to the block's first baseline (below 1x is faster; "
             "rows through another function, such as \"auto, sort()\", relative to its own baseline). "
             "n/a: does not apply; skip: quadratic on this data and above --max-quadratic; "
             "-: not in this build."]
    lines.append("Kinds: " + "; ".join(f"{k} ({KINDS_BY_NAME[k].description})" for k in settings.kinds) + ".")
    lines.append("Shapes: " + "; ".join(f"{s} ({SHAPES_BY_NAME[s].description})" for s in settings.shapes) + ".")
    return Group(*(_paragraph(line) for line in lines))


def _title(operation: str, kind: str, shape: str, block: list[Measurement]) -> str:
    title = f"{kind}, {shape}" if operation == "sort" else f"{kind}, search in a sorted list"
    unit = "query" if operation == "search" else "element"
    references = [m.algorithm for m in block if m.baseline and m.algorithm == m.reference and m.status == Status.OK]
    if not references:
        return f"{title}: ns per {unit}"
    others = sorted({(m.via, m.reference) for m in block if m.via and m.reference != references[0]})
    also = "".join(f"; {via}() relative to {reference}" for via, reference in others)
    return f"{title}: ns per {unit} (time relative to {references[0]}{also})"


def render_table(results: list[Measurement], settings: Settings) -> RenderableType:
    """One block per kind, shape and operation: rows are the baselines and the
    algorithms, columns the sizes; each cell the time per element (per query
    for searches) and its ratio to the block's first baseline. Algorithms that
    ran at no size are named below the block instead."""
    parts: list[RenderableType] = []
    errors: list[str] = []
    for (operation, kind, shape), block in _blocks(results, settings):
        sizes = sorted({m.size for m in block})
        rows: dict[str, list[Measurement]] = {}
        for m in block:
            rows.setdefault(m.label, []).append(m)
        title = _title(operation, kind, shape, block)
        if parts:
            parts.append(Text(""))
        parts.append(Text(title, style=TITLE_STYLE))
        not_applicable = _notes(rows, Status.NOT_APPLICABLE)
        unavailable = _notes(rows, Status.UNAVAILABLE)
        hidden = {label for group in (not_applicable, unavailable) for labels in group.values() for label in labels}
        shown = [label for label in rows if label not in hidden]
        if shown:
            table = _table("", *(f"n={n}" for n in sizes))
            for label in shown:
                by_size = {m.size: m for m in rows[label]}
                table.add_row(label, *(_cell(by_size.get(n)) for n in sizes))
            parts.append(_indented(table))
        notes: list[str] = []
        for note, labels in not_applicable.items():
            notes.extend(_wrapped(f"n/a, {note}", labels))
        for note, labels in unavailable.items():
            notes.extend(_wrapped(f"unavailable, {note}", labels))
        for note in sorted({m.note for m in block if m.status == Status.SKIPPED}):
            notes.append(f"  skip: {note}")
        for note in sorted({m.note for m in block if m.status == Status.NOT_APPLICABLE and m.label not in hidden}):
            notes.append(f"  n/a: {note}")
        if notes:
            parts.append(Text("\n".join(notes), style="dim"))
        title_short = title.split(":", 1)[0]
        for m in block:
            if m.status == Status.ERROR:
                errors.append(f"  {title_short}, n={m.size}, {m.label}: {m.note}")
    if errors:
        parts.append(Text(""))
        parts.append(Text("ERRORS (not timed):", style="bold red"))
        parts.append(Text("\n".join(errors)))
    return Group(*parts)


def render_fastest(results: list[Measurement]) -> RenderableType | None:
    """For each kind and shape, the fastest of the library's algorithms at the
    largest size measured, against the baseline and against "auto"."""
    best: dict[tuple[str, str, str], Measurement] = {}
    auto: dict[tuple[str, str, str, int], Measurement] = {}
    largest: dict[tuple[str, str, str], int] = {}
    for m in results:
        if m.status != Status.OK or m.baseline or m.via:
            continue
        key = (m.operation, m.kind, m.shape)
        if m.size > largest.get(key, -1):
            largest[key] = m.size
    for m in results:
        key = (m.operation, m.kind, m.shape)
        if m.status != Status.OK or m.baseline or m.via or m.size != largest.get(key):
            continue
        if m.algorithm == AUTO:
            auto[(*key, m.size)] = m
        if key not in best or (m.seconds or 0) < (best[key].seconds or 0):
            best[key] = m
    if not best:
        return None
    table = _table("kind", "data", "n", "fastest", "ratio", "auto", show_header=False)
    for (operation, kind, shape), m in best.items():
        a = auto.get((operation, kind, shape, m.size))
        table.add_row(kind, shape if operation == "sort" else "search", f"n={m.size}", m.algorithm,
                      Text(format_ratio(m.ratio), style=ratio_style(m.ratio)) if m.ratio is not None else "",
                      Text(f"auto {format_ratio(a.ratio)}", style=ratio_style(a.ratio))
                      if a is not None and a.ratio is not None else "")
    for column in table.columns[1:4]:
        column.justify = "left"
    return Group(Text("Fastest at the largest size measured (time relative to the baseline; below 1 is faster):",
                      style=TITLE_STYLE), _indented(table))


# ---------------------------------------------------------------------------
# Files

def write_csv(path: Path, results: Iterable[Measurement], machine: dict[str, Any]) -> None:
    summary = machine_summary(machine)
    with open(path, "w", newline="", encoding="utf-8") as f:
        writer = csv.DictWriter(f, fieldnames=CSV_FIELDS)
        writer.writeheader()
        for m in results:
            row = m.as_dict()
            row["runs"] = " ".join(f"{r:.9g}" for r in m.runs)
            row["machine"] = summary
            writer.writerow({k: ("" if row.get(k) is None else row[k]) for k in CSV_FIELDS})


def write_json(path: Path, results: list[Measurement], machine: dict[str, Any], settings: Settings,
               started: str, duration: float, unavailable_kinds: dict[str, list[str]],
               comparison: dict[str, Any] | None = None) -> None:
    document = {
        "format": JSON_FORMAT,
        "started": started,
        "duration_seconds": round(duration, 3),
        "machine": machine,
        "settings": {
            "kinds": settings.kinds, "shapes": settings.shapes, "sizes": settings.sizes,
            "algorithms": settings.algorithms, "repeat": settings.repeat,
            "max_quadratic": settings.max_quadratic, "seed": settings.seed,
            "clock": CLOCKS[settings.clock].description,
            "clock_name": settings.clock,
            "clock_reason": settings.clock_reason,
        },
        "kinds": {k: KINDS_BY_NAME[k].description for k in settings.kinds},
        "shapes": {s: SHAPES_BY_NAME[s].description for s in settings.shapes},
        "unavailable_kinds": {kind: {"missing": missing} for kind, missing in unavailable_kinds.items()},
        "results": [m.as_dict() for m in results],
    }
    if comparison is not None:
        document["comparison"] = comparison
    with open(path, "w", encoding="utf-8") as f:
        json.dump(document, f, indent=1)
        f.write("\n")
