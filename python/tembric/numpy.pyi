from collections.abc import Sequence
from typing import Any, Literal, SupportsIndex, TypeVar, overload

import numpy as np
import numpy.typing as npt

_A = TypeVar("_A", bound=np.ndarray[Any, Any])
_Kind = Literal["quicksort", "mergesort", "heapsort", "stable"] | None
_Axis = SupportsIndex | None

__all__ = ["argpartition", "argsort", "lexsort", "partition", "searchsorted", "sort", "sort_inplace", "unique"]

@overload
def sort(a: _A, axis: _Axis = -1, kind: _Kind = None, order: str | list[str] | None = None, *,
         stable: bool | None = None, descending: bool = ...) -> _A: ...
@overload
def sort(a: npt.ArrayLike, axis: _Axis = -1, kind: _Kind = None, order: str | list[str] | None = None, *,
         stable: bool | None = None, descending: bool = ...) -> np.ndarray[Any, Any]: ...
def sort_inplace(a: np.ndarray[Any, Any], axis: SupportsIndex = -1, kind: _Kind = None,
                 order: str | list[str] | None = None, *, stable: bool | None = None,
                 descending: bool = ...) -> None: ...
def argsort(a: npt.ArrayLike, axis: _Axis = -1, kind: _Kind = None, order: str | list[str] | None = None, *,
            stable: bool | None = None, descending: bool = ...) -> npt.NDArray[np.intp]: ...
@overload
def searchsorted(a: npt.ArrayLike, v: np.generic | complex | int | float, side: Literal["left", "right"] = "left",
                 sorter: npt.ArrayLike | None = None) -> np.intp: ...
@overload
def searchsorted(a: npt.ArrayLike, v: npt.ArrayLike, side: Literal["left", "right"] = "left",
                 sorter: npt.ArrayLike | None = None) -> npt.NDArray[np.intp]: ...
def lexsort(keys: npt.ArrayLike, axis: SupportsIndex = -1) -> npt.NDArray[np.intp]: ...
def partition(a: npt.ArrayLike, kth: SupportsIndex | Sequence[SupportsIndex], axis: _Axis = -1,
              kind: Literal["introselect"] = "introselect",
              order: str | list[str] | None = None) -> np.ndarray[Any, Any]: ...
def argpartition(a: npt.ArrayLike, kth: SupportsIndex | Sequence[SupportsIndex], axis: _Axis = -1,
                 kind: Literal["introselect"] = "introselect",
                 order: str | list[str] | None = None) -> npt.NDArray[np.intp]: ...
def unique(ar: npt.ArrayLike, return_index: bool = False, return_inverse: bool = False, return_counts: bool = False,
           axis: SupportsIndex | None = None, *, equal_nan: bool = True,
           sorted: bool = True) -> np.ndarray[Any, Any] | tuple[np.ndarray[Any, Any], ...]: ...
