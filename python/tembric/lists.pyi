from collections.abc import Callable, Iterable, MutableSequence, Sequence
from typing import Any, TypeVar

_T = TypeVar("_T")

__all__ = ["bisect", "bisect_left", "bisect_right", "insort", "insort_left", "insort_right", "list_sort",
           "sorted"]

def sorted(iterable: Iterable[_T], /, *, key: Callable[[_T], Any] | None = None,
           reverse: bool = False) -> list[_T]: ...
def list_sort(lst: list[_T], /, *, key: Callable[[_T], Any] | None = None, reverse: bool = False) -> None: ...
def bisect_left(a: Sequence[_T], x: Any, lo: int = 0, hi: int | None = None, *,
                key: Callable[[_T], Any] | None = None) -> int: ...
def bisect_right(a: Sequence[_T], x: Any, lo: int = 0, hi: int | None = None, *,
                 key: Callable[[_T], Any] | None = None) -> int: ...
def insort_left(a: MutableSequence[_T], x: _T, lo: int = 0, hi: int | None = None, *,
                key: Callable[[_T], Any] | None = None) -> None: ...
def insort_right(a: MutableSequence[_T], x: _T, lo: int = 0, hi: int | None = None, *,
                 key: Callable[[_T], Any] | None = None) -> None: ...

bisect = bisect_right
insort = insort_right
