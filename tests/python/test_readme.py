"""The examples of the README's tour run as written."""

import doctest
from pathlib import Path

import numpy as np
import pytest

import _tembric_impl as impl
import tembric

README = Path(__file__).resolve().parents[2] / "README.md"
TOUR = ("sort", "sort_inplace", "search", "sort_numpy", "sort_numpy_f16", "sort_numpy_bool", "sort_numpy_c64",
        "Rational")


def test_readme_examples():
    missing = [name for name in TOUR if not hasattr(impl, name)]
    if missing:
        pytest.skip(f"not in this build: {', '.join(missing)}")
    result = doctest.testfile(str(README), module_relative=False, globs={"np": np, "tembric": tembric},
                              optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.failed == 0
