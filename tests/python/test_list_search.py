"""search on Python lists: key types, conversions, the three modes of the
searching preference, and interpolation search on awkward values."""

import pytest

import _tembric_impl as impl

NAN = float("nan")
INF = float("inf")


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Floaty:
    def __float__(self):
        return 2.0


@pytest.mark.parametrize(
    "data, target, expected",
    [
        ([1, 3, 5], 3, 1),
        ([1, 2, 3], 2, 1),
        ([3, 1, 2], 3, None),  # the halving trusts the order
        ([2, 2, 2, 2, 2], 2, 2),  # the first midpoint
        ([1.0, 3.0], 3, 1),  # float first: the target becomes 3.0
        ([1, 2, 3], 2.0, 1),  # float target: the items become floats
        ([1, 2, 3], 2.5, None),
        ([1, 2, 3], True, 0),  # bool indexes as 1
        ([1, 2, 3], Index(3), 2),
        ([0.5, 2.0], Floaty(), 1),
        ([Index(1), Index(4)], 4, 1),
        (["a", "b", "c"], "c", 2),
        (["B", "a", "é", "\U0001F600"], "\U0001F600", 3),
        (["a", "b"], "ab", None),
        ([1.0, NAN], NAN, None),
        ([-(2**63), 2**63 - 1], 2**63 - 1, 1),
        ([], object(), None),  # an empty list never looks at the target
    ],
)
def test_results_under_default_configuration(data, target, expected):
    assert impl.search(data, target) == expected


class Raises:
    """Every conversion raises the given exception."""

    def __init__(self, error):
        self.error = error

    def _raise(self):
        raise self.error

    __index__ = __float__ = _raise

    def __repr__(self):
        return "Raises()"


class BadRepr:
    def __repr__(self):
        raise ValueError("no repr")


@pytest.mark.parametrize(
    "data, target, message",
    [
        ([1, 2], object(), r"target <object object at 0x[0-9a-f]+> \(object\) to a 64-bit integer"),
        # int first, str target: the target becomes a str, the items fail
        ([1, 2], "1", r"data\[1\] 2 \(int\) to a UTF-8 string"),
        (["a", "b"], 1, r"target 1 \(int\) to a UTF-8 string"),
        ([1, 2], 1.5j, r"target 1\.5j \(complex\) to a 64-bit integer"),
        ([1, 2], 2**63, r"target 9223372036854775808 \(int\) to a 64-bit integer"),  # beyond 64 bits
        ([1.0, 2.0], "x", r"target 'x' \(str\) to a float"),
        (["a", "b"], "\ud800", r"target '\\ud800' \(str\) to a UTF-8 string"),  # not encodable
        ([1, 2], Raises(ValueError()), r"target Raises\(\) \(Raises\) to a 64-bit integer"),
        ([1.0], Raises(MemoryError()), r"target Raises\(\) \(Raises\) to a float"),
        ([1, 2], BadRepr(), r"target <unprintable object> \(BadRepr\) to a 64-bit integer"),
        ([1.0], "é" * 200, r"target '" + "é" * 76 + r"\.\.\. \(str\) to a float"),  # repr cut to 80
    ],
)
def test_unconvertible_target_names_value_and_key_type(data, target, message):
    with pytest.raises(RuntimeError, match=f"^search: cannot convert {message}$"):
        impl.search(data, target)


@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit, GeneratorExit])
@pytest.mark.parametrize("prefer", ["binarysearch", "linearsearch", ""])
def test_exceptions_that_are_not_errors_pass_through(configure, prefer, error):
    configure({"searching": {"prefer": prefer}})
    raiser = Raises(error("stop"))
    for data, target in [([1, 2], raiser), ([1.0], raiser), ([raiser, raiser, raiser], 1),
                         ([1.0, raiser, raiser], 2.0)]:
        with pytest.raises(error, match="^stop$"):
            impl.search(data, target)


def test_none_is_refused_by_the_argument_check():
    with pytest.raises(TypeError, match="incompatible function arguments"):
        impl.search([1, 2], None)


def test_only_probed_items_are_converted():
    assert impl.search([None, 2, 3], 2) == 1  # None never probed
    with pytest.raises(RuntimeError, match=r"^search: cannot convert data\[1\] 'x' \(str\) to a 64-bit integer$"):
        impl.search([1, "x", 3], 3)  # probed at index 1
    with pytest.raises(RuntimeError, match=r"^search: cannot convert data\[1\] 1180591620717411303424 \(int\) to a 64-bit"):
        impl.search([1, 2**70, 3], 1)


@pytest.mark.parametrize(
    "prefer, data, target, expected",
    [
        ("linearsearch", [3, 1, 2], 3, 0),
        ("linearsearch", [5, 3, 5], 5, 0),
        ("", [3, 1, 2], 3, 0),  # full dispatch: unsorted, linear search
        ("", [1, 2, 2, 2, 2], 2, 2),  # full dispatch: sorted, binary search's first midpoint
        ("interpolationsearch", [1.0, 2.0, 4.0, 8.0, 16.0, 32.0], 16, 4),
        ("interpolationsearch", ["a", "b", "c", "d"], "c", 2),
        ("interpolationsearch", [3, 1, 2], 3, None),
        ("nosuch", [3, 1, 2], 3, 0),  # unregistered: the linear fallback
        ("quicksort", [3, 1, 2], 3, 0),  # a sorting name is no searching name
        ("binarysearch", [3, 1, 2], 3, None),  # direct halving
    ],
)
def test_searching_preference_picks_the_mode(configure, prefer, data, target, expected):
    configure({"searching": {"prefer": prefer}})
    assert impl.search(data, target) == expected


def test_linear_mode_stops_at_the_first_match(configure):
    configure({"searching": {"prefer": "linearsearch"}})
    assert impl.search([1, "x"], 1) == 0
    with pytest.raises(RuntimeError, match=r"^search: cannot convert target 1 \(int\) to a UTF-8 string$"):
        impl.search(["x", 1], 1)


def test_full_dispatch_converts_everything_first(configure):
    configure({"searching": {"prefer": "nosuch", "fallback": "nosuch"}})
    with pytest.raises(RuntimeError, match=r"^search: cannot convert data\[2\] 'x' \(str\) to a 64-bit integer$"):
        impl.search([1, 2, "x"], 1)
    with pytest.raises(RuntimeError, match="^Requested searching algorithm not registered and fallback missing$"):
        impl.search([1, 2, 3], 1)
    configure({"searching": {"prefer": ""}})
    with pytest.raises(RuntimeError, match=r"^search: cannot convert data\[2\] 'x'"):
        impl.search([1, 2, "x"], 1)


# Interpolation search on values the probe cannot use: integers that differ only
# beyond double precision, infinite bounds, differences that overflow. Every
# present value is found where it is, absent ones are not found, and it ends.
@pytest.mark.parametrize(
    "data, absent",
    [
        ([2**60 + d for d in (0, 1, 2, 3, 5, 8, 13)], [2**60 + 4, 2**60 - 1, 2**60 + 100]),
        ([-(2**63), -(2**63) + 1, -1, 0, 1, 2**63 - 2, 2**63 - 1], [2, -2, 2**63 - 3]),
        ([-(2**63), 2**63 - 1], [0]),
        ([-INF, -1.0, 0.0, 2.0, INF], [1.0, -3.0, 1e308]),
        ([0.0, 1.0, INF, INF], [2.0]),
        ([-1.7e308, -1.0, 0.0, 1.0, 1.7e308], [0.5, -1e308]),
    ],
)
def test_interpolation_search_on_awkward_values(configure, data, absent):
    configure({"searching": {"prefer": "interpolationsearch"}})
    for x in data:
        i = impl.search(data, x)
        assert i is not None and data[i] == x
    for x in absent:
        assert impl.search(data, x) is None


class Clearing:
    """Converts to an index after clearing the list it sits in."""

    def __init__(self, data, value):
        self.data, self.value = data, value

    def __index__(self):
        self.data.clear()
        return self.value


@pytest.mark.parametrize("prefer", ["binarysearch", "linearsearch", ""])
def test_conversion_that_clears_the_list(configure, prefer):
    # The item being converted loses its last reference mid-conversion, and
    # the list shrinks under the search: it must end without touching either.
    configure({"searching": {"prefer": prefer}})
    data = [0, None, 5]
    data[1] = Clearing(data, 3)
    result = impl.search(data, 5)
    assert data == [] and result in (None, 0, 1, 2)
    data = [Clearing(None, 1), 2]
    data[0].data = data
    assert impl.search(data, 7) is None
