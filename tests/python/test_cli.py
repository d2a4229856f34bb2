"""tembric bench: option checking, the files it writes, how it reports the
library's refusals and faults, its clock, and the comparison with a saved run."""

import csv
import io
import json
import sys
from pathlib import Path
from types import SimpleNamespace

import numpy as np
import pytest

import _tembric_impl as impl
from tembric import cli
from tembric.bench import compare, runner
from tembric.configuration import current_configuration

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
ESCAPE = "\x1b"


@pytest.fixture(autouse=True)
def no_forced_terminal(monkeypatch):
    """Runs without the variables that make rich draw into pipes, so that the
    tests below see what a pipe gets."""
    for name in ("FORCE_COLOR", "TTY_COMPATIBLE", "TTY_INTERACTIVE", "NO_COLOR"):
        monkeypatch.delenv(name, raising=False)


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
    ["--max-quadratic", "-1"], ["--clock", "sundial"], ["--margin", "-1", "--compare", "x.json"],
    ["--margin", "ten", "--compare", "x.json"], ["--margin", "5"],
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


def test_small_run_writes_table_csv_json_and_plot(capsys, tmp_path, monkeypatch):
    monkeypatch.setenv("FORCE_COLOR", "1")  # asks for colours, which a pipe still does not get
    monkeypatch.setenv("TEMBRIC_NUM_THREADS", "1")
    code, out, err = bench(capsys, "--quick", "--kinds", "int32,float64,list-str", "--shapes", "random,sorted",
                           "--sizes", "8,12", "--repeat", "2", "--out", str(tmp_path))
    assert code == 0, out + err

    found = results(tmp_path)
    with open(tmp_path / "results.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    assert len(rows) == len(found) and all(row["machine"] for row in rows)
    document = json.loads((tmp_path / "results.json").read_text())
    machine = document["machine"]
    assert {"cpu", "logical_cpus", "memory_gib", "os", "python", "numpy", "tembric"} <= machine.keys()
    assert machine["tembric_num_threads"] == "1" and machine["usable_cpus"] >= 1
    assert document["settings"]["clock_name"] == "cpu"

    by = {(r["operation"], r["kind"], r["shape"], r["size"], r["algorithm"], r["via"]): r for r in found}
    assert not [r for r in found if r["status"] == "error"]
    for kind in ("int32", "float64"):
        for shape in ("random", "sorted"):
            for n in (8, 12):
                assert by[("sort", kind, shape, n, "ndarray.sort", "")]["status"] == "ok"
                auto = by[("sort", kind, shape, n, "auto", "")]
                assert auto["status"] == "ok" and auto["ns_per_unit"] > 0 and auto["ratio"] > 0
                assert len(auto["runs"]) == 2
    # The traits say where the library refuses an algorithm; everything else runs.
    assert by[("sort", "float64", "random", 8, "countingsort", "")]["status"] == "n/a"
    assert by[("sort", "int32", "sorted", 12, "bitonicsort", "")]["status"] == "n/a"
    assert by[("sort", "int32", "sorted", 8, "bitonicsort", "")]["status"] == "ok"
    assert by[("sort", "list-str", "random", 12, "countingsort", "")]["status"] == "n/a"
    # Lists: sort_inplace against list.sort(), and the automatic choice through sort() against sorted().
    assert by[("sort", "list-str", "random", 12, "list.sort()", "")]["status"] == "ok"
    assert by[("sort", "list-str", "random", 12, "auto", "")]["reference"] == "list.sort()"
    through_sort = by[("sort", "list-str", "random", 12, "auto", "sort")]
    assert through_sort["status"] == "ok" and through_sort["reference"] == "sorted()"
    sorted_seconds = by[("sort", "list-str", "random", 12, "sorted()", "")]["seconds"]
    assert through_sort["ratio"] == pytest.approx(through_sort["seconds"] / sorted_seconds)
    assert ("sort", "list-str", "random", 12, "quicksort", "sort") not in by
    assert by[("search", "list-str", "sorted", 8, "binarysearch", "")]["status"] == "ok"

    assert "int32, random: ns per element (time relative to ndarray.sort)" in out
    assert "list-str, random: ns per element (time relative to list.sort(); sort() relative to sorted())" in out
    assert "n/a, integral element types only: countingsort, pigeonholesort" in out
    assert (tmp_path / "table.txt").read_text() in out
    assert ESCAPE not in out + err
    assert (tmp_path / "plot-int32.png").read_bytes()[:8] == PNG_SIGNATURE
    assert "measured in" in err


class Terminal(io.StringIO):
    def isatty(self):
        return True


def test_a_terminal_gets_colours_and_the_file_plain_text(tmp_path, monkeypatch):
    stdout, stderr = Terminal(), Terminal()
    monkeypatch.setattr("sys.stdout", stdout)
    monkeypatch.setattr("sys.stderr", stderr)
    code = cli.main(["bench", "--kinds", "int32", "--shapes", "random", "--sizes", "64",
                     "--algorithms", "auto,countingsort", "--repeat", "1", "--no-plot", "--out", str(tmp_path)])
    assert code == 0
    table = (tmp_path / "table.txt").read_text()
    assert ESCAPE in stdout.getvalue() and ESCAPE not in table
    assert "int32, random: ns per element (time relative to ndarray.sort)" in table
    assert table.splitlines()[-1].split()[:2] == ["int32", "random"]  # the summary closes it
    assert "measured in" in stderr.getvalue()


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
    assert status[("random", 40, "quicksort")] == "ok"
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


# A refusal where the traits say the algorithm applies, and a RuntimeError that
# the configuration does not explain, are faults like any other.
@pytest.mark.parametrize("fault, note", [
    ("unsorted", "wrong result: not in order"),
    ("lost", "wrong result: not a permutation of the input"),
    ("raises", "MemoryError: std::bad_alloc"),
    ("refused", "ValueError: Bitonic sort requires array size to be a power of 2"),
    ("unregistered", "RuntimeError: Requested sorting algorithm not registered and fallback missing"),
])
def test_faults_are_reported_never_timed(capsys, tmp_path, fault, note):
    code, out, err = bench(capsys, "--kinds", "int32", "--shapes", "random", "--sizes", "64",
                           "--algorithms", "auto,insertionsort", "--repeat", "1", "--no-plot",
                           "--out", str(tmp_path), module=faulty_module(fault))
    assert code == 1
    library = [r for r in results(tmp_path) if not r["baseline"]]
    assert [(r["algorithm"], r["status"], r["note"]) for r in library] == [
        ("auto", "error", note), ("insertionsort", "error", note)]
    assert all(r["seconds"] is None and r["runs"] == [] for r in library)
    assert "ERRORS (not timed):" in out
    baselines = [r for r in results(tmp_path) if r["baseline"]]
    assert baselines and all(r["status"] == "ok" for r in baselines)


def recording_module(registered):
    """A module that registers only some sorting names, as a library does:
    an unregistered preference takes the fallback, and raises when that is
    not registered either (with a message of its own). It records the
    preference, dtype and length of every call."""
    calls = []

    def sort_numpy(a):
        config = current_configuration()
        name = config.sort_prefer or "auto"
        calls.append((name, a.dtype.name, len(a)))
        if name != "auto" and name not in registered and (config.sort_fallback or "heapsort") not in registered:
            raise RuntimeError("no such thing")
        a.sort()

    return SimpleNamespace(sort_numpy=sort_numpy), calls


def test_refusals_come_from_the_traits_and_unregistered_names_from_the_fallback(capsys, tmp_path):
    module, calls = recording_module({"heapsort", "quicksort", "countingsort", "bitonicsort"})
    code, out, err = bench(capsys, "--kinds", "int32,float64", "--shapes", "random", "--sizes", "8,12",
                           "--algorithms", "quicksort,countingsort,bitonicsort,timsort", "--repeat", "1",
                           "--no-plot", "--out", str(tmp_path), module=module)
    assert code == 0, out + err
    status = {(r["kind"], r["size"], r["algorithm"]): r["status"] for r in results(tmp_path) if not r["baseline"]}
    for kind in ("int32", "float64"):
        for n in (8, 12):
            assert status[(kind, n, "quicksort")] == "ok"
            assert status[(kind, n, "timsort")] == "unavailable"
    assert status[("int32", 8, "bitonicsort")] == "ok" and status[("int32", 12, "bitonicsort")] == "n/a"
    assert status[("int32", 12, "countingsort")] == "ok" and status[("float64", 12, "countingsort")] == "n/a"
    # The library is never asked to run what the traits say it refuses.
    assert {c for c in calls if c[0] in ("countingsort", "bitonicsort")} == {
        ("countingsort", "int32", 8), ("countingsort", "int32", 12), ("bitonicsort", "int32", 8),
        ("bitonicsort", "float64", 8)}
    assert "unavailable, not registered in this build: timsort" in out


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


def test_measure_times_fresh_copies_and_checks_every_run():
    calls = []

    def call(a):
        calls.append(a)
        a.sort()

    data = np.arange(50, dtype=np.int64)[::-1].copy()
    expected = np.sort(data)
    contender = runner.Contender("x", False, np.copy, call, lambda a, r: a,
                                 lambda a: None if np.array_equal(a, expected) else "wrong")
    timing = runner.measure(contender, data, 3, batch_limit=4)
    assert (timing.status, timing.note, len(timing.runs), timing.batch) == (runner.Status.OK, "", 3, 4)
    assert timing.seconds == sorted(timing.runs)[1]
    assert len(calls) == 1 + 3 * 4 and len({id(a) for a in calls}) == len(calls)
    assert data.tolist() == list(range(49, -1, -1))  # the input itself is never sorted


@pytest.mark.parametrize("threads, cpus, clock", [
    (None, 2, "wall"), ("4", 2, "wall"), ("0", 2, "wall"), ("1", 2, "cpu"), (" 1 ", 8, "cpu"), (None, 1, "cpu"),
])
def test_the_default_clock_sees_the_library_threads(monkeypatch, threads, cpus, clock):
    if threads is None:
        monkeypatch.delenv("TEMBRIC_NUM_THREADS", raising=False)
    else:
        monkeypatch.setenv("TEMBRIC_NUM_THREADS", threads)
    monkeypatch.setattr(runner, "usable_cpus", lambda: cpus)
    parser = cli.build_parser()
    assert cli.settings_from(parser, parser.parse_args(["bench"])).clock == clock
    assert cli.settings_from(parser, parser.parse_args(["bench", "--clock", "cpu"])).clock == "cpu"
    assert cli.settings_from(parser, parser.parse_args(["bench", "--clock", "wall"])).clock == "wall"


# The thread's CPU time: ratios that move a thousandfold are no noise then.
COMPARED_RUN = ["--kinds", "int32", "--shapes", "random", "--sizes", "64,256", "--algorithms", "auto,heapsort",
                "--repeat", "1", "--no-plot", "--clock", "cpu"]


def test_compare_reports_every_ratio_that_got_worse(capsys, tmp_path, monkeypatch):
    monkeypatch.delenv("TEMBRIC_NUM_THREADS", raising=False)
    monkeypatch.setattr(runner, "usable_cpus", lambda: 2)
    first = tmp_path / "first" / "results.json"
    assert bench(capsys, *COMPARED_RUN, "--out", str(first.parent))[0] == 0
    saved = json.loads(first.read_text())
    for r in saved["results"]:
        if not r["baseline"]:
            # heapsort at 256 was far faster then, everything else far slower.
            r["ratio"] *= 1e-3 if (r["algorithm"], r["size"]) == ("heapsort", 256) else 1e3
    saved["settings"]["clock_name"] = "wall"
    first.write_text(json.dumps(saved))

    second = tmp_path / "second"
    code, out, err = bench(capsys, *COMPARED_RUN, "--out", str(second), "--compare", str(first))
    assert code == 3, out + err
    assert f"Compared with {first} ({saved['started']}): 4 ratios; 1 worse and 3 better by more than 10%." in out
    assert "WORSE by more than 10%:\n  int32, random, n=256, heapsort: " in out
    assert out.count("int32, random, n=") == 1
    assert "1 ratios got worse" in err
    assert "was measured otherwise: clock 'wall' there, 'cpu' here" in err
    assert "misses work the library's worker threads do" in err
    comparison = json.loads((second / "results.json").read_text())["comparison"]
    assert [(c["size"], c["row"]) for c in comparison["worse"]] == [(256, "heapsort")]
    assert comparison["margin_percent"] == 10 and comparison["compared"] == 4
    assert "WORSE by more than 10%" in (second / "table.txt").read_text()

    # Within a margin wide enough, nothing got worse.
    code, out, err = bench(capsys, *COMPARED_RUN, "--out", str(second), "--compare", str(first),
                           "--margin", "1e7")
    assert code == 0 and "4 ratios; 0 worse and 0 better by more than 1e+07%" in out


@pytest.mark.parametrize("after, margin, worse, better", [
    (1.09, 10, False, False), (1.11, 10, True, False), (0.92, 10, False, False), (0.9, 10, False, True),
    (1.04, 5, False, False), (1.06, 5, True, False), (1.0001, 0, True, False),
])
def test_the_margin_separates_noise_from_change(after, margin, worse, better):
    key = ("sort", "int32", "random", 64, "auto")
    saved = compare.Saved(Path("saved.json"), "", {}, "wall", {key: 1.0})
    measured = runner.Measurement(*key, False, runner.Status.OK, ratio=after)
    baseline = runner.Measurement("sort", "int32", "random", 64, "ndarray.sort", True, runner.Status.OK, ratio=1.0)
    result = compare.compare(saved, [measured, baseline], margin)
    assert (result.compared, bool(result.worse), bool(result.better)) == (1, worse, better)


@pytest.mark.parametrize("content, message", [
    (None, "cannot read"),
    ("{not json", "is not a JSON file"),
    ("[1, 2]", "is not a results.json of tembric bench"),
    ('{"format": 99, "results": []}', "has format 99; this tool reads format 1"),
    ('{"format": 1, "results": [{"baseline": false, "ratio": 1.5}]}', "has a result without 'operation'"),
    ('{"format": 1, "results": [{"operation": "sort", "kind": "int64", "shape": "random", "size": 64, '
     '"algorithm": "auto", "baseline": false, "ratio": 1.5}]}', "holds no ratio of the kinds, shapes, sizes"),
])
def test_a_file_that_cannot_be_compared_with_stops_before_anything_runs(capsys, tmp_path, monkeypatch,
                                                                         content, message):
    monkeypatch.setattr(runner, "measure", lambda *args: pytest.fail("a measurement ran"))
    saved = tmp_path / "saved.json"
    if content is not None:
        saved.write_text(content)
    code, out, err = bench(capsys, *COMPARED_RUN, "--out", str(tmp_path / "out"), "--compare", str(saved))
    assert code == 2
    assert "tembric bench: error: --compare: " in err and message in err
    assert out == "" and not (tmp_path / "out").exists()


def test_without_rich_the_tool_says_what_to_install(capsys, tmp_path, monkeypatch):
    monkeypatch.setitem(sys.modules, "rich", None)
    code, out, err = bench(capsys, "--quick", "--out", str(tmp_path / "out"))
    assert code == 2
    assert "the package rich is not installed (pip install 'tembric[bench]')" in err
    assert not (tmp_path / "out").exists()


def test_version_is_the_packages(capsys):
    import re

    import tembric
    tomllib = pytest.importorskip("tomllib")  # Python 3.11 on
    assert re.fullmatch(r"\d+\.\d+\.\d+", tembric.__version__)
    with pytest.raises(SystemExit) as done:
        cli.main(["--version"])
    assert done.value.code == 0 and capsys.readouterr().out == f"tembric {tembric.__version__}\n"
    project = tomllib.loads((Path(__file__).parents[2] / "pyproject.toml").read_text())["project"]
    assert "version" in project["dynamic"] and project["license"] and project["classifiers"]
