"""tembric bench: option checking, the files it writes, and how it reports the
library's refusals and faults."""

import csv
import json
from types import SimpleNamespace

import numpy as np
import pytest

import _tembric_impl as impl
from tembric import cli
from tembric.bench import runner

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def bench(capsys, *args, module=None):
    code = cli.main(["bench", *args], impl=module)
    out, err = capsys.readouterr()
    return code, out, err


def results(folder):
    return json.loads((folder / "results.json").read_text())["results"]


@pytest.mark.parametrize("option, value, bad, listed", [
    ("--kinds", "int32,nosuch", "'nosuch'", ["int32", "float16", "complex128", "list-object"]),
    ("--shapes", "zigzag", "'zigzag'", ["random", "nearly-sorted", "median3-killer"]),
    ("--algorithms", "auto,QuickSort", "'QuickSort'", ["auto", "quicksort", "blocksort", "interpolationsearch"]),
])
def test_unknown_names_exit_2_naming_the_valid_ones(capsys, tmp_path, option, value, bad, listed):
    out_dir = tmp_path / "out"
    with pytest.raises(SystemExit) as info:
        cli.main(["bench", option, value, "--out", str(out_dir)])
    out, err = capsys.readouterr()
    assert info.value.code == 2
    assert out == ""
    assert f"unknown {option[2:]} {bad} for {option}" in err
    assert all(name in err for name in listed)
    assert not out_dir.exists()  # nothing was run, not even the folder made


@pytest.mark.parametrize("args", [
    ["--sizes", "0"], ["--sizes", "12,abc"], ["--sizes", ","], ["--repeat", "0"],
    ["--max-quadratic", "-1"], ["--clock", "sundial"],
])
def test_bad_numbers_exit_2(capsys, tmp_path, args):
    with pytest.raises(SystemExit) as info:
        cli.main(["bench", *args, "--out", str(tmp_path / "out")])
    assert info.value.code == 2
    assert "error:" in capsys.readouterr().err
    assert not (tmp_path / "out").exists()


def test_sizes_accept_suffixes_and_come_out_sorted():
    parser = cli.build_parser()
    settings = cli.settings_from(parser, parser.parse_args(["bench", "--sizes", "64k, 16,2M,1_000,16"]))
    assert settings.sizes == [16, 1000, 64000, 2_000_000]


def test_unwritable_output_folder_is_reported_before_any_timing(capsys, tmp_path, monkeypatch):
    monkeypatch.setattr(runner, "measure", lambda *args: pytest.fail("a measurement ran"))
    blocker = tmp_path / "a file"
    blocker.write_text("")
    code, out, err = bench(capsys, "--quick", "--out", str(blocker / "out"))
    assert code == 2
    assert f"cannot write to the output folder '{blocker / 'out'}'" in err
    assert out == ""


def test_small_run_writes_table_csv_json_and_plot(capsys, tmp_path):
    lists = hasattr(impl, "sort_inplace") or hasattr(impl, "sort")
    kinds = "int32,float64" + (",list-str" if lists else "")
    code, out, err = bench(capsys, "--quick", "--kinds", kinds, "--shapes", "random,sorted",
                           "--sizes", "8,12", "--repeat", "2", "--out", str(tmp_path))
    assert code == 0, out + err

    found = results(tmp_path)
    with open(tmp_path / "results.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    assert len(rows) == len(found) and all(row["machine"] for row in rows)
    machine = json.loads((tmp_path / "results.json").read_text())["machine"]
    assert {"cpu", "logical_cpus", "memory_gib", "os", "python", "numpy", "tembric"} <= machine.keys()

    by = {(r["operation"], r["kind"], r["shape"], r["size"], r["algorithm"]): r for r in found}
    assert not [r for r in found if r["status"] == "error"]
    for kind in ("int32", "float64"):
        for shape in ("random", "sorted"):
            for n in (8, 12):
                assert by[("sort", kind, shape, n, "ndarray.sort")]["status"] == "ok"
                auto = by[("sort", kind, shape, n, "auto")]
                assert auto["status"] == "ok" and auto["ns_per_unit"] > 0 and auto["ratio"] > 0
                assert len(auto["runs"]) == 2
    # The algorithms the library refuses are not applicable, whether registered or not.
    assert by[("sort", "float64", "random", 8, "countingsort")]["status"] == "n/a"
    assert by[("sort", "int32", "sorted", 12, "bitonicsort")]["status"] == "n/a"
    assert by[("sort", "int32", "sorted", 8, "bitonicsort")]["status"] in ("ok", "unavailable")
    if lists:
        assert by[("sort", "list-str", "random", 12, "list.sort()")]["status"] == "ok"
        assert by[("sort", "list-str", "random", 12, "countingsort")]["status"] == "n/a"
        if hasattr(impl, "search"):
            assert by[("search", "list-str", "sorted", 8, "binarysearch")]["status"] == "ok"

    assert "int32, random: ns per element (time relative to ndarray.sort)" in out
    assert "n/a, integral element types only: countingsort, pigeonholesort" in out
    assert (tmp_path / "table.txt").read_text() in out
    assert (tmp_path / "plot-int32.png").read_bytes()[:8] == PNG_SIGNATURE
    assert "measured in" in err


def test_quadratic_algorithms_above_the_cap_are_skipped_and_said_so(capsys, tmp_path):
    code, out, _ = bench(capsys, "--kinds", "int32", "--shapes", "random,organ-pipe", "--sizes", "8,40",
                         "--algorithms", "auto,insertionsort,quicksort", "--max-quadratic", "16",
                         "--repeat", "1", "--no-plot", "--out", str(tmp_path))
    assert code == 0
    status = {(r["shape"], r["size"], r["algorithm"]): r["status"] for r in results(tmp_path)}
    assert status[("random", 40, "insertionsort")] == "skipped"
    assert status[("random", 8, "insertionsort")] == "ok"
    # Quicksort is quadratic on organ pipes only.
    assert status[("organ-pipe", 40, "quicksort")] == "skipped"
    assert status[("random", 40, "quicksort")] in ("ok", "unavailable")
    assert "skip: quadratic here; size above --max-quadratic 16" in out


def faulty_module(fault):
    """A module whose sort_numpy has one fault."""

    def sort_numpy(a):
        if fault == "unsorted":
            return
        if fault == "lost":
            a.sort()
            a[0] = a[1]  # still in order, but an element is lost
            return
        if fault == "refused":
            raise ValueError("Bitonic sort requires array size to be a power of 2")
        if fault == "unregistered":
            raise RuntimeError("Requested sorting algorithm not registered and fallback missing")
        raise MemoryError("std::bad_alloc")

    return SimpleNamespace(sort_numpy=sort_numpy)


@pytest.mark.parametrize("fault, status, note, exit_code", [
    ("unsorted", "error", "wrong result: not in order", 1),
    ("lost", "error", "wrong result: not a permutation of the input", 1),
    ("raises", "error", "MemoryError: std::bad_alloc", 1),
    ("refused", "n/a", "Bitonic sort requires array size to be a power of 2", 0),
    ("unregistered", "unavailable", "not registered in this build", 0),
])
def test_faults_are_reported_never_timed(capsys, tmp_path, fault, status, note, exit_code):
    code, out, err = bench(capsys, "--kinds", "int32", "--shapes", "random", "--sizes", "64",
                           "--algorithms", "auto,insertionsort", "--repeat", "1", "--no-plot",
                           "--out", str(tmp_path), module=faulty_module(fault))
    assert code == exit_code
    library = [r for r in results(tmp_path) if not r["baseline"]]
    assert [(r["algorithm"], r["status"], r["note"]) for r in library] == [
        ("auto", status, note), ("insertionsort", status, note)]
    assert all(r["seconds"] is None and r["runs"] == [] for r in library)
    assert ("ERRORS (not timed):" in out) == (status == "error")
    baselines = [r for r in results(tmp_path) if r["baseline"]]
    assert baselines and all(r["status"] == "ok" for r in baselines)


def test_interrupted_run_reports_what_it_measured(capsys, tmp_path):
    def sort_numpy(a):
        raise KeyboardInterrupt

    code, out, err = bench(capsys, "--kinds", "int32", "--shapes", "random", "--sizes", "64",
                           "--algorithms", "auto", "--repeat", "1", "--no-plot", "--out", str(tmp_path),
                           module=SimpleNamespace(sort_numpy=sort_numpy))
    assert code == 130
    assert "interrupted; reporting the 2 results so far" in err
    assert [(r["algorithm"], r["status"]) for r in results(tmp_path)] == [("ndarray.sort", "ok"),
                                                                        ("numpy.sort", "ok")]
    assert "int32, random" in out


def test_kinds_the_module_cannot_sort_are_left_out(capsys, tmp_path):
    module = SimpleNamespace(sort_numpy=impl.sort_numpy)
    code, out, err = bench(capsys, "--kinds", "int32,float16,list-int", "--shapes", "sorted", "--sizes", "4",
                           "--algorithms", "auto", "--repeat", "1", "--no-plot", "--out", str(tmp_path),
                           module=module)
    assert code == 0
    assert "float16 is skipped: sort_numpy_f16 is not in this build" in err
    assert "list-int is skipped: sort_inplace is not in this build" in err
    assert {r["kind"] for r in results(tmp_path)} == {"int32"}
    unavailable = json.loads((tmp_path / "results.json").read_text())["unavailable_kinds"]
    assert unavailable == {"float16": {"missing": ["sort_numpy_f16"]}, "list-int": {"missing": ["sort_inplace"]}}


@pytest.mark.parametrize("error, status", [
    (RuntimeError("Requested sorting algorithm not registered and fallback missing"), "unavailable"),
    (RuntimeError("Requested searching algorithm not registered and fallback missing"), "unavailable"),
    (ValueError("RadixSortMSD requires an integral type"), "n/a"),
    (ValueError("Bitonic sort requires array size to be a power of 2"), "n/a"),
    (ValueError("vector too long"), "error"),
    (RuntimeError("Algorithm not found in registry: quicksort"), "error"),
    (TypeError("incompatible function arguments"), "error"),
])
def test_classify_separates_refusals_from_failures(error, status):
    assert runner.classify(error)[0] == status


def test_measure_times_fresh_copies_and_checks_every_run():
    calls = []

    def call(a):
        calls.append(a)
        a.sort()

    data = np.arange(50, dtype=np.int64)[::-1].copy()
    expected = np.sort(data)
    contender = runner.Contender("x", False, np.copy, call, lambda a, r: a,
                                 lambda a: None if np.array_equal(a, expected) else "wrong")
    status, seconds, runs, batch, note = runner.measure(contender, data, 3, batch_limit=4)
    assert (status, note, len(runs), batch) == ("ok", "", 3, 4)
    assert seconds == sorted(runs)[1]
    assert len(calls) == 1 + 3 * 4 and len({id(a) for a in calls}) == len(calls)
    assert data.tolist() == list(range(49, -1, -1))  # the input itself is never sorted
