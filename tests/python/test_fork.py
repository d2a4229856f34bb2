"""A process forked while another thread sorts: its own sorts must not wait
for a lock that the other thread held at the fork."""

import os
import subprocess
import sys
import textwrap

import pytest

FORK_SCRIPT = textwrap.dedent(
    """
    import os, sys, threading, time
    import _tembric_impl as impl

    stop = threading.Event()

    def sort_forever():
        data = list(range(50, 0, -1))
        while not stop.is_set():
            impl.sort(data)  # reads the configuration with the interpreter lock released

    worker = threading.Thread(target=sort_forever)
    worker.start()
    hung = 0
    for _ in range(int(sys.argv[1])):
        pid = os.fork()
        if pid == 0:
            impl.sort([3, 1, 2])
            os._exit(0)
        deadline = time.monotonic() + 10
        while os.waitpid(pid, os.WNOHANG) == (0, 0):
            if time.monotonic() > deadline:
                hung += 1
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                break
            time.sleep(0.001)
    stop.set()
    worker.join()
    print("hung", hung)
    """
)


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork")
def test_a_child_forked_during_a_sort_sorts():
    forks = "50" if os.environ.get("TEMBRIC_SANITIZED") else "300"  # forks of a sanitized process are slow
    run = subprocess.run([sys.executable, "-W", "ignore", "-c", FORK_SCRIPT, forks],
                         capture_output=True, text=True, timeout=600)
    assert (run.returncode, run.stdout, run.stderr) == (0, "hung 0\n", "")
