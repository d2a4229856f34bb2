import json

import pytest

import _tembric_impl as impl


@pytest.fixture
def configure(tmp_path):
    """Loads a configuration given as a dict (or raw text) for one test, and
    restores the empty configuration afterwards."""

    def load(content):
        path = tmp_path / "config.json"
        path.write_text(content if isinstance(content, str) else json.dumps(content))
        impl.load_global_config(str(path))
        return path

    yield load
    empty = tmp_path / "empty.json"
    empty.write_text("{}")
    impl.load_global_config(str(empty))


@pytest.fixture
def prefer(configure):
    """Sets the sorting preference (and optionally other sorting settings)."""

    def set_prefer(name, **sorting):
        configure({"sorting": {"prefer": name, **sorting}})

    return set_prefer
