"""
Native half of tembric.numpy: sorts, index sorts and searches of prepared NumPy arrays; the library's algorithm tables.
"""



sorting_algorithms: tuple = ...

searching_algorithms: tuple = ...

def sort_rows(array: object) -> bool:
    """
    Sorts a C-contiguous array along its last axis in place in NumPy's stable order; False if not taken.
    """

def argsort_rows(array: object, out: object) -> bool:
    """
    Writes the stable index sort of each last-axis row of array into out (intp, same shape); False if not taken.
    """

def searchsorted(sorted: object, queries: object, out: object, right: bool) -> bool:
    """
    Writes numpy.searchsorted(sorted, queries) into out (intp, queries' size); False if not taken.
    """
