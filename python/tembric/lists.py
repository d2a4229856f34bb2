"""Python's own sorting and bisecting calls, faster: ``sorted``, ``list_sort``
(``list.sort``), and the ``bisect`` module's functions.

Each gives exactly the interpreter's result, object for object: the same
stable order, the key called once per element in input order, the same
exceptions, the list left as ``list.sort`` leaves it after an error. Numbers
(ints of any size and floats together included), strings, bytes, NumPy
scalars and tuples of them, whose comparisons the interpreter makes in C, are
sorted by the library's native code; everything else (a NaN among floats,
NumPy scalars beside other numbers, objects with their own ``__lt__``) by
``list.sort`` itself.
"""

import inspect as _inspect
from functools import partial
from operator import itemgetter as _itemgetter

from . import _front as _native

__all__ = ["bisect", "bisect_left", "bisect_right", "insort", "insort_left", "insort_right", "list_sort",
           "sorted"]

_list_sort = list.sort

bisect_left = _native.bisect_left
bisect_right = _native.bisect_right
insort_left = _native.insort_left
insort_right = _native.insort_right
bisect = bisect_right
insort = insort_right


def _reverse_flag(reverse):
    if reverse is False or reverse is True:
        return reverse
    _list_sort([], reverse=reverse)  # list.sort's own error for what it refuses
    return bool(reverse)


def _item_of(key):
    """The index of an itemgetter of one int index (which the native sort may
    apply to tuples itself), else None."""
    if type(key) is _itemgetter:
        arguments = key.__reduce__()[1]
        if len(arguments) == 1 and type(arguments[0]) is int:
            return arguments[0]
    return None


def list_sort(lst, /, *, key=None, reverse=False):
    """Sorts lst in place, as ``lst.sort(key=key, reverse=reverse)`` does."""
    if not isinstance(lst, list):
        _list_sort(lst, key=key, reverse=reverse)  # list.sort's own TypeError
    reverse = _reverse_flag(reverse)
    declined = _native.sort_list(lst, key, reverse, _item_of(key))
    if declined is None:
        return None
    keys, changed = declined
    if keys is None:
        _list_sort(lst, reverse=reverse)
    else:
        # The keys already made, handed out again in the order list.sort asks for them.
        _list_sort(lst, key=partial(next, iter(keys)), reverse=reverse)
    if changed:
        raise ValueError("list modified during sort")
    return None


def sorted(*args, **options):  # noqa: A001 - the name is the point
    """sorted(iterable, /, *, key=None, reverse=False)

    A new sorted list of the items of iterable, as the built-in ``sorted``
    returns it."""
    if len(args) != 1:
        raise TypeError(f"sorted expected 1 argument, got {len(args)}")
    result = list(args[0])
    if options.keys() - _SORT_OPTIONS:
        _list_sort([], **options)  # the built-in's own message: it hands its keywords to list.sort
    list_sort(result, **options)
    return result


# The built-in's parameters, which its arguments are checked against as the built-in checks them.
_SORT_OPTIONS = frozenset(("key", "reverse"))
sorted.__signature__ = _inspect.Signature([
    _inspect.Parameter("iterable", _inspect.Parameter.POSITIONAL_ONLY),
    _inspect.Parameter("key", _inspect.Parameter.KEYWORD_ONLY, default=None),
    _inspect.Parameter("reverse", _inspect.Parameter.KEYWORD_ONLY, default=False),
])
