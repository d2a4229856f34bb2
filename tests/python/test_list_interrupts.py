"""List sorts that end early: interrupts raised by Python comparisons, signals
between comparisons, and the interpreter shutting down under a sorting daemon
thread. Also objects that order themselves by < alone."""

import _thread
import functools
import random
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import _tembric_impl as impl
from references import Keyed, threads
from tembric.algorithms import SORTING_ALGORITHMS

COMPARISON_SORTS = [a.name for a in SORTING_ALGORITHMS if not a.integral_only]


class Interrupting(Keyed):
    """Compares by value; comparison number `at` (counted over the class) raises."""

    calls = 0
    at = None
    error = None

    def _observe(self, op, other):
        cls = Interrupting
        cls.calls += 1
        if cls.calls == cls.at:
            raise cls.error


class MyInterrupt(KeyboardInterrupt):
    pass


@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit(3), MyInterrupt], ids=lambda e: repr(e))
@pytest.mark.parametrize("algo", COMPARISON_SORTS + ["auto"])
def test_interrupt_in_a_comparison_ends_the_sort(prefer, algo, error):
    prefer(algo)
    values = [(i * 37) % 64 for i in range(64)]
    for at in (1, 2, 40):
        for entry in (impl.sort, impl.sort_inplace):
            data = [Interrupting(v) for v in values]
            original = list(data)
            Interrupting.calls, Interrupting.at, Interrupting.error = 0, at, error
            with pytest.raises(type(error) if isinstance(error, BaseException) else error) as info:
                entry(data)
            # No comparison after the interrupting one; the list as it was.
            assert Interrupting.calls == at, (algo, at)
            assert all(a is b for a, b in zip(data, original)) and len(data) == len(original)
            if isinstance(error, SystemExit):
                assert info.value.code == 3


def test_ordinary_comparison_errors_still_count_as_false():
    Interrupting.calls, Interrupting.at, Interrupting.error = 0, 2, ValueError("ordinary")
    data = [Interrupting(v) for v in (3, 1, 2)]
    impl.sort_inplace(data)
    assert Interrupting.calls > 2 and sorted(x.value for x in data) == [1, 2, 3]


def test_signal_between_builtin_comparisons_interrupts(prefer):
    # Tuples compare in C, where the interpreter never looks at signals; the
    # sort looks after every comparison. Without that look the interrupt is
    # raised only after the sort, which then has reordered the list. The one
    # Python-level comparison tells the other thread that the sort runs, and
    # then removes itself.
    prefer("selectionsort")
    started = threading.Event()

    class Hook:
        def __eq__(self, other):
            del Hook.__eq__
            started.set()
            return NotImplemented

        __hash__ = object.__hash__

    data = [(i,) for i in range(3000, 0, -1)] + [(Hook(),)]
    original = list(data)

    def interrupt():
        started.wait(10)
        _thread.interrupt_main()

    with threads(interrupt), pytest.raises(KeyboardInterrupt):
        impl.sort_inplace(data)
    assert started.is_set() and all(a is b for a, b in zip(data, original))


# ---------------------------------------------------------------------------
# The interpreter shutting down while a daemon thread sorts.

EXIT_SCRIPT = textwrap.dedent(
    """
    import sys, threading, time
    import _tembric_impl as impl

    class K:
        def __init__(self, v):
            self.v = v
        def __lt__(self, o):
            return self.v < o.v
        def __le__(self, o):
            return self.v <= o.v
        def __gt__(self, o):
            if SLEEPY:
                time.sleep(0)  # gives the lock away inside the comparison
            return self.v > o.v
        def __eq__(self, o):
            return self.v == o.v
        __hash__ = object.__hash__

    kind = sys.argv[1]
    SLEEPY = kind == "sleepy"
    data = {
        "objects": [K(i) for i in range(2000, 0, -1)],
        "sleepy": [K(i) for i in range(2000, 0, -1)],
        "bigints": [2**70 + i for i in range(2000, 0, -1)],
        "floats": [float(i) for i in range(300, 0, -1)],
    }[kind]
    started = threading.Event()

    def work():
        started.set()
        while True:
            impl.sort(data)

    for _ in range(2):
        threading.Thread(target=work, daemon=True).start()
    started.wait()
    time.sleep(0.02)
    print("main done")
    """
)


@pytest.mark.parametrize("kind", ["objects", "sleepy", "bigints", "floats"])
def test_interpreter_exit_while_a_daemon_thread_sorts(kind):
    for _ in range(5):  # the shutdown races the sorting threads: several tries
        run = subprocess.run(
            [sys.executable, "-c", EXIT_SCRIPT, kind], capture_output=True, text=True, timeout=60
        )
        assert (run.returncode, run.stdout, run.stderr) == (0, "main done\n", "")


# ---------------------------------------------------------------------------
# Objects with < and no <=: answered from < as total ordering would.

class OnlyLess:
    def __init__(self, value, log):
        self.value, self.log = value, log

    def __lt__(self, other):
        self.log.append((self.value, other.value))
        return self.value < other.value


@pytest.mark.parametrize("algo", COMPARISON_SORTS + ["auto"])
def test_rationals_and_less_only_objects_sort_everywhere(prefer, algo):
    prefer(algo)
    values = [(i * 29) % 64 - 20 for i in range(64)]
    data = [impl.Rational(v, 7) for v in values]
    assert [r.num for r in impl.sort(data)] == sorted(values)
    log = []
    data = [OnlyLess(v, log) for v in values]
    impl.sort_inplace(data)
    assert [x.value for x in data] == sorted(values)


def test_less_equal_and_greater_from_less():
    # Pinned with insertion sort's > and the profile's <=: a <= b asks b < a,
    # a > b asks b < a (the interpreter's own reflection).
    log = []
    a, b = OnlyLess(2, log), OnlyLess(1, log)
    assert impl.sort([a, b]) == [b, a]
    assert log == [(1, 2), (1, 2)]


def test_a_defined_operator_that_raises_stays_an_ordinary_error(prefer):
    class OwnLessEqual(OnlyLess):
        def __le__(self, other):
            raise TypeError("'<=' not supported between instances of 'X' and 'X'")

    prefer("mergesort")  # asks <= alone
    log = []
    data = [OwnLessEqual(v, log) for v in (3, 1, 2)]
    result = impl.sort(data)
    assert sorted(map(id, result)) == sorted(map(id, data))
    assert log == []  # every <= is false; none is answered from <


# ---------------------------------------------------------------------------
# A sort that asks Python for its comparisons keeps the lock between them and
# gives it up once per switch interval: other threads keep running.

@pytest.mark.parametrize("make", [
    lambda rng: (rng.random(),),   # compared by the interpreter's C code: no evaluation loop hands the lock over
    lambda rng: 2**70 + rng.randrange(10**9),  # ints beyond 64 bits
], ids=["tuples", "bigints"])
def test_other_threads_run_during_a_long_object_sort(make):
    rng = random.Random(5)
    data = [make(rng) for _ in range(200_000)]
    stamps = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            stamps.append(time.perf_counter())

    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.001)
    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        time.sleep(0.01)
        start = time.perf_counter()
        result = impl.sort(data)
        end = time.perf_counter()
    finally:
        stop.set()
        ticker.join()
        sys.setswitchinterval(interval)
    assert result == sorted(data)
    middle = (start + end) / 2
    during = [s for s in stamps if start < s < end]
    assert any(s < middle for s in during) and any(s > middle for s in during)


# ---------------------------------------------------------------------------
# Signals that arrive while the lock is released for a sort and another thread
# runs Python: the handlers must run with the main thread's own state.

SIGNAL_SCRIPT = textwrap.dedent(
    """
    import signal, sys, threading, time
    import _tembric_impl as impl
    import tembric

    handled = []

    def handler(signum, frame):
        handled.append(sum(range(100)))  # Python work, then back to the sort

    signal.signal(signal.SIGALRM, handler)
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            sum(range(1000))

    other = threading.Thread(target=spin)
    other.start()
    tembric.configure(sort_prefer="bubblesort")
    data = list(range(3000, 0, -1))
    signal.setitimer(signal.ITIMER_REAL, 0.005, 0.005)
    deadline = time.monotonic() + float(sys.argv[1])
    sorts = 0
    while time.monotonic() < deadline:
        impl.sort(data)
        sorts += 1
    signal.setitimer(signal.ITIMER_REAL, 0)
    stop.set()
    other.join()
    print("ok", sorts > 0, len(handled) > 0)
    """
)


def test_signal_handlers_run_with_the_main_threads_state_while_another_thread_runs():
    # Before Python 3.12 a handler run with the other thread's state crashed
    # in about every other run of two seconds: three runs.
    for _ in range(3):
        run = subprocess.run([sys.executable, "-c", SIGNAL_SCRIPT, "2"], capture_output=True, text=True, timeout=120)
        assert (run.returncode, run.stdout, run.stderr) == (0, "ok True True\n", "")


class SlowLess:
    """Ordered by value through a Python __lt__, inside which the interpreter
    runs the signal handlers."""

    __slots__ = ("value",)

    def __init__(self, value):
        self.value = value

    def __lt__(self, other):
        return self.value < other.value


@pytest.mark.parametrize("entry", [impl.sort, impl.sort_inplace])
@pytest.mark.parametrize("handler_kind", ["function", "method"])
def test_an_exception_from_a_signal_handler_ends_the_sort(entry, handler_kind):
    # The timeout pattern: a SIGALRM handler raises an ordinary exception,
    # which the interpreter raises inside a comparison. It ends the sort like
    # Ctrl-C (the list as it was), where the comparison's own exceptions count
    # as false.
    import signal

    class Timeout(Exception):
        pass

    class Alarm:
        def fire(self, signum, frame):
            raise Timeout

    def fire(signum, frame):
        raise Timeout

    handler = fire if handler_kind == "function" else Alarm().fire
    data = [SlowLess(v) for v in random.Random(3).sample(range(300_000), 300_000)]
    original = list(data)
    previous = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.02)
        with pytest.raises(Timeout):
            entry(data)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert all(a is b for a, b in zip(data, original)) and len(data) == len(original)
