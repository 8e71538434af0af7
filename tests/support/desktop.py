"""What the Python harnesses that drive a real desktop share (the Wayland
session, tests/e2e/wayland/wayland_session.py, and the shared-folder bench,
tests/shares/share_bench.py): bounded waits for an event, the objects of the
accessibility bus that may go while they are read, and children that end
with the harness.

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))  # tests/support
    from desktop import EVENT_BOUND, asked, eventually, die_with_the_driver
"""
import ctypes
import signal
import time

# How long a harness waits for an event it means (a window on the bus, a
# line in a box, a report gone) before it calls it missing: what a loaded
# machine of two cores still meets.
EVENT_BOUND = 30


def eventually(condition, limit_s, step_s=0.1):
    """The condition's first true value within the limit, or its last value."""
    deadline = time.monotonic() + limit_s
    while True:
        value = condition()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step_s)


def asked(call, gone=None):
    """What the call on an object of the accessibility bus gives, or gone
    when the object went away meanwhile ("No such object path": a report
    that closed while it was read)."""
    try:
        return call()
    except Exception:
        return gone


def die_with_the_driver():
    """In a child, before it runs: ended when the driver ends, however it ends."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
