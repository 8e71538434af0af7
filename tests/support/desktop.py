"""What the Python harnesses that drive a real desktop share (the Wayland
session, tests/e2e/wayland/wayland_session.py, and the shared-folder bench,
tests/shares/share_bench.py): bounded waits for an event, the objects of the
accessibility bus that may go while they are read, and children that end
with the harness.

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))  # tests/support
    from desktop import EVENT_BOUND, asked, eventually, die_with_the_driver
    from desktop import walk, report_texts, answer_reports  # a copy's failure reports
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


# --- a copy's failure reports: its top-level windows beside the main window

def walk(node):
    """The node and everything under it that the program still has: a
    report that closed may linger in the bus's lists for a moment."""
    try:
        node.get_role_name()
        count = node.get_child_count()
    except Exception:
        return
    yield node
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        if child is not None:
            yield from walk(child)


def reports(app, caption):
    """The program's top-level windows other than its main window (the frame
    titled caption): its failure reports."""
    for node in list(walk(app))[1:]:
        try:
            if node.get_parent() == app and not (node.get_role_name() == "frame" and node.get_name() == caption):
                yield node
        except Exception:
            continue


def report_texts(Atspi, app, caption):
    """The texts of the failure reports open now."""
    texts = []
    Atspi.Accessible.clear_cache(app)
    for child in reports(app, caption):
        for node in walk(child):
            role, name = asked(node.get_role_name), asked(node.get_name)
            if role in ("label", "static", "text") and name:
                texts.append(name)
            elif role == "label":
                texts.append(asked(lambda: Atspi.Text.get_text(node.get_text_iface(), 0, -1)))
    return [t for t in texts if t and t != "OK"]


def answer_reports(Atspi, app, caption):
    """Presses OK on every report open, as a person does; the number pressed."""
    def open_now():
        Atspi.Accessible.clear_cache(app)
        return list(reports(app, caption))

    pressed = 0
    for _ in range(100):
        shown = open_now()
        ok = None
        for child in shown:
            ok = next((n for n in walk(child) if asked(n.get_role_name) == "push button"), None)
            if ok is not None:
                break
        if ok is None:
            return pressed
        if asked(lambda: Atspi.Action.do_action(ok.get_action_iface(), 0), False) is False:
            continue  # gone before it was pressed: look again
        pressed += 1
        # Until the report pressed has gone (the next one may be there already).
        eventually(lambda: len(open_now()) < len(shown) or asked(ok.get_role_name) is None, EVENT_BOUND, 0.05)
    return pressed
