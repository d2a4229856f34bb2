"""Tembric: algorithm library bindings"""

from typing import Annotated, overload

import numpy
from numpy.typing import NDArray


simd_level: str

def load_global_config(filepath: str) -> None:
    """Load algorithm configuration from a JSON file"""

def sort(data: list) -> list:
    """Sort a list of mixed types"""

def sort_inplace(data: list) -> None:
    """Sort a list in-place"""

def search(data: list, target: object) -> int | None:
    """Search for a target in a list"""

def sort_numpy_f16(array: Annotated[NDArray[numpy.uint16], dict(shape=(None,), order='C')]) -> None: ...

def sort_numpy_bool(array: Annotated[NDArray[numpy.uint8], dict(shape=(None,), order='C')]) -> None: ...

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

def sort_numpy_c64(arg: Annotated[NDArray[numpy.complex64], dict(shape=(None,), order='C')], /) -> None: ...

def sort_numpy_c128(arg: Annotated[NDArray[numpy.complex128], dict(shape=(None,), order='C')], /) -> None: ...

class Rational:
    def __init__(self, arg0: int, arg1: int, /) -> None: ...

    @property
    def num(self) -> int: ...

    @num.setter
    def num(self, arg: int, /) -> None: ...

    @property
    def den(self) -> int: ...

    @den.setter
    def den(self, arg: int, /) -> None: ...

    def __lt__(self, arg: Rational, /) -> bool: ...

    def __eq__(self, arg: Rational, /) -> bool: ...

    __hash__: None = None
