"""Setting the library's algorithm configuration from Python.

The extension module takes its configuration only from a JSON file, through
``load_global_config``, and has no way to read it back. ``configure`` writes
that file to a temporary place, loads it, and remembers what it loaded, so that
it can put the previous configuration back when a ``with`` block ends.

What it remembers is only what went through this module: a configuration
loaded by calling ``load_global_config`` directly is not known to it, and the
next ``configure`` builds on the last configuration it loaded itself.
"""

from __future__ import annotations

import dataclasses
import json
import os
import tempfile
import threading
from dataclasses import dataclass
from types import TracebackType
from typing import Any, Final

import _tembric_impl

from .algorithms import SEARCHING_ALGORITHMS, SORTING_NAMES

__all__ = ["Configuration", "ConfigurationChange", "configure", "current_configuration"]

# Largest small_threshold the library can hold (its unsigned size type).
_MAX_THRESHOLD: Final = 2**64 - 1


@dataclass(frozen=True)
class Configuration:
    """The five settings of the library; ``None`` means the built-in default.

    Defaults: sorting preference "auto", sorting fallback "heapsort", small
    threshold 32, searching preference "auto", searching fallback
    "linearsearch". ``configure`` refuses names of no algorithm with
    ValueError.
    """

    sort_prefer: str | None = None
    sort_fallback: str | None = None
    small_threshold: int | None = None
    search_prefer: str | None = None
    search_fallback: str | None = None

    def __post_init__(self) -> None:
        for field in ("sort_prefer", "sort_fallback", "search_prefer", "search_fallback"):
            value = getattr(self, field)
            if value is not None and not isinstance(value, str):
                raise TypeError(f"{field} must be a str or None, not {type(value).__name__}")
        threshold = self.small_threshold
        if threshold is not None:
            if isinstance(threshold, bool) or not isinstance(threshold, int):
                raise TypeError(f"small_threshold must be an int or None, not {type(threshold).__name__}")
            if not 0 <= threshold <= _MAX_THRESHOLD:
                raise ValueError(f"small_threshold must be between 0 and {_MAX_THRESHOLD}, not {threshold}")

    def to_json(self) -> dict[str, dict[str, Any]]:
        """The configuration file's content: only the settings that are set."""
        sorting = {"prefer": self.sort_prefer, "fallback": self.sort_fallback,
                   "small_threshold": self.small_threshold}
        searching = {"prefer": self.search_prefer, "fallback": self.search_fallback}
        return {
            "sorting": {key: value for key, value in sorting.items() if value is not None},
            "searching": {key: value for key, value in searching.items() if value is not None},
        }


# The names each setting accepts: the registered algorithms, and for the
# preferences the automatic choice ("auto", or "" as the file format allows).
_VALID_NAMES: Final = {
    "sort_prefer": ("auto", "", *SORTING_NAMES),
    "sort_fallback": SORTING_NAMES,
    "search_prefer": ("auto", "", *SEARCHING_ALGORITHMS),
    "search_fallback": SEARCHING_ALGORITHMS,
}


def _check_names(config: Configuration) -> None:
    """Raises ValueError for a setting that names no algorithm the library has."""
    for field, valid in _VALID_NAMES.items():
        name = getattr(config, field)
        if name is not None and name not in valid:
            raise ValueError(f"{field}: unknown algorithm {name!r}; valid names: "
                             + ", ".join(repr(v) for v in valid))


# Guards _current together with the load that changes it, so that what this
# module remembers is what the library has.
_lock = threading.RLock()
_current = Configuration()

# Marks a keyword argument of configure() that was not given.
_KEEP: Final[Any] = object()


def current_configuration() -> Configuration:
    """The configuration last loaded through this module (all defaults at first)."""
    with _lock:
        return _current


def _load(config: Configuration) -> None:
    """Loads config into the library and records it; on failure nothing changes."""
    global _current
    with _lock:
        fd, path = tempfile.mkstemp(prefix="tembric-", suffix=".json")
        try:
            with os.fdopen(fd, "w", encoding="utf-8") as file:
                json.dump(config.to_json(), file)
            _tembric_impl.load_global_config(path)
        finally:
            os.unlink(path)
        _current = config


class ConfigurationChange:
    """The result of ``configure``: the change is already in force.

    Used in a ``with`` statement, it restores the configuration that was in
    force before the call when the block ends, also when the block raises.
    """

    def __init__(self, previous: Configuration, configuration: Configuration) -> None:
        self.previous = previous
        self.configuration = configuration

    def __enter__(self) -> Configuration:
        return self.configuration

    def __exit__(self, exc_type: type[BaseException] | None, exc: BaseException | None,
                 tb: TracebackType | None) -> None:
        _load(self.previous)

    def __repr__(self) -> str:
        return f"ConfigurationChange(previous={self.previous!r}, configuration={self.configuration!r})"


def configure(
    base: Configuration | None = None,
    *,
    sort_prefer: str | None = _KEEP,
    sort_fallback: str | None = _KEEP,
    small_threshold: int | None = _KEEP,
    search_prefer: str | None = _KEEP,
    search_fallback: str | None = _KEEP,
) -> ConfigurationChange:
    """Loads a new configuration into the library, at once.

    The new configuration is ``base`` (by default the current one, see
    ``current_configuration``) with the settings given as keywords replaced;
    a keyword given as ``None`` returns that setting to its default.
    ``configure(Configuration())`` restores every default.

    Works as a plain call, whose change stays in force, and as a context
    manager, which restores the previous configuration when the block ends::

        with tembric.configure(sort_prefer="mergesort", small_threshold=16):
            tembric.sort_numpy(array)

    A name of no algorithm raises ValueError, naming it and the valid names,
    and changes nothing.

    The configuration belongs to the whole process: threads that change it
    at the same time see each other's changes.
    """
    given: dict[str, Any] = {
        "sort_prefer": sort_prefer, "sort_fallback": sort_fallback, "small_threshold": small_threshold,
        "search_prefer": search_prefer, "search_fallback": search_fallback,
    }
    with _lock:
        previous = _current
        start = previous if base is None else base
        if not isinstance(start, Configuration):
            raise TypeError(f"base must be a Configuration or None, not {type(start).__name__}")
        new = dataclasses.replace(start, **{k: v for k, v in given.items() if v is not _KEEP})
        _check_names(new)
        _load(new)
    return ConfigurationChange(previous, new)


def configure_unchecked(config: Configuration) -> ConfigurationChange:
    """configure(config) without the check of the names: for the benchmark,
    which tells a name the module in use does not register by the module's
    own behaviour under it."""
    with _lock:
        previous = _current
        _load(config)
    return ConfigurationChange(previous, config)
