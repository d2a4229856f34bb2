"""load_global_config: the file format, its errors, and the rules it steers."""

import json
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import _tembric_impl as impl
from tembric.algorithms import SORTING_ALGORITHMS


def nan_probe():
    """[NaN, 1, 0]: insertion sort leaves the NaN first; other algorithms need not."""
    return np.array([np.nan, 1.0, 0.0], dtype=np.float32)


def test_only_str_paths_are_accepted(tmp_path):
    path = tmp_path / "c.json"
    path.write_text("{}")
    for bad in (path, bytes(str(path), "utf-8")):
        with pytest.raises(TypeError, match=r"^load_global_config\(\): incompatible function arguments"):
            impl.load_global_config(bad)


def test_missing_file_keeps_previous_config(tmp_path, configure):
    configure({"sorting": {"prefer": "countingsort"}})
    missing = str(tmp_path / "missing.json")
    with pytest.raises(RuntimeError) as info:
        impl.load_global_config(missing)
    assert str(info.value) == "Could not open config file: " + missing
    with pytest.raises(ValueError, match="CountingSort requires an integral type"):
        impl.sort_numpy(np.array([2.0, 1.0]))


@pytest.mark.parametrize("text", ["", "// c\n{}", '{"sorting": '])
def test_malformed_json_keeps_previous_config(tmp_path, configure, text):
    configure({"sorting": {"prefer": "countingsort"}})
    bad = tmp_path / "bad.json"
    bad.write_text(text)
    with pytest.raises(RuntimeError, match=r"^JSON parse error: \[json\.exception\.parse_error"):
        impl.load_global_config(str(bad))
    with pytest.raises(ValueError, match="CountingSort requires an integral type"):
        impl.sort_numpy(np.array([2.0, 1.0]))


def load_in_child(paths):
    """load_global_config of each path in a fresh interpreter, so that an open
    that blocks (with the interpreter lock held) fails the test by its timeout
    instead of hanging it. Gives each call's RuntimeError text, or None."""
    code = """if True:
        import json, sys
        import _tembric_impl as impl
        results = []
        for path in json.loads(sys.argv[1]):
            try:
                impl.load_global_config(path)
                results.append(None)
            except RuntimeError as e:
                results.append(str(e))
        print(json.dumps(results))
    """
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    child = subprocess.run([sys.executable, "-c", code, json.dumps(paths)], env=env,
                           capture_output=True, text=True, timeout=60)
    assert child.returncode == 0, child.stderr
    return json.loads(child.stdout)


def test_only_regular_files_are_read(tmp_path):
    # A FIFO would block in open() until a writer came, a device would be read
    # as text: both are refused like a directory, through symlinks too.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    links = {"to-fifo": fifo, "to-dir": tmp_path, "to-null": "/dev/null", "dangling": tmp_path / "none"}
    for name, target in links.items():
        (tmp_path / name).symlink_to(target)
    refused = [str(fifo), str(tmp_path), "/dev/zero", "/dev/null"] + [str(tmp_path / n) for n in links]
    assert load_in_child(refused) == ["Could not open config file: " + p for p in refused]


def test_symlink_to_a_regular_file_is_read(tmp_path, configure):
    configure({})
    target = tmp_path / "target.json"
    target.write_text('{"sorting": {"prefer": "countingsort"}}')
    link = tmp_path / "link.json"
    link.symlink_to(target)
    impl.load_global_config(str(link))
    with pytest.raises(ValueError, match="CountingSort requires an integral type"):
        impl.sort_numpy(np.array([2.0, 1.0]))


@pytest.mark.parametrize(
    "raw, last_read",
    [
        (b'{"a": "\xff"}', "'\"\\xff'"),
        (b"\xff", "'\\xff'"),
        (b'["\xe2\x82"]', "'\"\\xe2\\x82\"'"),  # a truncated sequence
        (b'["\xed\xa0\x80"]', "'\"\\xed\\xa0'"),  # an encoded surrogate
        (b'["\xc3\xa9\xf0\x9f\x98\x80\x01"]', "'\"\u00e9\U0001F600<U+0001>'"),  # valid UTF-8 stays
    ],
)
def test_parse_error_escapes_bytes_that_are_not_utf8(tmp_path, configure, raw, last_read):
    configure({"sorting": {"prefer": "countingsort"}})
    bad = tmp_path / "bad.json"
    bad.write_bytes(raw)
    with pytest.raises(RuntimeError) as info:
        impl.load_global_config(str(bad))
    message = str(info.value)
    assert message.startswith("JSON parse error: [json.exception.parse_error.101] parse error at line 1")
    assert f"; last read: {last_read}" in message
    with pytest.raises(ValueError, match="CountingSort requires an integral type"):
        impl.sort_numpy(np.array([2.0, 1.0]))


def test_new_file_replaces_every_setting(configure):
    configure({"sorting": {"prefer": "countingsort"}})
    configure({"searching": {"prefer": "linearsearch"}})  # sorting preference back to "auto"
    a = np.array([2.0, 1.0])
    impl.sort_numpy(a)
    assert a.tolist() == [1.0, 2.0]


def test_trailing_text_is_ignored(configure):
    configure('{"sorting": {"prefer": "countingsort"}} trailing garbage')
    with pytest.raises(ValueError, match="CountingSort"):
        impl.sort_numpy(np.array([1.0]))


@pytest.mark.parametrize("threshold", [-1, 5])
def test_small_threshold_selects_insertion_sort(configure, threshold):
    # -1 wraps to the largest size, so every input is small.
    configure({"sorting": {"small_threshold": threshold}})
    a = nan_probe()
    impl.sort_numpy(a)
    assert np.isnan(a[0]) and a[1:].tolist() == [0.0, 1.0]


@pytest.mark.parametrize("threshold", [16.0, "16", 1.6e1])
def test_threshold_of_another_type_is_ignored(configure, threshold):
    configure({"sorting": {"small_threshold": threshold, "prefer": "radixsortmsd"}})
    with pytest.raises(ValueError, match="RadixSortMSD requires an integral type"):
        impl.sort_numpy(np.array([1.0]))


def test_unknown_names_take_the_fallback_and_then_fail(configure):
    configure({"sorting": {"prefer": "QuickSort", "fallback": "insertionsort"}})
    a = np.array([3, 1, 2], dtype=np.int32)
    impl.sort_numpy(a)
    assert a.tolist() == [1, 2, 3]
    configure({"sorting": {"prefer": "nosuch", "fallback": "auto"}})
    with pytest.raises(RuntimeError, match="^Requested sorting algorithm not registered and fallback missing$"):
        impl.sort_numpy(a)


@pytest.mark.parametrize("algo", [a for a in SORTING_ALGORITHMS if a.integral_only], ids=lambda a: a.name)
@pytest.mark.parametrize("dtype", ["float32", "float64"])
def test_integral_only_algorithms_refuse_floats(configure, algo, dtype):
    configure({"sorting": {"prefer": algo.name}})
    a = np.array([3.0, -0.0, np.nan, 1.0], dtype=dtype)
    before = a.copy()
    with pytest.raises(ValueError) as info:
        impl.sort_numpy(a)
    assert str(info.value) == f"{algo.type_name} requires an integral type"
    assert a.tobytes() == before.tobytes()
