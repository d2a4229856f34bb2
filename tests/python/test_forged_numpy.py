"""A module registered as `numpy` that is not NumPy: sort_numpy must not read
arbitrary objects as arrays. Each case runs in a fresh interpreter, since a
crash would take the test run with it and the module keeps what it learns
about NumPy for the life of the process."""

import subprocess
import sys
import textwrap

import pytest

# The int's digits, read as an array structure, give a data pointer far
# outside the process.
HOSTILE_INT = "1 + (0x10 << 240) + (1 << 270)"

# Each forged ndarray, with an object of that type to pass to sort_numpy.
FORGERIES = {
    "int": ("ndarray = int", HOSTILE_INT),
    "python class named like numpy's": (
        "ndarray = type('numpy.ndarray', (), {'__slots__': ('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h')})",
        "numpy.ndarray()",
    ),
    "bytearray": ("ndarray = bytearray", "bytearray(64)"),
}

SCRIPT = textwrap.dedent(
    """
    import importlib, sys
    forged_dir, how, argument = sys.argv[1:4]
    if how == "path":  # a numpy package that shadows the real one
        sys.path.insert(0, forged_dir)
        import numpy
    else:  # a stub put straight into sys.modules
        import types
        numpy = types.ModuleType("numpy")
        exec(open(forged_dir + "/numpy/__init__.py").read(), numpy.__dict__)
        sys.modules["numpy"] = numpy
    import _tembric_impl as impl
    from tembric import _front as nd
    for _ in range(2):
        try:
            impl.sort_numpy(eval(argument))
        except TypeError:
            pass
        else:
            raise SystemExit("sort_numpy accepted " + argument)
        # The front door's native calls decline what is not an array.
        declined = (nd.sort_rows(eval(argument)), nd.argsort_rows(eval(argument), eval(argument)),
                    nd.searchsorted(eval(argument), eval(argument), eval(argument), False),
                    nd.partition_rows(eval(argument), eval(argument), None),
                    nd.search_scalar(eval(argument), 1.0, False) is not None)
        if any(declined):
            raise SystemExit("the front door took " + argument)
    # The real NumPy, imported afterwards, is recognised.
    del sys.modules["numpy"]
    if how == "path":
        sys.path.remove(forged_dir)
    numpy = importlib.import_module("numpy")
    a = numpy.array([3, 1, 2], dtype=numpy.int64)
    impl.sort_numpy(a)
    assert a.tolist() == [1, 2, 3], a
    print("ok")
    """
)


@pytest.mark.parametrize("how", ["path", "sys.modules"])
@pytest.mark.parametrize("forgery", list(FORGERIES))
def test_forged_numpy_gives_type_error(tmp_path, how, forgery):
    definition, argument = FORGERIES[forgery]
    (tmp_path / "numpy").mkdir()
    (tmp_path / "numpy" / "__init__.py").write_text(definition + "\n")
    run = subprocess.run(
        [sys.executable, "-c", SCRIPT, str(tmp_path), how, argument],
        capture_output=True, text=True, timeout=60,
    )
    assert (run.returncode, run.stdout) == (0, "ok\n"), run.stderr
