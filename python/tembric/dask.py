"""Sorting and searching Dask arrays, chunk by chunk and across a cluster.

``import tembric.dask as tda``, then ``tda.sort(x)``, ``tda.argsort(x)`` and
``tda.searchsorted(sorted_x, v)`` for a Dask array ``x``. Each returns a lazy
Dask array whose computed values are those of ``numpy.sort(x.compute(), axis,
kind="stable")``, ``numpy.argsort(..., kind="stable")`` and
``numpy.searchsorted``, bit for bit and index for index, on every scheduler.

Where the sort axis lies in one chunk, each chunk is sorted where it is by
``tembric.numpy``. Where it spans several chunks, a one-dimensional array is
sorted by a sample sort with exact splitters:

1. every chunk is sorted where it is (its sorted copy stays on its worker);
2. a regular sample of each sorted chunk bounds, for every boundary between
   two output chunks, the rank of a few sampled keys, and the elements between
   the two bracketing keys (a few per chunk) pick the exact cut in every
   chunk, so that each output chunk holds exactly the ranks its size says;
3. every sorted chunk is cut there, the pieces travel to the output chunks,
   and each output chunk merges its pieces, taken in input order.

Elements are ordered by (value in NumPy's order, chunk, place in the sorted
chunk), which is the order of (value, position) in a stable sort: equal keys,
zeros of both signs and NaNs keep their input order, and ties are cut by
position, so no value however frequent unbalances the output chunks. The
output has the input's chunks along the sorted axis (or the ``chunks`` asked
for): their sizes are known before anything is computed.

A task of ``sort`` holds at most two chunks of data (its input and one sorted
copy, or the pieces of an output chunk and their concatenation); one of
``argsort`` holds the values and 8-byte positions of a chunk twice and the
order of one chunk. The steps between the sorts hold one sample and a few
elements per chunk and boundary; nothing gathers the array in one place.
"""

import math
import operator

import numpy as _np

import dask.array as _da
from dask.base import tokenize as _tokenize
from dask.highlevelgraph import HighLevelGraph as _HighLevelGraph
from dask.highlevelgraph import MaterializedLayer as _MaterializedLayer

from . import numpy as _tnp

__all__ = ["argsort", "searchsorted", "sort"]

_intp = _np.intp
# Type characters of the dtypes sorted here: those tembric.numpy sorts with
# the library's own code.
_OWN_TYPES = _tnp._OWN_TYPES
_UNSUPPORTED = ("tembric.dask.{}: arrays of dtype {} cannot be sorted here (booleans, integers, floats, "
                "complex numbers, datetime64 and timedelta64 can)")
_NOT_NUMPY = "tembric.dask.{}: chunks of type {} cannot be sorted here (NumPy arrays can)"
# An N-D array whose lines along the sort axis fit in a block of this many
# bytes (or in its largest chunk) is rechunked into whole lines, each block
# then sorted where it is; longer lines are sorted one by one across chunks.
_SMALL_BLOCK_BYTES = 1 << 20
# Samples per chunk: about sqrt(N * output chunks / input chunks), which makes
# the sample and the elements between the bracketing samples (both gathered by
# one small task) about equally large; within these bounds.
_MIN_SAMPLES = 16
_MAX_SAMPLES_TOTAL = 1 << 22  # 32 MiB of 8-byte keys in the splitter task


# ---------------------------------------------------------------------------
# Tasks of the distributed sort. A sorted chunk is a pair (values, global
# positions or None).

def _local_sort(block, start, want_indices):
    if not want_indices:
        return _tnp.sort(block), None
    order = _tnp.argsort(block)
    values = block[order]
    order += start
    return values, order


def _sample(sorted_chunk, count):
    values = sorted_chunk[0]
    n = len(values)
    m = min(n, count)
    places = _np.arange(m, dtype=_np.int64) * n // m if m else _np.zeros(0, _np.int64)
    return values[places], places


def _bracket(samples, sizes, targets):
    """For each target rank, two sampled keys (value, chunk, place) whose ranks
    surely lie below and above it (a missing one: the start or the end)."""
    k = len(sizes)
    counts = [len(s[1]) for s in samples]
    values = _np.concatenate([s[0] for s in samples])
    places = _np.concatenate([s[1] for s in samples])
    chunk = _np.repeat(_np.arange(k, dtype=_np.int64), counts)
    # Within each chunk: the place after the previous sample and that of the next.
    after_previous = _np.empty_like(places)
    following = _np.empty_like(places)
    first = 0
    for size, count in zip(sizes, counts):
        if count:
            own = places[first:first + count]
            after_previous[first] = 0
            after_previous[first + 1:first + count] = own[:-1] + 1
            following[first:first + count - 1] = own[1:]
            following[first + count - 1] = size
        first += count
    order = _tnp.argsort(values)  # stable: (value, chunk, place)
    values, places, chunk = values[order], places[order], chunk[order]
    after_previous, following = after_previous[order], following[order]
    # Before a sample, each chunk has at least (place of its last sample passed
    # + 1) and at most (place of its next sample) elements below it; its own
    # chunk has exactly its place.
    lower_step = places + 1 - after_previous
    upper_step = following - places
    lower = _np.cumsum(lower_step) - lower_step - after_previous + places
    upper = _np.cumsum(upper_step) - upper_step
    total = len(values)
    below = _np.searchsorted(upper, targets, "right") - 1
    above = _np.searchsorted(_np.maximum.accumulate(lower), targets, "left")

    def keys(index, present):
        index = _np.clip(index, 0, total - 1)  # targets exist only where some chunk has elements
        return values[index], chunk[index], places[index], present

    return keys(below, below >= 0), keys(above, above < total)


def _count_below(values, key, i, missing):
    """How many elements of the sorted chunk i come before each key."""
    key_values, key_chunk, key_place, present = key
    if not present.any():
        return _np.full(len(present), missing, _np.int64)
    left = _np.searchsorted(values, key_values, "left")
    right = _np.searchsorted(values, key_values, "right")
    count = _np.where(i < key_chunk, right, _np.where(i > key_chunk, left, key_place))
    return _np.where(present, count, missing).astype(_np.int64)


def _candidates(sorted_chunk, brackets, i):
    values = sorted_chunk[0]
    low = _count_below(values, brackets[0], i, 0)
    high = _count_below(values, brackets[1], i, len(values))
    between = [values[a:b] for a, b in zip(low, high)]
    return low, high, _np.concatenate(between) if between else values[:0].copy()


def _cuts(candidates, sizes, targets):
    """Where each sorted chunk is cut: row i, column j is the first place of
    chunk i in output chunk j."""
    k = len(sizes)
    cuts = _np.zeros((k, len(targets) + 2), _np.int64)
    cuts[:, -1] = sizes
    offsets = [_np.concatenate(([0], _np.cumsum(high - low))) for low, high, _ in candidates]
    for j, target in enumerate(targets):
        low = _np.array([c[0][j] for c in candidates], _np.int64)
        need = int(target) - int(low.sum())
        if need:
            pieces = [c[2][o[j]:o[j + 1]] for c, o in zip(candidates, offsets)]
            chunk = _np.repeat(_np.arange(k), [len(p) for p in pieces])
            first = _tnp.argsort(_np.concatenate(pieces))[:need]
            low += _np.bincount(chunk[first], minlength=k)
        cuts[:, j + 1] = low
    return cuts


def _piece(sorted_chunk, cuts, i, j):
    """A copy, so that the sorted chunk is freed once it is cut, not when its
    last piece has been merged."""
    start, stop = cuts[i, j], cuts[i, j + 1]
    values, positions = sorted_chunk
    return values[start:stop].copy(), None if positions is None else positions[start:stop].copy()


def _merge(pieces, want_indices):
    values = _np.concatenate([p[0] for p in pieces])
    if not want_indices:
        _tnp.sort_inplace(values)
        return values
    positions = _np.concatenate([p[1] for p in pieces])
    return positions[_tnp.argsort(values)]


def _sample_count(total, inputs, outputs):
    wanted = math.isqrt(total * outputs // max(inputs, 1)) + 1
    return max(_MIN_SAMPLES, min(wanted, _MAX_SAMPLES_TOTAL // max(inputs, 1)))


def _sort_1d(x, out_sizes, want_indices):
    """The sample sort of a 1-D Dask array with known chunks into chunks of out_sizes."""
    sizes = tuple(int(n) for n in x.chunks[0])
    k = len(sizes)
    count = _sample_count(sum(sizes), k, len(out_sizes))
    name = ("tembric-argsort-" if want_indices else "tembric-sort-") + _tokenize(x, out_sizes, count)
    starts = _np.concatenate(([0], _np.cumsum(sizes)))[:-1].tolist()
    targets = _np.cumsum(out_sizes)[:-1].astype(_np.int64)
    local, sample, bracket = name + "-local", name + "-sample", name + "-bracket"
    candidates, cuts, piece = name + "-candidates", name + "-cuts", name + "-piece"
    split = name + "-split"
    sorting, splitting = {}, {}
    for i, key in enumerate(x.__dask_keys__()):
        sorting[(local, i)] = (_local_sort, key, starts[i], want_indices)
        sorting[(sample, i)] = (_sample, (local, i), count)
        splitting[(candidates, i)] = (_candidates, (local, i), (bracket, 0), i)
    splitting[(bracket, 0)] = (_bracket, [(sample, i) for i in range(k)], sizes, targets)
    splitting[(cuts, 0)] = (_cuts, [(candidates, i) for i in range(k)], sizes, targets)
    pieces = {(piece, i, j): (_piece, (local, i), (cuts, 0), i, j) for j in range(len(out_sizes)) for i in range(k)}
    merging = {(name, j): (_merge, [(piece, i, j) for i in range(k)], want_indices) for j in range(len(out_sizes))}
    source = x.__dask_graph__()
    layers = {local: _MaterializedLayer(sorting), split: _MaterializedLayer(splitting),
              piece: _MaterializedLayer(pieces), name: _MaterializedLayer(merging)}
    dependencies = {local: {x.name}, split: {local}, piece: {local, split}, name: {piece}}
    dtype = _np.dtype(_intp) if want_indices else x.dtype
    graph = _HighLevelGraph({**source.layers, **layers}, {**source.dependencies, **dependencies})
    return _da.Array(graph, name, (tuple(out_sizes),), dtype=dtype, meta=_np.empty((0,), dtype))


# ---------------------------------------------------------------------------
# The calls.

def _prepare(name, x, axis):
    """x as a Dask array with known chunks and the axis it is sorted along (x
    flattened for None), after NumPy's checks of the axis."""
    if not isinstance(x, _da.Array):
        x = _da.asarray(x)
    if x.dtype.char not in _OWN_TYPES:
        raise TypeError(_UNSUPPORTED.format(name, x.dtype))
    if type(x._meta) is not _np.ndarray:
        raise TypeError(_NOT_NUMPY.format(name, type(x._meta).__name__))
    _np.sort(_np.empty((0,) * x.ndim, x.dtype), axis)  # NumPy's own errors for a bad axis
    if any(math.isnan(n) for sizes in x.chunks for n in sizes):
        raise ValueError(_da.core.unknown_chunk_message)
    if axis is None:
        if x.ndim != 1:  # (Dask cannot reshape an empty array of several chunks)
            x = (x if x.size else x.rechunk(-1)).reshape(-1)
        return x, 0
    return x, operator.index(axis) % x.ndim


def _sorted(name, x, axis, chunks, want_indices):
    x, ax = _prepare(name, x, axis)
    length = x.shape[ax]
    out_sizes = x.chunks[ax] if chunks is None else _da.core.normalize_chunks(chunks, (length,), dtype=x.dtype)[0]
    per_chunk = _tnp.argsort if want_indices else _tnp.sort
    dtype = _np.dtype(_intp) if want_indices else x.dtype
    if x.numblocks[ax] > 1 and x.size and x.ndim == 1:
        return _sort_1d(x, tuple(out_sizes), want_indices)
    if x.numblocks[ax] > 1 and x.size:
        line_bytes = length * x.dtype.itemsize
        largest = math.prod(max(sizes) for sizes in x.chunks) * x.dtype.itemsize
        if line_bytes > max(largest, _SMALL_BLOCK_BYTES):
            return _line_by_line(x, ax, tuple(out_sizes), want_indices)
        x = x.rechunk({d: (-1 if d == ax else "auto") for d in range(x.ndim)},
                      block_size_limit=max(largest, _SMALL_BLOCK_BYTES, line_bytes))
    result = x.map_blocks(per_chunk, axis=ax, dtype=dtype, meta=_np.empty((0,) * x.ndim, dtype))
    if tuple(result.chunks[ax]) != tuple(out_sizes):
        result = result.rechunk({ax: tuple(out_sizes)})
    return result


def _line_by_line(x, ax, out_sizes, want_indices):
    """Each line along ax sorted across its chunks, for lines longer than a block."""
    moved = _da.moveaxis(x, ax, -1)
    outer = moved.shape[:-1]
    lines = [_sort_1d(moved[index], out_sizes, want_indices) for index in _np.ndindex(*outer)]
    stacked = _da.stack(lines).reshape(outer + (moved.shape[-1],))
    return _da.moveaxis(stacked, -1, ax)


def sort(x, axis=-1, *, chunks=None):
    """A sorted copy of the Dask array x (lazy), as ``numpy.sort(x, axis,
    kind="stable")`` gives it; chunks, if given, are the sizes of the output
    chunks along the sorted axis (an int or a tuple, as in ``rechunk``)."""
    return _sorted("sort", x, axis, chunks, False)


def argsort(x, axis=-1, *, chunks=None):
    """The indices that sort the Dask array x along axis (lazy), as
    ``numpy.argsort(x, axis, kind="stable")`` gives them."""
    return _sorted("argsort", x, axis, chunks, True)


def _count_in_block(block, v, side):
    return _np.asarray(_tnp.searchsorted(block, v, side), _intp)[None]


def searchsorted(sorted_x, v, side="left"):
    """Indices where v would be inserted into the sorted 1-D Dask array
    sorted_x to keep it sorted (lazy), as ``numpy.searchsorted`` gives them;
    v is a NumPy array, a scalar or a Dask array. Each query counts the
    elements below it chunk by chunk."""
    a = sorted_x if isinstance(sorted_x, _da.Array) else _da.asarray(sorted_x)
    queries = v if isinstance(v, _da.Array) else _np.asarray(v)
    _np.searchsorted(_np.empty((0,) * a.ndim, a.dtype), _np.empty((0,) * queries.ndim, queries.dtype), side=side)
    if not isinstance(queries, _da.Array):
        queries = _da.from_array(queries, chunks=queries.shape)
    if any(math.isnan(n) for sizes in a.chunks + queries.chunks for n in sizes):
        raise ValueError(_da.core.unknown_chunk_message)
    index = "".join(chr(ord("b") + d) for d in range(queries.ndim))
    counts = _da.blockwise(_count_in_block, "a" + index, a, "a", queries, index, side=side,
                           adjust_chunks={"a": 1}, dtype=_intp,
                           meta=_np.empty((0,) * (queries.ndim + 1), _intp))
    return counts.sum(axis=0, dtype=_intp)
