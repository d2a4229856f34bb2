"""The type stubs generated with the modules match the committed ones."""

from pathlib import Path

import pytest

import _tembric_impl as impl
from tembric import _front as front

STUBS = Path(__file__).resolve().parents[2] / "python" / "stubs"


@pytest.mark.parametrize("module", [impl, front], ids=lambda m: m.__name__)
def test_generated_stub_matches_the_committed_one(module):
    # The build writes each stub next to its module (the build folder, or
    # site-packages for an installed wheel).
    name = module.__name__.rpartition(".")[2] + ".pyi"
    generated = Path(module.__file__).with_name(name)
    assert generated.is_file(), f"the build did not generate {generated}"
    assert generated.read_text() == (STUBS / name).read_text(), (
        f"the module's surface changed: run ./dev stubs and commit python/stubs/{name}")
