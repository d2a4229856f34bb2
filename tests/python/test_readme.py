"""The examples of the README's tour run as written."""

import doctest
from pathlib import Path

import numpy as np

import tembric

README = Path(__file__).resolve().parents[2] / "README.md"


def test_readme_examples():
    result = doctest.testfile(str(README), module_relative=False, globs={"np": np, "tembric": tembric},
                              optionflags=doctest.NORMALIZE_WHITESPACE)
    assert result.attempted > 0 and result.failed == 0
