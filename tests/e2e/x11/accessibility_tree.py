"""What a screen reader is offered for the running program: its accessible
tree on the AT-SPI bus, printed, and held to what the window must offer.

    accessibility_tree.py APPLICATION_NAME CAPTION BUTTON_CAPTION
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find_application(name, limit_s):
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            # The window appears a little after the application does.
            if app is not None and app.get_name() == name and app.get_child_count() > 0:
                return app
        time.sleep(0.2)
    return None


def tree(node, depth=0):
    """(depth, role, name, states) for the node and everything under it."""
    states = sorted(s.value_nick for s in node.get_state_set().get_states())
    rows = [(depth, node.get_role_name(), node.get_name(), states)]
    for i in range(node.get_child_count()):
        rows += tree(node.get_child_at_index(i), depth + 1)
    return rows


def main():
    name, caption, button = sys.argv[1:4]
    app = find_application(name, 20)
    if app is None:
        print(f"no application {name!r} on the accessibility bus")
        return 1
    rows = tree(app)
    for depth, role, label, states in rows:
        print(f"{'  ' * depth}{role} {label!r} [{' '.join(states)}]")

    failures = []
    below = [(role, label) for depth, role, label, _ in rows if depth > 0]
    frames = [(d, r, l) for d, r, l, _ in rows if r == "frame"]
    if [(r, l) for _, r, l in frames] != [("frame", caption)]:
        failures.append(f"the window is not one frame named {caption!r}: {frames}")
    controls = [(role, label) for depth, role, label, _ in rows if depth == 2]
    if controls != [("text", "Message"), ("push button", button)]:
        failures.append(f"the window's controls are {controls}")
    if any(label == "Button2" for _, label in below):
        failures.append("the hidden Button2 is offered")
    if any(role == "text" and label == "" for role, label in below):
        failures.append("an unnamed text box is offered")
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
