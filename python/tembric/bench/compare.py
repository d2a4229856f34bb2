"""Comparing a run with a saved results.json: every ratio to the baseline that
got worse by more than a noise margin.

Ratios, not times, are compared: each is measured against a baseline in the
same run, so that a slower or busier machine moves both alike.
"""

from __future__ import annotations

import json
from dataclasses import dataclass
from pathlib import Path
from typing import Any

from .runner import Group, Measurement, row_label

# What a figure is of: operation, kind, shape, size and the row's label.
Key = tuple[str, str, str, int, str]

# The default margin, in percent: ratios of repeated runs on a quiet machine
# move by a few percent.
DEFAULT_MARGIN_PERCENT = 10.0

# The layouts of results.json that can be compared with.
READABLE_FORMATS = (1,)


class CompareError(Exception):
    """The saved file cannot be compared with."""


@dataclass(frozen=True)
class Saved:
    """The ratios of a saved run, and what it was measured on."""

    path: Path
    started: str
    machine: dict[str, Any]
    clock: str
    ratios: dict[Key, float]


@dataclass(frozen=True)
class Change:
    key: Key
    before: float
    after: float

    @property
    def factor(self) -> float:
        return self.after / self.before


@dataclass(frozen=True)
class Comparison:
    saved: Saved
    margin_percent: float
    compared: int
    worse: list[Change]
    better: list[Change]


def load(path: Path) -> Saved:
    """The library's ratios in a results.json written by this tool."""
    try:
        document = json.loads(path.read_text(encoding="utf-8"))
    except OSError as error:
        raise CompareError(f"cannot read {str(path)!r}: {error.strerror or error}") from None
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        raise CompareError(f"{str(path)!r} is not a JSON file: {error}") from None
    if not isinstance(document, dict) or not isinstance(document.get("results"), list):
        raise CompareError(f"{str(path)!r} is not a results.json of tembric bench")
    if document.get("format") not in READABLE_FORMATS:
        raise CompareError(f"{str(path)!r} has format {document.get('format')!r}; this tool reads format "
                           + ", ".join(map(str, READABLE_FORMATS)))
    ratios: dict[Key, float] = {}
    try:
        for row in document["results"]:
            if row["baseline"] or not isinstance(row.get("ratio"), (int, float)) or row["ratio"] <= 0:
                continue
            key = (row["operation"], row["kind"], row["shape"], int(row["size"]),
                   row_label(row["algorithm"], row.get("via") or ""))
            ratios[key] = float(row["ratio"])
    except (KeyError, TypeError, ValueError) as error:
        raise CompareError(f"{str(path)!r} has a result without {error}") from None
    settings = document.get("settings") or {}
    return Saved(path, str(document.get("started", "?")), document.get("machine") or {},
                 str(settings.get("clock_name") or settings.get("clock") or "?"), ratios)


def planned_keys(groups: list[Group]) -> set[Key]:
    """The library's figures a run of these groups will measure."""
    return {(g.operation, g.kind, g.shape, g.size, e.label)
            for g in groups for e in g.entries if not e.baseline and e.verdict is None}


def compare(saved: Saved, results: list[Measurement], margin_percent: float) -> Comparison:
    """The ratios measured in both runs, and those that moved by more than the margin."""
    factor = 1 + margin_percent / 100
    worse, better, compared = [], [], 0
    for m in results:
        before = saved.ratios.get(m.key)
        if m.baseline or m.ratio is None or before is None:
            continue
        compared += 1
        change = Change(m.key, before, m.ratio)
        if change.factor > factor:
            worse.append(change)
        elif change.factor < 1 / factor:
            better.append(change)
    worse.sort(key=lambda c: -c.factor)
    better.sort(key=lambda c: c.factor)
    return Comparison(saved, margin_percent, compared, worse, better)


def differences(saved: Saved, machine: dict[str, Any], clock: str) -> list[str]:
    """What differs between the saved run's machine and clock and this run's."""
    notes = []
    for field, what in (("cpu", "CPU"), ("usable_cpus", "usable CPUs"), ("tembric_num_threads", "TEMBRIC_NUM_THREADS"),
                        ("simd", "vector level"), ("numpy_disabled_cpu_features", "NPY_DISABLE_CPU_FEATURES")):
        if field in saved.machine and saved.machine[field] != machine.get(field):
            notes.append(f"{what} {saved.machine[field]!r} there, {machine.get(field)!r} here")
    if saved.clock not in ("?", clock):
        notes.append(f"clock {saved.clock!r} there, {clock!r} here")
    return notes


def _describe(key: Key) -> str:
    operation, kind, shape, size, label = key
    return f"{kind}, {shape if operation == 'sort' else 'search'}, n={size}, {label}"


def render(comparison: Comparison) -> Any:
    """The comparison as a rich renderable."""
    from rich.console import Group as RichGroup
    from rich.console import RenderableType
    from rich.text import Text

    margin = f"{comparison.margin_percent:g}%"
    head = (f"Compared with {comparison.saved.path} ({comparison.saved.started}): {comparison.compared} ratios; "
            f"{len(comparison.worse)} worse and {len(comparison.better)} better by more than {margin}.")
    parts: list[RenderableType] = [Text(head, style="bold")]
    if comparison.worse:
        lines = [f"  {_describe(c.key)}: {c.before:.3g}x -> {c.after:.3g}x (+{(c.factor - 1) * 100:.0f}%)"
                 for c in comparison.worse]
        parts.append(Text(f"WORSE by more than {margin}:", style="bold red"))
        parts.append(Text("\n".join(lines)))
    return RichGroup(*parts)


def as_dict(comparison: Comparison) -> dict[str, Any]:
    def changes(items: list[Change]) -> list[dict[str, Any]]:
        return [{"operation": c.key[0], "kind": c.key[1], "shape": c.key[2], "size": c.key[3], "row": c.key[4],
                 "before": c.before, "after": c.after} for c in items]

    return {"file": str(comparison.saved.path), "started": comparison.saved.started,
            "margin_percent": comparison.margin_percent, "compared": comparison.compared,
            "worse": changes(comparison.worse), "better": changes(comparison.better)}
