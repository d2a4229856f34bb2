"""Tembric: sorting and searching algorithms for Python lists and NumPy arrays.

The functions and the class of the extension module ``_tembric_impl`` are
re-exported here unchanged. The package adds ``configure``, which sets the
library's algorithm configuration from Python; ``sorted``, ``list_sort`` and
the ``bisect`` module's functions, which give exactly the interpreter's
results (``tembric.lists``); ``tembric.numpy``, NumPy's sorting and searching
calls; and the benchmark tool (``tembric bench``, or ``python -m tembric
bench``).
"""

import pkgutil as _pkgutil

# The native module tembric._front lies in this folder once installed; a
# developer build keeps it in a folder tembric/ of the build tree, which the
# package's path takes in from sys.path.
__path__ = _pkgutil.extend_path(__path__, __name__)

import _tembric_impl
from _tembric_impl import *  # noqa: F401,F403

# "name as name": re-exported for type checkers too.
from ._version import __version__ as __version__
from .configuration import Configuration as Configuration
from .configuration import ConfigurationChange as ConfigurationChange
from .configuration import configure as configure
from .configuration import current_configuration as current_configuration
from .lists import bisect as bisect
from .lists import bisect_left as bisect_left
from .lists import bisect_right as bisect_right
from .lists import insort as insort
from .lists import insort_left as insort_left
from .lists import insort_right as insort_right
from .lists import list_sort as list_sort
from .lists import sorted as sorted  # noqa: A004 - tembric.sorted is the built-in's stand-in

__all__ = [name for name in dir(_tembric_impl) if not name.startswith("_")] + [
    "Configuration",
    "ConfigurationChange",
    "configure",
    "current_configuration",
    "bisect",
    "bisect_left",
    "bisect_right",
    "insort",
    "insort_left",
    "insort_right",
    "list_sort",
    "sorted",
]
