"""Tembric: algorithm library bindings"""

from typing import Annotated, overload

import numpy
from numpy.typing import NDArray


def load_global_config(filepath: str) -> None:
    """Load algorithm configuration from a JSON file"""

def sort(data: list) -> list:
    """Sort a list of mixed types"""

def sort_inplace(data: list) -> None:
    """Sort a list in-place"""

def search(data: list, target: object) -> int | None:
    """Search for a target in a list"""

@overload
def sort_numpy(array: Annotated[NDArray[numpy.float32], dict(shape=(None,), order='C')]) -> None: ...

@overload
def sort_numpy(array: Annotated[NDArray[numpy.float64], dict(shape=(None,), order='C')]) -> None: ...

@overload
def sort_numpy(array: Annotated[NDArray[numpy.int32], dict(shape=(None,), order='C')]) -> None: ...

@overload
def sort_numpy(array: Annotated[NDArray[numpy.int64], dict(shape=(None,), order='C')]) -> None: ...

@overload
def sort_numpy(array: Annotated[NDArray[numpy.uint32], dict(shape=(None,), order='C')]) -> None: ...

@overload
def sort_numpy(array: Annotated[NDArray[numpy.uint64], dict(shape=(None,), order='C')]) -> None: ...
