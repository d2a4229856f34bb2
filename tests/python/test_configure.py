"""tembric.configure: the file it loads, and the configuration it restores."""

import json
import re

import numpy as np
import pytest

import _tembric_impl as impl
import tembric
from tembric import Configuration


@pytest.fixture(autouse=True)
def defaults_afterwards():
    yield
    tembric.configure(Configuration())


def refusal():
    """What sorting a small array meets: None when it sorts, else the error text."""
    try:
        impl.sort_numpy(np.array([2.0, 1.0]))
    except ValueError as error:
        return str(error)
    return None


# Settings under which a float sort fails, and the failure.
UNKNOWN = {"sort_prefer": "countingsort", "sort_fallback": "mergesort"}
MISSING = "CountingSort requires an integral type"


@pytest.fixture
def loaded_files(monkeypatch):
    """The content of every file configure() hands to load_global_config."""
    contents = []
    real = impl.load_global_config

    def spy(path):
        with open(path, encoding="utf-8") as f:
            contents.append(json.load(f))
        real(path)

    monkeypatch.setattr(impl, "load_global_config", spy)
    return contents


def test_writes_the_configuration_file_format(loaded_files, tmp_path):
    tembric.configure(sort_prefer="mergesort", sort_fallback="heapsort", small_threshold=16,
                      search_prefer="linearsearch", search_fallback="binarysearch")
    assert loaded_files == [{
        "sorting": {"prefer": "mergesort", "fallback": "heapsort", "small_threshold": 16},
        "searching": {"prefer": "linearsearch", "fallback": "binarysearch"},
    }]
    tembric.configure(Configuration())
    assert loaded_files[-1] == {"sorting": {}, "searching": {}}


def test_keywords_change_only_the_settings_given(loaded_files):
    tembric.configure(sort_prefer="timsort", small_threshold=8)
    change = tembric.configure(small_threshold=None, search_prefer="linearsearch")
    assert change.previous == Configuration(sort_prefer="timsort", small_threshold=8)
    assert tembric.current_configuration() == Configuration(sort_prefer="timsort", search_prefer="linearsearch")
    assert loaded_files[-1] == {"sorting": {"prefer": "timsort"}, "searching": {"prefer": "linearsearch"}}


def test_plain_call_stays_in_force():
    tembric.configure(**UNKNOWN)
    assert refusal() == MISSING
    tembric.configure(sort_prefer="insertionsort")  # the fallback stays, unused
    assert refusal() is None
    tembric.configure(sort_prefer=None)
    assert tembric.current_configuration() == Configuration(sort_fallback="mergesort")


def test_context_restores_on_exit_and_on_exception():
    with tembric.configure(**UNKNOWN) as outer:
        assert outer == Configuration(**UNKNOWN)
        assert refusal() == MISSING
        with tembric.configure(sort_prefer="insertionsort"):
            assert refusal() is None
        assert refusal() == MISSING
        with pytest.raises(KeyError, match="boom"):
            with tembric.configure(Configuration(small_threshold=4)):
                assert refusal() is None  # a new base drops the outer settings
                raise KeyError("boom")
        assert refusal() == MISSING
        assert tembric.current_configuration() == Configuration(**UNKNOWN)
    assert refusal() is None
    assert tembric.current_configuration() == Configuration()


def test_searching_settings_reach_the_library():
    # The default binary search misses the 3 of an unsorted list; a linear scan finds it.
    assert impl.search([3, 1, 2], 3) is None
    with tembric.configure(search_prefer="linearsearch"):
        assert impl.search([3, 1, 2], 3) == 0
    assert impl.search([3, 1, 2], 3) is None


@pytest.mark.parametrize("settings, error, message", [
    ({"small_threshold": -1}, ValueError, "small_threshold must be between 0 and 18446744073709551615, not -1"),
    ({"small_threshold": 2**64}, ValueError,
     "small_threshold must be between 0 and 18446744073709551615, not 18446744073709551616"),
    ({"small_threshold": True}, TypeError, "small_threshold must be an int or None, not bool"),
    ({"small_threshold": 16.0}, TypeError, "small_threshold must be an int or None, not float"),
    ({"sort_prefer": 3}, TypeError, "sort_prefer must be a str or None, not int"),
    ({"search_fallback": b"linearsearch"}, TypeError, "search_fallback must be a str or None, not bytes"),
])
def test_bad_settings_are_refused_and_change_nothing(loaded_files, settings, error, message):
    tembric.configure(sort_prefer="timsort")
    with pytest.raises(error, match=f"^{re.escape(message)}$"):
        tembric.configure(**settings)
    assert tembric.current_configuration() == Configuration(sort_prefer="timsort")
    assert len(loaded_files) == 1


def test_failed_load_changes_nothing_and_leaves_no_file(monkeypatch, tmp_path):
    monkeypatch.setattr("tempfile.tempdir", str(tmp_path))
    tembric.configure(sort_prefer="timsort")

    def fail(path):
        raise RuntimeError("Could not open config file: " + path)

    monkeypatch.setattr(impl, "load_global_config", fail)
    with pytest.raises(RuntimeError, match="Could not open config file"):
        tembric.configure(sort_prefer="mergesort")
    assert tembric.current_configuration() == Configuration(sort_prefer="timsort")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("field,name", [("sort_prefer", "mergsort"), ("sort_fallback", "auto"),
                                        ("search_prefer", "binarysort"), ("search_fallback", "MergeSort"),
                                        ("sort_fallback", "")])
def test_names_of_no_algorithm_are_refused_and_change_nothing(loaded_files, field, name):
    tembric.configure(sort_prefer="timsort")
    with pytest.raises(ValueError) as refused:
        tembric.configure(**{field: name})
    valid = tembric.algorithms.SORTING_NAMES if field.startswith("sort") else tembric.algorithms.SEARCHING_ALGORITHMS
    assert str(refused.value).startswith(f"{field}: unknown algorithm {name!r}; valid names: ")
    assert all(repr(v) in str(refused.value) for v in valid)
    with pytest.raises(ValueError):
        tembric.configure(Configuration(**{field: name}))
    assert tembric.current_configuration() == Configuration(sort_prefer="timsort")
    assert len(loaded_files) == 1
    for accepted in ("auto", "") if field.endswith("prefer") else ():
        tembric.configure(**{field: accepted})
