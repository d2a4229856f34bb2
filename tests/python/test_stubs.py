"""The type stub generated with the module matches the committed one."""

from pathlib import Path

import _tembric_impl as impl

COMMITTED = Path(__file__).resolve().parents[2] / "python" / "stubs" / "_tembric_impl.pyi"


def test_generated_stub_matches_the_committed_one():
    # The build writes the stub next to the module (the build folder, or
    # site-packages for an installed wheel).
    generated = Path(impl.__file__).with_name("_tembric_impl.pyi")
    assert generated.is_file(), f"the build did not generate {generated}"
    assert generated.read_text() == COMMITTED.read_text(), (
        "the module's surface changed: run ./dev stubs and commit python/stubs/_tembric_impl.pyi")
