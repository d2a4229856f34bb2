"""The progress bar on standard error while the benchmark runs."""

from __future__ import annotations

import sys
import time

from rich.console import Console
from rich.progress import BarColumn, Progress, TaskProgressColumn, TextColumn, TimeElapsedColumn, TimeRemainingColumn

from .runner import Entry, Group
from .terminal import console_for

# Without a terminal a bar would be a stream of control codes: a plain line is
# printed at every this many percent instead.
LINE_EVERY_PERCENT = 10


def _clock(seconds: float) -> str:
    seconds = int(seconds + 0.5)
    return f"{seconds // 60}:{seconds % 60:02d}"


class ProgressBar:
    """Called before each measurement; spreads the bar by the planned weights."""

    def __init__(self, groups: list[Group], console: Console | None = None) -> None:
        self.console = console if console is not None else console_for(sys.stderr)
        self.interactive = self.console.is_interactive
        self.total = sum(e.weight for g in groups for e in g.entries) or 1.0
        self.done = 0.0
        self.pending = 0.0  # weight of the measurement in progress
        self.started = time.monotonic()
        self.last_line_percent = -LINE_EVERY_PERCENT
        self._bar: Progress | None = None
        if self.interactive:
            self._bar = Progress(BarColumn(), TaskProgressColumn(), TimeElapsedColumn(), TextColumn("elapsed,"),
                                 TimeRemainingColumn(), TextColumn("left "), TextColumn("{task.fields[what]}"),
                                 console=self.console, transient=True)
            self._task = self._bar.add_task("", total=self.total, what="")
            self._bar.start()

    def __call__(self, group: Group, entry: Entry) -> None:
        self.done += self.pending
        self.pending = entry.weight
        what = f"{group.kind} {group.shape if group.operation == 'sort' else 'search'} n={group.size} {entry.label}"
        if self._bar is not None:
            self._bar.update(self._task, completed=min(self.done, self.total), what=what)
            return
        fraction = min(1.0, self.done / self.total)
        percent = int(fraction * 100)
        if percent >= self.last_line_percent + LINE_EVERY_PERCENT:
            self.last_line_percent = percent - percent % LINE_EVERY_PERCENT
            elapsed = time.monotonic() - self.started
            left = f" ~{_clock(elapsed / fraction - elapsed)} left" if fraction > 0.02 else ""
            self.console.print(f"{percent:3d}% {_clock(elapsed)}{left}  {what}", soft_wrap=True, markup=False)

    def finish(self) -> None:
        if self._bar is not None:
            self._bar.stop()
        self.console.print(f"measured in {_clock(time.monotonic() - self.started)}", markup=False)
