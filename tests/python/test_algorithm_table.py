"""tembric.algorithms reads the library's own algorithm tables (exported by
tembric._front): every name is accepted by the configuration, and the traits
it reports are the ones the algorithms show."""

import numpy as np
import pytest

import _tembric_impl as impl
from tembric import algorithms
from tembric.algorithms import SEARCHING_ALGORITHMS, SORTING_ALGORITHMS


def test_the_tables_have_their_sizes_and_the_benchmark_names_entries_of_them():
    assert len(SORTING_ALGORITHMS) == 19 and len(SEARCHING_ALGORITHMS) == 3
    assert SORTING_ALGORITHMS[0].name == "insertionsort" and SEARCHING_ALGORITHMS[-1] == "interpolationsearch"
    names = {a.name for a in SORTING_ALGORITHMS}
    assert algorithms._QUADRATIC | algorithms._POWER_OF_TWO | algorithms._COUNTS_EACH_VALUE <= names


@pytest.mark.parametrize("info", SORTING_ALGORITHMS, ids=lambda a: a.name)
def test_each_sorting_entry_runs_under_its_name_with_the_traits_it_reports(prefer, info):
    prefer(info.name)
    assert info.type_name.lower() == info.name
    floats = np.array([3.0, 1.0, 2.0, 0.0])
    # Equal values in distinct objects: a stable sort keeps their order.
    values = [int(text) for text in ["1000", "7", "1000", "1000", "3", "7", "1000", "2"]]
    if info.integral_only:  # list records are no integral type either
        for run in (lambda: impl.sort_numpy(floats), lambda: impl.sort(values)):
            with pytest.raises(ValueError, match=f"^{info.type_name} requires an integral type$"):
                run()
        return
    impl.sort_numpy(floats)
    assert floats.tolist() == [0.0, 1.0, 2.0, 3.0]
    result = impl.sort(values)
    assert result == sorted(values)
    if info.stable:
        assert [id(x) for x in result] == [id(x) for x in sorted(values)]


@pytest.mark.parametrize("name", SEARCHING_ALGORITHMS)
def test_each_searching_entry_runs_under_its_name(configure, name):
    configure({"searching": {"prefer": name}})
    assert impl.search([1, 3, 5, 7], 5) == 2
