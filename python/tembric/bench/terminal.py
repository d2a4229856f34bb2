"""Consoles that draw only on a terminal."""

from __future__ import annotations

from typing import TextIO

from rich.console import Console


def console_for(stream: TextIO) -> Console:
    """A console writing to stream that uses colours and redraws lines only when
    stream is a terminal: variables such as FORCE_COLOR put no control codes
    into pipes and files."""
    try:
        tty = stream.isatty()
    except (AttributeError, ValueError):
        tty = False
    # On a terminal rich still turns drawing off for TERM=dumb and TTY_INTERACTIVE=0.
    return Console(file=stream, force_terminal=tty, force_interactive=None if tty else False, highlight=False)


def draws(console: Console) -> bool:
    """Whether the console is a terminal that shows colours and can redraw a line."""
    return console.is_terminal and not console.is_dumb_terminal
