"""Sorting and searching with NumPy's signatures and NumPy's results.

``import tembric.numpy as tnp``, then ``tnp.sort``, ``tnp.argsort``,
``tnp.searchsorted`` and ``tnp.sort_inplace`` (``ndarray.sort``) where the
``numpy`` functions were called. The results are those of NumPy's stable
sort, bit for bit and index for index, whatever ``kind`` says (a stable
result is a valid result of every kind), and those of ``numpy.searchsorted``.

Booleans, integers of every width, float16/32/64, complex64/128, datetime64
and timedelta64 are sorted by the library's own code, in any layout and along
any axis; everything else (other dtypes, ``order=``, ``descending=``,
ndarray subclasses) is handed to NumPy, so that nothing NumPy accepts is
refused, and every error is the one NumPy raises.
"""

import operator

import numpy as _np

from . import _front as _native

__all__ = ["argpartition", "argsort", "lexsort", "partition", "searchsorted", "sort", "sort_inplace", "unique"]

_ndarray = _np.ndarray
_intp = _np.intp
# Type characters of the dtypes the library's own code runs.
_OWN_TYPES = frozenset("?bBhHiIlLqQefdFDMm")
# Type characters of the dtypes whose equal values are equal bit for bit but
# for zeros and NaN (checked apart): unique and the partitions run them.
_SELECT_TYPES = frozenset("bBhHiIlLqQfd")
_UNIQUE_TYPES = _SELECT_TYPES | frozenset("?e")
_FLOAT_KINDS = frozenset("fc")
# The shape of unique's inverse with axis=None: the input's from NumPy 2 on.
_INVERSE_KEEPS_SHAPE = int(_np.__version__.split(".")[0]) >= 2

# Sort kinds NumPy has accepted in this process (NumPy reads a kind by its
# first letter, so "q", "Quick" and "mergesort" are all valid): any of them gets
# the stable result. At most this many distinct kinds are remembered.
_KINDS = {"quicksort", "mergesort", "heapsort", "stable"}
_KINDS_REMEMBERED = 64


class _Unset:
    """Marks a keyword the caller did not give (NumPy's own defaults apply)."""

    def __repr__(self):
        return "<no value>"


_UNSET = _Unset()


def _valid_kind(kind):
    """Whether NumPy accepts kind; NumPy's own error if it does not."""
    if kind is None or (type(kind) is str and kind in _KINDS):
        return True
    _np.empty(0, _np.int8).argsort(kind=kind)
    if type(kind) is str and len(_KINDS) < _KINDS_REMEMBERED:
        _KINDS.add(kind)
    return True


def _numpy_keywords(a, kind, order, stable, descending):
    """The keywords that make NumPy's sort answer with its stable result, for
    options that the library's own code does not take. Options NumPy refuses
    together are passed as given, so that the error is NumPy's."""
    keywords = {"kind": kind, "order": order}
    if stable is None and descending is _UNSET:
        if _valid_kind(kind):
            keywords["kind"] = "stable"
        return keywords
    if stable is not None:
        keywords["stable"] = stable
    if descending is not _UNSET:
        keywords["descending"] = descending
    # Masked arrays refuse both keywords: NumPy's own message names the one given.
    if kind is None and not isinstance(a, _np.ma.MaskedArray):
        keywords["stable"] = True
    return keywords


def _default_call(a, axis, kind, order, stable, descending):
    """Whether a call is the common one: a plain array of at least one
    dimension along the last axis with no options, which the native calls
    take (or decline) without any preparation."""
    return (type(a) is _ndarray and type(axis) is int and axis == -1 and kind is None and order is None
            and stable is None and descending is _UNSET and a.ndim != 0)


def _own_kind(kind, order, stable, descending):
    """Whether the library's own sort answers for these options."""
    if order is not None or descending is not _UNSET:
        return False
    if stable is None:
        return _valid_kind(kind)
    return kind is None and type(stable) is bool


def _own_axis(a, axis):
    """The array (a plain ndarray of an own dtype) and the axis in 0..ndim-1
    that the library's own code sorts, or None where NumPy decides (other
    dtypes and subclasses, 0-d arrays, and axes NumPy would refuse, so that the
    error is NumPy's). axis None stands for the flattened array."""
    if not isinstance(a, _ndarray):
        a = _np.asarray(a)
    if type(a) is not _ndarray or a.dtype.char not in _OWN_TYPES or a.ndim == 0:
        return None
    if axis is None:
        return a, None
    if type(axis) is bool:
        return None
    try:
        ax = operator.index(axis)
    except TypeError:
        return None
    if not -a.ndim <= ax < a.ndim:
        return None
    return a, ax % a.ndim


def _native_dtype(dtype):
    return dtype if dtype.isnative else dtype.newbyteorder("=")


def _rows_copy(a, ax):
    """A C-ordered copy in native byte order with axis ax last (flattened for
    None): the rows the native sorts work on."""
    if ax is None:
        return a.astype(_native_dtype(a.dtype), order="C", copy=True).reshape(-1)
    return _np.moveaxis(a, ax, -1).astype(_native_dtype(a.dtype), order="C", copy=True)


def _rows_view(a, ax):
    """The rows of a as a C-contiguous native array: a itself (or a view) when it
    already is one, a copy otherwise."""
    rows = a.reshape(-1) if ax is None else _np.moveaxis(a, ax, -1)
    if rows.dtype.isnative and rows.flags.c_contiguous and rows.flags.aligned:
        return rows
    return rows.astype(_native_dtype(a.dtype), order="C", copy=True)


def _put_back(rows, a, ax):
    """rows (axis last) back in a's axis order and dtype."""
    result = rows if ax is None else _np.moveaxis(rows, -1, ax)
    if result.dtype != a.dtype:
        result = result.astype(a.dtype)
    return result


def _may_overlap(a):
    """Whether two elements of a may share memory (a view such as as_strided
    makes): NumPy then sorts the rows one after another in place, each seeing
    what the ones before it wrote, and only NumPy's own loop gives that result.
    False only where the strides prove every element distinct: taken from the
    smallest stride up, each must step past the whole extent of the smaller."""
    extent = a.itemsize
    for stride, length in sorted((abs(st), n) for st, n in zip(a.strides, a.shape) if n > 1):
        if stride < extent:
            return a.size > 1
        extent = stride * (length - 1) + extent
    return False


def sort(a, axis=-1, kind=None, order=None, *, stable=None, descending=_UNSET):
    """A sorted copy of a, as ``numpy.sort(a, axis, kind="stable")`` returns it."""
    if _default_call(a, axis, kind, order, stable, descending):
        out = a.copy()
        if _native.sort_rows(out):
            return out
    if _own_kind(kind, order, stable, descending):
        own = _own_axis(a, axis)
        if own is not None:
            a, ax = own
            rows = _rows_copy(a, ax)
            if _native.sort_rows(rows):
                return _put_back(rows, a, ax)
    return _np.sort(a, axis, **_numpy_keywords(a, kind, order, stable, descending))


def sort_inplace(a, axis=-1, kind=None, order=None, *, stable=None, descending=_UNSET):
    """Sorts a in place along axis, as ``a.sort(axis, kind="stable")`` does."""
    if _default_call(a, axis, kind, order, stable, descending):
        if _native.sort_rows(a):
            return None
    if not isinstance(a, _ndarray):
        raise TypeError(f"sort_inplace() argument 'a' must be numpy.ndarray, not {type(a).__name__}")
    if (_own_kind(kind, order, stable, descending) and axis is not None and a.flags.writeable
            and not _may_overlap(a)):
        own = _own_axis(a, axis)
        if own is not None:
            _, ax = own
            rows = _rows_copy(a, ax)
            if _native.sort_rows(rows):
                _np.copyto(a, _np.moveaxis(rows, -1, ax), casting="no" if a.dtype.isnative else "equiv")
                return None
    a.sort(axis, **_numpy_keywords(a, kind, order, stable, descending))
    return None


def argsort(a, axis=-1, kind=None, order=None, *, stable=None, descending=_UNSET):
    """The indices that sort a along axis, as ``numpy.argsort(a, axis, kind="stable")``."""
    if _default_call(a, axis, kind, order, stable, descending):
        out = _np.empty(a.shape, _intp)
        if _native.argsort_rows(a, out):
            return out
    if _own_kind(kind, order, stable, descending):
        own = _own_axis(a, axis)
        if own is not None:
            a, ax = own
            rows = _rows_view(a, ax)
            out = _np.empty(rows.shape, _intp)
            if _native.argsort_rows(rows, out):
                return out if ax is None else _np.moveaxis(out, -1, ax)
    return _np.argsort(a, axis, **_numpy_keywords(a, kind, order, stable, descending))


def searchsorted(a, v, side="left", sorter=None):
    """Indices where v would be inserted into the sorted a to keep it sorted, as
    ``numpy.searchsorted`` gives them."""
    if type(a) is _ndarray and sorter is None and type(side) is str and (side == "left" or side == "right"):
        if type(v) is float or type(v) is int:
            found = _native.search_scalar(a, v, side == "right")
            if found is not None:
                return _intp(found)
        query = v if type(v) is _ndarray else _np.asarray(v)
        if type(query) is _ndarray and query.dtype != a.dtype and query.dtype.kind in "biuf" and a.dtype.kind in "iuf":
            # NumPy searches in the dtype both promote to: where that is a's
            # own, the queries converted to it give NumPy's answer.
            if _np.promote_types(query.dtype, a.dtype) == a.dtype:
                query = query.astype(a.dtype)
        if type(query) is _ndarray and query.dtype == a.dtype:
            out = _np.empty(query.shape, _intp)
            if _native.searchsorted(a, query, out, side == "right"):
                return out if out.ndim else out[()]
    return _np.searchsorted(a, v, side=side, sorter=sorter)


def lexsort(keys, axis=-1):
    """The indices that sort by the last key, then the one before it, and so
    on, as ``numpy.lexsort`` gives them."""
    columns = list(keys) if type(keys) in (list, tuple) or (type(keys) is _ndarray and keys.ndim == 2) else None
    if columns and type(axis) is int and axis in (-1, 0):
        n = columns[0].shape[0] if type(columns[0]) is _ndarray else -1
        if all(type(k) is _ndarray and k.ndim == 1 and k.shape[0] == n and k.dtype.char in _OWN_TYPES
               for k in columns):
            # Stable index sorts from the least significant key to the most.
            order = argsort(columns[0])
            for key in columns[1:]:
                order = order[argsort(key[order])]
            return order
    return _np.lexsort(keys, axis)


def _select_places(kth, n):
    """kth as an ascending int64 array of places in 0..n-1, or None where
    NumPy decides (and raises its own errors)."""
    if type(kth) is int:
        places = [kth]
    elif type(kth) in (list, tuple) and all(type(k) is int for k in kth):
        places = list(kth)
    else:
        return None
    if not places or not all(-n <= k < n for k in places):
        return None
    return _np.array(sorted({k % n for k in places}), _np.int64)


def _partition_rows(a, kth, axis, kind, order, with_indices):
    """The rows (axis last, a copy) partitioned, or their partitioning
    positions; None where NumPy answers."""
    if (type(a) is not _ndarray or a.dtype.char not in _SELECT_TYPES or a.ndim == 0 or order is not None
            or type(kind) is not str or kind != "introselect"):
        return None
    own = _own_axis(a, axis)
    if own is None:
        return None
    a, ax = own
    # The rows are only read: the selection writes its result apart.
    rows = _rows_view(a, ax)
    places = _select_places(kth, rows.shape[-1])
    if places is None:
        return None
    out = _np.empty(rows.shape, _intp if with_indices else rows.dtype)
    if not (_native.partition_rows(rows, places, out, None) if with_indices
            else _native.partition_rows(rows, places, None, out)):
        return None
    if a.dtype.kind in _FLOAT_KINDS:
        # Which zero or which NaN lands at a place is the selection's own:
        # where one does, NumPy's choice is NumPy's to make.
        chosen = (_np.take_along_axis(rows, out[..., places], -1) if with_indices else out[..., places])
        if _np.any(chosen == 0) or _np.isnan(chosen).any():
            return None
    return out if ax is None else _np.moveaxis(out, -1, ax)


def partition(a, kth, axis=-1, kind="introselect", order=None):
    """A copy of a with the elements at the places kth where a sort would put
    them, smaller ones before, larger after, as ``numpy.partition``."""
    rows = _partition_rows(a, kth, axis, kind, order, False)
    if rows is not None:
        return rows
    return _np.partition(a, kth, axis, kind, order)


def argpartition(a, kth, axis=-1, kind="introselect", order=None):
    """The positions that partition a at the places kth, as ``numpy.argpartition``."""
    positions = _partition_rows(a, kth, axis, kind, order, True)
    if positions is not None:
        return positions
    return _np.argpartition(a, kth, axis, kind, order)


def unique(ar, return_index=False, return_inverse=False, return_counts=False, axis=None, *, equal_nan=True,
           sorted=True):  # noqa: A002 - NumPy's keyword
    """The sorted unique elements of ar, with the first positions, the inverse
    and the counts asked for, as ``numpy.unique`` returns them."""
    if (type(ar) is _ndarray and axis is None and equal_nan is True and sorted is True and ar.size
            and ar.dtype.char in _UNIQUE_TYPES):
        flat = ar.reshape(-1)
        perm = argsort(flat) if return_index or return_inverse else None
        values = flat[perm] if perm is not None else sort(flat)
        if not (values.dtype.kind in _FLOAT_KINDS and _ambiguous_floats(values)):
            mask = _np.empty(values.shape, bool)
            mask[:1] = True
            _np.not_equal(values[1:], values[:-1], out=mask[1:])
            # Distinct values (as random floats are) need no gathering: the
            # sorted copy is the result.
            distinct = bool(mask.all())
            result = (values if distinct else values[mask],)
            if return_index:
                result += (perm if distinct else perm[mask],)
            if return_inverse:
                inverse = _np.empty(mask.shape, _intp)
                inverse[perm] = _np.cumsum(mask) - 1
                result += (inverse.reshape(ar.shape) if _INVERSE_KEEPS_SHAPE else inverse,)
            if return_counts:
                result += (_np.diff(_np.append(_np.flatnonzero(mask), mask.size)),)
            return result[0] if len(result) == 1 else result
    keywords = {} if sorted is True else {"sorted": sorted}
    return _np.unique(ar, return_index, return_inverse, return_counts, axis, equal_nan=equal_nan, **keywords)


def _ambiguous_floats(values):
    """Whether sorted float values hold a NaN or zeros of both signs: which of
    them unique keeps is then its sort's to decide."""
    if values[-1] != values[-1]:
        return True
    lo, hi = _np.searchsorted(values, 0.0, "left"), _np.searchsorted(values, 0.0, "right")
    signs = _np.signbit(values[lo:hi])
    return bool(signs.any()) and not bool(signs.all())
