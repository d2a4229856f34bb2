"""tembric.algorithms mirrors the C++ algorithm tables: names, order and traits.

The C++ side declares each algorithm's traits on the class itself and lists
the classes once in a TypeList; this test reads both from the sources.
"""

import re
from pathlib import Path

from tembric.algorithms import SEARCHING_ALGORITHMS, SORTING_ALGORITHMS

SRC = Path(__file__).resolve().parents[2] / "src" / "tembric"

TRAITS = re.compile(
    r"struct (\w+) \{\s*"
    r'static constexpr std::string_view name = "(\w+)";\s*'
    r'(?:static constexpr std::string_view type_name = "(\w+)";\s*'
    r"static constexpr bool is_stable = (true|false);\s*"
    r"static constexpr bool integral_only = (true|false);)?")


def table(path: Path) -> list[str]:
    """The class names of the one TypeList alias in a table header, in order."""
    (body,) = re.findall(r"= TypeList<([^>]*)>;", path.read_text())
    return [name.strip() for name in body.split(",")]


def declared_traits(folder: Path) -> dict[str, tuple]:
    found = {}
    for header in folder.glob("*.hpp"):
        for cls, name, type_name, stable, integral in TRAITS.findall(header.read_text()):
            found[cls] = (name, type_name, stable == "true", integral == "true")
    return found


def test_sorting_table_matches_the_cpp_table():
    traits = declared_traits(SRC / "sorting" / "algorithms")
    classes = table(SRC / "sorting" / "algorithms" / "algorithms.hpp")
    assert len(classes) == 19
    expected = [traits[cls] for cls in classes]
    mirrored = [(a.name, a.type_name, a.stable, a.integral_only) for a in SORTING_ALGORITHMS]
    assert mirrored == expected
    assert [type_name for _, type_name, _, _ in expected] == classes


def test_searching_table_matches_the_cpp_table():
    traits = declared_traits(SRC / "searching")
    classes = table(SRC / "searching" / "algorithms.hpp")
    assert list(SEARCHING_ALGORITHMS) == [traits[cls][0] for cls in classes]
