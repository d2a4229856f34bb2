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

def sort_list(list: object, key: object | None, reverse: bool, item: object | None = None) -> object:
    """
    Sorts list as list.sort(key=key, reverse=reverse) would, where its comparisons are made natively; otherwise leaves it as it was and returns (keys or None, whether the key changed the list).
    """

def bisect_left(a, x, lo=0, hi=None, *, key=None):
    """
    bisect.bisect_left: the index where to insert x in the sorted a, left of equal items. Lists of numbers and strings are searched natively; everything else by the bisect module.
    """

def bisect_right(a, x, lo=0, hi=None, *, key=None):
    """
    bisect.bisect_right: the index where to insert x in the sorted a, right of equal items. Lists of numbers and strings are searched natively; everything else by the bisect module.
    """

def insort_left(a, x, lo=0, hi=None, *, key=None):
    """
    bisect.insort_left: inserts x into the sorted a, left of equal items. Lists of numbers and strings are searched natively; everything else by the bisect module.
    """

def insort_right(a, x, lo=0, hi=None, *, key=None):
    """
    bisect.insort_right: inserts x into the sorted a, right of equal items. Lists of numbers and strings are searched natively; everything else by the bisect module.
    """

def partition_rows(array: object, kth: object, indices: object | None, values: object | None = None) -> bool:
    """
    Partitions each last-axis row of array at the places kth (int64, ascending, distinct): in place, into values, or as the positions that partition it into indices; False if not taken.
    """

def search_scalar(sorted: object, query: object, right: bool) -> object:
    """
    numpy.searchsorted(sorted, query) for a Python float or int in a 1-D float64 or int64 array, as an int; None if not taken.
    """
