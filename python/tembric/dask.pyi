from typing import Any, Literal, SupportsIndex

import dask.array as da
import numpy.typing as npt

__all__ = ["argsort", "searchsorted", "sort"]

_Chunks = int | tuple[int, ...] | str | None

def sort(x: da.Array | npt.ArrayLike, axis: SupportsIndex | None = -1, *, chunks: _Chunks = None) -> da.Array: ...
def argsort(x: da.Array | npt.ArrayLike, axis: SupportsIndex | None = -1, *, chunks: _Chunks = None) -> da.Array: ...
def searchsorted(sorted_x: da.Array | npt.ArrayLike, v: da.Array | npt.ArrayLike | Any,
                 side: Literal["left", "right"] = "left") -> da.Array: ...
