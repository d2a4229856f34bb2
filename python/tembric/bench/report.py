"""What the benchmark hands to a person: the terminal table, CSV and JSON files."""

from __future__ import annotations

import csv
import json
import os
import platform
import textwrap
from collections.abc import Iterable
from importlib import metadata
from pathlib import Path
from typing import Any

import numpy as np

from ..algorithms import SORTING_NAMES
from .kinds import KINDS_BY_NAME
from .runner import ERROR, NOT_APPLICABLE, OK, SKIPPED, UNAVAILABLE, Measurement, Settings
from .shapes import SHAPES_BY_NAME

# Width the notes under a table block are wrapped to.
TABLE_WIDTH = 100

# Version of the JSON file's layout; raised when a field changes meaning.
JSON_FORMAT = 1

CSV_FIELDS = ("operation", "kind", "shape", "size", "algorithm", "baseline", "status", "ns_per_unit", "unit",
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


def _version(distribution: str) -> str:
    try:
        return metadata.version(distribution)
    except metadata.PackageNotFoundError:
        return "not installed (run from a source tree)"


def describe_machine(impl: Any) -> dict[str, Any]:
    usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    memory = _memory_bytes()
    try:
        load = list(os.getloadavg())
    except (OSError, AttributeError):
        load = None
    return {
        "cpu": _cpu_model(),
        "architecture": platform.machine(),
        "logical_cpus": os.cpu_count(),
        "usable_cpus": usable,
        "memory_gib": round(memory / 2**30, 1) if memory else None,
        "os": platform.platform(),
        "python": f"{platform.python_implementation()} {platform.python_version()}",
        "numpy": np.__version__,
        "tembric": _version("tembric"),
        "module": getattr(impl, "__file__", "?"),
        "module_functions": sorted(n for n in dir(impl) if not n.startswith("_")),
        "load_average_at_start": load,
    }


def machine_summary(machine: dict[str, Any]) -> str:
    memory = f", {machine['memory_gib']} GiB" if machine.get("memory_gib") else ""
    return (f"{machine['cpu']} ({machine['usable_cpus']} usable CPUs{memory}), {machine['os']}, "
            f"{machine['python']}, NumPy {machine['numpy']}, tembric {machine['tembric']}")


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


_CELL_TEXT = {NOT_APPLICABLE: "n/a", UNAVAILABLE: "-", SKIPPED: "skip", ERROR: "ERROR"}


def _cell(m: Measurement | None) -> str:
    if m is None:
        return ""
    if m.status != OK:
        return _CELL_TEXT[m.status]
    ns = m.ns_per_unit
    assert ns is not None
    if m.baseline and m.algorithm == m.reference:
        return format_ns(ns)
    return f"{format_ns(ns)} {format_ratio(m.ratio)}" if m.ratio is not None else format_ns(ns)


# ---------------------------------------------------------------------------
# The terminal table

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


def _notes(rows: dict[str, list[Measurement]], status: str) -> dict[str, list[str]]:
    """Algorithms whose every measurement has this status, grouped by the note."""
    grouped: dict[str, list[str]] = {}
    for label, ms in rows.items():
        if all(m.status == status for m in ms):
            grouped.setdefault(ms[0].note, []).append(label)
    return grouped


def _wrapped(prefix: str, names: list[str]) -> list[str]:
    text = "every named algorithm" if set(names) >= set(SORTING_NAMES) else ", ".join(names)
    return textwrap.wrap(text, width=TABLE_WIDTH, initial_indent=f"  {prefix}: ",
                         subsequent_indent="      ", break_on_hyphens=False)


def render_legend(settings: Settings) -> str:
    """What the table's names and marks mean."""
    lines = [f"Times are ns per element (per query for searches), the median of {settings.repeat} runs; "
             "1.23x is the time relative to the block's first baseline (below 1x is faster). "
             "n/a: does not apply; skip: quadratic on this data and above --max-quadratic; "
             "-: not in this build."]
    lines.append("Kinds: " + "; ".join(f"{k} ({KINDS_BY_NAME[k].description})" for k in settings.kinds) + ".")
    lines.append("Shapes: " + "; ".join(f"{s} ({SHAPES_BY_NAME[s].description})" for s in settings.shapes) + ".")
    return "\n".join(textwrap.fill(line, width=TABLE_WIDTH, subsequent_indent="  ") for line in lines)


def render_table(results: list[Measurement], settings: Settings) -> str:
    """One block per kind, shape and operation: rows are the baselines and the
    algorithms, columns the sizes; each cell the time per element (per query
    for searches) and its ratio to the block's first baseline. Algorithms that
    ran at no size are named below the block instead."""
    lines: list[str] = []
    errors: list[str] = []
    for (operation, kind, shape), block in _blocks(results, settings):
        sizes = sorted({m.size for m in block})
        rows: dict[str, list[Measurement]] = {}
        for m in block:
            rows.setdefault(m.algorithm, []).append(m)
        reference = next((m.algorithm for m in block if m.baseline and m.algorithm == m.reference
                          and m.status == OK), "")
        unit = "query" if operation == "search" else "element"
        title = f"{kind}, {shape}" if operation == "sort" else f"{kind}, search in a sorted list"
        lines.append("")
        lines.append(f"{title}: ns per {unit} (time relative to {reference})" if reference
                     else f"{title}: ns per {unit}")
        not_applicable = _notes(rows, NOT_APPLICABLE)
        unavailable = _notes(rows, UNAVAILABLE)
        hidden = {label for group in (not_applicable, unavailable) for labels in group.values() for label in labels}
        shown = [label for label in rows if label not in hidden]
        if shown:
            name_width = max(14, *(len(label) for label in shown))
            cells = {label: {m.size: _cell(m) for m in rows[label]} for label in shown}
            width = max(10, *(len(c) for row in cells.values() for c in row.values()))
            lines.append(f"  {'':<{name_width}}" + "".join(f"  {'n=' + str(n):>{width}}" for n in sizes))
            for label in shown:
                lines.append(f"  {label:<{name_width}}"
                             + "".join(f"  {cells[label].get(n, ''):>{width}}" for n in sizes))
        for note, labels in not_applicable.items():
            lines.extend(_wrapped(f"n/a, {note}", labels))
        for note, labels in unavailable.items():
            lines.extend(_wrapped(f"unavailable, {note}", labels))
        for note in sorted({m.note for m in block if m.status == SKIPPED}):
            lines.append(f"  skip: {note}")
        for note in sorted({m.note for m in block if m.status == NOT_APPLICABLE and m.algorithm not in hidden}):
            lines.append(f"  n/a: {note}")
        for m in block:
            if m.status == ERROR:
                errors.append(f"  {title}, n={m.size}, {m.algorithm}: {m.note}")
    if errors:
        lines.append("")
        lines.append("ERRORS (not timed):")
        lines.extend(errors)
    return "\n".join(lines).lstrip("\n")


def render_fastest(results: list[Measurement]) -> str:
    """For each kind and shape, the fastest of the library's algorithms at the
    largest size measured, against the baseline and against "auto"."""
    best: dict[tuple[str, str, str], Measurement] = {}
    auto: dict[tuple[str, str, str, int], Measurement] = {}
    largest: dict[tuple[str, str, str], int] = {}
    for m in results:
        if m.status != OK or m.baseline:
            continue
        key = (m.operation, m.kind, m.shape)
        if m.size > largest.get(key, -1):
            largest[key] = m.size
    for m in results:
        key = (m.operation, m.kind, m.shape)
        if m.status != OK or m.baseline or m.size != largest.get(key):
            continue
        if m.algorithm == "auto":
            auto[(*key, m.size)] = m
        if key not in best or (m.seconds or 0) < (best[key].seconds or 0):
            best[key] = m
    if not best:
        return ""
    lines = ["Fastest at the largest size measured (time relative to the baseline; below 1 is faster):"]
    rows = []
    for (operation, kind, shape), m in best.items():
        a = auto.get((operation, kind, shape, m.size))
        where = shape if operation == "sort" else "search"
        rows.append((kind, where, f"n={m.size}", m.algorithm,
                     format_ratio(m.ratio) if m.ratio is not None else "",
                     f"auto {format_ratio(a.ratio)}" if a is not None and a.ratio is not None else ""))
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    for r in rows:
        lines.append("  " + "  ".join(f"{c:<{w}}" for c, w in zip(r, widths)).rstrip())
    return "\n".join(lines)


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
               started: str, duration: float, unavailable_kinds: dict[str, list[str]]) -> None:
    document = {
        "format": JSON_FORMAT,
        "started": started,
        "duration_seconds": round(duration, 3),
        "machine": machine,
        "settings": {
            "kinds": settings.kinds, "shapes": settings.shapes, "sizes": settings.sizes,
            "algorithms": settings.algorithms, "repeat": settings.repeat,
            "max_quadratic": settings.max_quadratic, "seed": settings.seed,
            "clock": {"cpu": "CPU time of the measuring thread", "wall": "elapsed time"}[settings.clock],
        },
        "kinds": {k: KINDS_BY_NAME[k].description for k in settings.kinds},
        "shapes": {s: SHAPES_BY_NAME[s].description for s in settings.shapes},
        "unavailable_kinds": {kind: {"missing": missing} for kind, missing in unavailable_kinds.items()},
        "results": [m.as_dict() for m in results],
    }
    with open(path, "w", encoding="utf-8") as f:
        json.dump(document, f, indent=1)
        f.write("\n")
