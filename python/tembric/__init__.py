"""Tembric: sorting and searching algorithms for Python lists and NumPy arrays.

The functions are those of the extension module ``_tembric_impl``, re-exported
here unchanged.
"""

import _tembric_impl
from _tembric_impl import *  # noqa: F401,F403

__all__ = [name for name in dir(_tembric_impl) if not name.startswith("_")]
