"""The progress bar on standard error while the benchmark runs."""

from __future__ import annotations

import shutil
import sys
import time
from typing import TextIO

from .runner import Entry, Group

BAR_WIDTH = 28

# Without a terminal the bar would be a stream of carriage returns: a plain
# line is printed at every this many percent instead.
LINE_EVERY_PERCENT = 10


def _clock(seconds: float) -> str:
    seconds = int(seconds + 0.5)
    return f"{seconds // 60}:{seconds % 60:02d}"


class ProgressBar:
    """Called before each measurement; spreads the bar by the planned weights."""

    def __init__(self, groups: list[Group], stream: TextIO | None = None, interactive: bool | None = None) -> None:
        self.stream = stream if stream is not None else sys.stderr
        if interactive is None:
            try:
                interactive = self.stream.isatty()
            except (AttributeError, ValueError):
                interactive = False
        self.interactive = interactive
        self.total = sum(e.weight for g in groups for e in g.entries) or 1.0
        self.done = 0.0
        self.pending = 0.0  # weight of the measurement in progress
        self.started = time.monotonic()
        self.last_line_percent = -LINE_EVERY_PERCENT

    def __call__(self, group: Group, entry: Entry) -> None:
        self.done += self.pending
        self.pending = entry.weight
        what = f"{group.kind} {group.shape if group.operation == 'sort' else 'search'} n={group.size} {entry.algorithm}"
        self._show(what)

    def _show(self, what: str) -> None:
        fraction = min(1.0, self.done / self.total)
        elapsed = time.monotonic() - self.started
        left = f" ~{_clock(elapsed / fraction - elapsed)} left" if fraction > 0.02 else ""
        percent = int(fraction * 100)
        if self.interactive:
            filled = int(fraction * BAR_WIDTH)
            text = f"[{'#' * filled}{'.' * (BAR_WIDTH - filled)}] {percent:3d}% {_clock(elapsed)}{left}  {what}"
            width = shutil.get_terminal_size((100, 20)).columns - 1
            self.stream.write("\r" + text[:width].ljust(width))
            self.stream.flush()
        elif percent >= self.last_line_percent + LINE_EVERY_PERCENT:
            self.last_line_percent = percent - percent % LINE_EVERY_PERCENT
            self.stream.write(f"{percent:3d}% {_clock(elapsed)}{left}  {what}\n")
            self.stream.flush()

    def finish(self) -> None:
        elapsed = time.monotonic() - self.started
        if self.interactive:
            width = shutil.get_terminal_size((100, 20)).columns - 1
            self.stream.write("\r" + " " * width + "\r")
        self.stream.write(f"measured in {_clock(elapsed)}\n")
        self.stream.flush()
