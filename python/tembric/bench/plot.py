"""The PNG plots: time per element against size, one file per element kind,
one panel per data shape (and one for searches), one line per algorithm."""

from __future__ import annotations

import math
from pathlib import Path
from typing import Any

from ..algorithms import BY_NAME, SORTING_NAMES
from .kinds import KINDS_BY_NAME
from .runner import AUTO, Measurement, Status

PANEL_WIDTH, PANEL_HEIGHT = 4.3, 3.4   # inches
LEGEND_WIDTH = 1.8
MAX_COLUMNS = 4
DPI = 110

_MARKERS = ("o", "s", "^", "v", "D", "P", "X", "<", ">", "h")
# The baselines by name: the in-place sorts black, the copying sorts grey.
_BASELINE_STYLES = {
    "ndarray.sort": {"color": "black", "marker": "o"},
    "list.sort()": {"color": "black", "marker": "o"},
    "numpy.sort": {"color": "dimgray", "marker": "s"},
    "sorted()": {"color": "dimgray", "marker": "s"},
    "bisect": {"color": "saddlebrown", "marker": "D"},
}
_SEARCH_NAMES = ("linearsearch", "binarysearch", "interpolationsearch")
# The ten "tab10" colours without the red, which marks "auto": one per algorithm of a family.
_PALETTE = ("#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf")
# The searches have a panel of their own, and colours no sort uses.
_SEARCH_COLOURS = ("#00555a", "#b8860b", "#4b0082")
_AUTO_COLOUR = "#e8000b"


def available() -> str | None:
    """None when plots can be drawn, else why not."""
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        return "matplotlib is not installed (pip install 'tembric[bench]'): no plot is drawn"
    return None


# Line styles tell the families apart, colours the algorithms within one.
_FAMILY_LINESTYLE = {"quadratic": ":", "integral": "-.", "other": "-"}


def _family(label: str) -> str:
    info = BY_NAME[label]
    return "quadratic" if info.quadratic else "integral" if info.integral_only else "other"


def _style(m: Measurement) -> dict[str, Any]:
    label = m.algorithm
    if m.baseline:
        return {**_BASELINE_STYLES.get(label, {"color": "black", "marker": "o"}), "linestyle": "--",
                "linewidth": 2.0, "markerfacecolor": "white"}
    if label == AUTO:
        # Through another function ("auto, sort()"): the same colour, dotted.
        return {"color": _AUTO_COLOUR, "linestyle": ":" if m.via else "-", "linewidth": 2.0 if m.via else 2.8,
                "marker": "*", "markersize": 8 if m.via else 10, "zorder": 5}
    if label in _SEARCH_NAMES:
        index = _SEARCH_NAMES.index(label)
        return {"color": _SEARCH_COLOURS[index], "linestyle": "-", "linewidth": 1.5,
                "marker": ("X", "P", "h")[index], "markersize": 6}
    family = _family(label)
    index = [name for name in SORTING_NAMES if _family(name) == family].index(label)
    return {"color": _PALETTE[index % len(_PALETTE)], "linestyle": _FAMILY_LINESTYLE[family], "linewidth": 1.5,
            "marker": _MARKERS[index % len(_MARKERS)], "markersize": 4.5}


def plot_kind(path: Path, kind: str, results: list[Measurement], subtitle: str) -> bool:
    """Draws the plot of one kind; False when it has nothing to draw."""
    from matplotlib.figure import Figure
    from matplotlib.ticker import FixedLocator, FuncFormatter, NullLocator

    panels: dict[tuple[str, str], list[Measurement]] = {}
    for m in results:
        if m.kind == kind:
            panels.setdefault((m.operation, m.shape), []).append(m)
    # Sorts in the order of the shapes measured, the searches last.
    panels = {key: ms for key, ms in sorted(panels.items(), key=lambda item: item[0][0] == "search")
              if any(m.status == Status.OK for m in ms)}
    if not panels:
        return False
    # With a panel slot to spare the legend takes it; otherwise it goes right of the panels.
    columns = min(MAX_COLUMNS, len(panels) + 1)
    rows = math.ceil(len(panels) / columns)
    spare = rows * columns > len(panels)
    width = PANEL_WIDTH * columns + (0 if spare else LEGEND_WIDTH)
    figure = Figure(figsize=(width, PANEL_HEIGHT * rows + 0.9), dpi=DPI, layout="constrained")
    axes = figure.subplots(rows, columns, squeeze=False)
    handles: dict[str, Any] = {}
    for ax, ((operation, shape), ms) in zip(axes.flat, panels.items()):
        lines: dict[str, list[Measurement]] = {}
        for m in ms:
            if m.status == Status.OK:
                lines.setdefault(m.label, []).append(m)
        for label, points in lines.items():
            points.sort(key=lambda m: m.size)
            style = _style(points[0])
            (line,) = ax.plot([m.size for m in points], [m.ns_per_unit for m in points], label=label, **style)
            handles.setdefault(label, line)
        sizes = sorted({m.size for m in ms})
        ax.set_xscale("log", base=2)
        ax.set_yscale("log")
        ax.xaxis.set_major_locator(FixedLocator(sizes))
        ax.xaxis.set_minor_locator(NullLocator())
        ax.set_xticklabels([_size_label(n) for n in sizes], fontsize=8)
        ax.yaxis.set_major_formatter(FuncFormatter(_ns_label))
        ax.yaxis.set_minor_formatter(FuncFormatter(_minor_ns_label))
        ax.tick_params(axis="y", labelsize=8)
        ax.grid(True, which="major", alpha=0.35)
        ax.grid(True, which="minor", axis="y", alpha=0.12)
        ax.set_title(shape if operation == "sort" else "search in a sorted list", fontsize=10)
        ax.set_xlabel("n (log scale)", fontsize=8)
        ax.set_ylabel("ns per element" if operation == "sort" else "ns per query", fontsize=8)
    for ax in list(axes.flat)[len(panels):]:
        ax.set_axis_off()
    order = sorted(handles, key=_legend_order)
    families = {_family(label) for label in handles if label in BY_NAME}
    title = "\n".join(text for family, text in (("quadratic", "dotted: quadratic"),
                                                ("integral", "dash-dot: integers only")) if family in families)
    legend_args = {"fontsize": 8, "frameon": False, "title": title or None, "title_fontsize": 7}
    if spare:
        axes.flat[-1].legend([handles[label] for label in order], order, loc="center", ncols=2, **legend_args)
    else:
        figure.legend([handles[label] for label in order], order, loc="outside right center", **legend_args)
    description = KINDS_BY_NAME[kind].description
    figure.suptitle(f"tembric bench: {kind} ({description}): time per element against size, log scales",
                    fontsize=12)
    figure.supxlabel(subtitle, fontsize=7, color="dimgray", x=0.005, ha="left")
    figure.savefig(path)
    return True


def _legend_order(label: str) -> tuple[int, int]:
    if label in BY_NAME:
        return 2, SORTING_NAMES.index(label)
    if label in _SEARCH_NAMES:
        return 3, _SEARCH_NAMES.index(label)
    if label == AUTO:
        return 1, 0
    if label.startswith(AUTO):
        return 1, 1
    return 0, 0


def _size_label(n: int) -> str:
    if n < 100_000:
        return str(n)
    if n & (n - 1) == 0:
        return f"$2^{{{n.bit_length() - 1}}}$"
    return f"{n / 1e6:g}M" if n >= 1_000_000 else f"{n / 1e3:g}k"


def _ns_label(value: float, position: int) -> str:
    return f"{value:g}" if value >= 1e-3 else ""


def _minor_ns_label(value: float, position: int) -> str:
    """Labels 2 and 5 times a power of ten, which a log axis spanning less
    than a decade or two needs to be read."""
    if value <= 0:
        return ""
    mantissa = value / 10 ** math.floor(math.log10(value) + 1e-9)
    return f"{value:g}" if round(mantissa, 6) in (2.0, 5.0) else ""
