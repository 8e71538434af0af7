#!/usr/bin/env python3
"""The real program on a real Wayland compositor, run headless here, with no
X server for the program: two copies and filechat-cli in one folder,
driven through the accessibility bus (the box's text, the button), a
maximize (or fullscreen) request from the compositor, and a close that
writes the box, where the compositor has a way to ask for them.

    wayland_session.py COMPOSITOR PROGRAM CLI

COMPOSITOR is one of:
  weston-kiosk   weston, headless backend, kiosk shell: every window is put
                 into the fullscreen state by the compositor itself; no input
                 device, so no close.
  weston-x11     weston, X11 backend on an Xvfb of its own, desktop shell: its
                 seat's input comes from that X server (xdotool): its shortcut
                 Super+Shift+M maximizes, the title bar's close button closes.
  mutter         mutter, headless with a virtual monitor: its remote desktop
                 interface types its shortcuts (Super+Up maximizes, Alt+F4
                 closes).
  sway           sway, headless, as the user nobody (it refuses root): its
                 tiling lays the windows out, its commands (swaymsg) put the
                 focused one full screen and close it.

Runs inside a D-Bus session of its own (dbus-run-session), where it starts
the accessibility bus. Prints one table row per compositor; exits 77 when the
compositor is not installed, 1 on a failure.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# No X server here: the accessibility bus is found through this D-Bus
# session, never through an X display that other runs share.
os.environ.pop("DISPLAY", None)
os.environ.pop("WAYLAND_DISPLAY", None)

import gi  # noqa: E402

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from desktop import die_with_the_driver, eventually  # noqa: E402  (tests/support/desktop.py)

CAPTION = "Тенвира_Приложение_1"
BUTTON = "Отправить сообщение"
SKIP = 77


class Failure(Exception):
    pass


def start(argv, **options):
    return subprocess.Popen(argv, preexec_fn=die_with_the_driver, **options)


def cp1251(text):
    return text.encode("cp1251")


def call_or_none(proxy, method):
    """A D-Bus method's answer, or nothing while its service does not answer."""
    try:
        return proxy.call_sync(method, None, 0, 5000, None).unpack()
    except GLib.Error:
        return None


class Compositor:
    """A compositor on a socket of its own; maximize() and close() are its
    own ways of asking the window that has the keyboard focus."""

    name = ""
    can_maximize = False
    can_close = False

    def __init__(self, work):
        self.work = work
        self.socket = "wayland-filechat"
        self.processes = []
        self.env = dict(os.environ, XDG_RUNTIME_DIR=work)
        self.log = os.path.join(work, "compositor.log")

    def spawn(self, argv, log, env=None):
        """Starts the compositor or a part of it, its output into the log."""
        process = start(argv, env=env or self.env, stdout=open(log, "w"), stderr=subprocess.STDOUT, cwd=self.work)
        self.processes.append(process)
        return process

    def wait_for_socket(self, process):
        path = os.path.join(self.work, self.socket)
        if not eventually(lambda: os.path.exists(path) or process.poll() is not None, 20):
            raise Failure(f"{self.name}: no Wayland socket within 20 s")
        if process.poll() is not None:
            raise Failure(f"{self.name} ended at start: " + open(self.log).read()[-2000:])

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def screenshot(self, path):
        pass

    def maximize(self):
        raise NotImplementedError

    def close(self):
        raise NotImplementedError


def weston_ini(work):
    path = os.path.join(work, "weston.ini")
    with open(path, "w") as ini:
        # No panel: a maximized window's title bar is the output's top edge.
        ini.write("[core]\nidle-time=0\n[shell]\npanel-position=none\n")
    return path


class WestonKiosk(Compositor):
    name = "weston-kiosk"
    version_command = ["weston", "--version"]

    def start(self):
        process = self.spawn(["weston", "--backend=headless-backend.so", "--shell=kiosk-shell.so",
                              "--config=" + weston_ini(self.work), "--width=1024", "--height=768",
                              "--socket=" + self.socket], self.log)
        self.wait_for_socket(process)


class WestonX11(Compositor):
    name = "weston-x11"
    version_command = ["weston", "--version"]
    can_maximize = can_close = True

    def start(self):
        if shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
            raise Failure("weston-x11 needs Xvfb and xdotool")
        read_end, write_end = os.pipe()
        # The X screen is larger than weston's output (its window at 0, 0).
        xvfb = start(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                                 "1280x1024x24"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.processes.append(xvfb)
        with os.fdopen(read_end) as displayfd:
            number = displayfd.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.x_env = dict(self.env, DISPLAY=":" + number)
        process = self.spawn(["weston", "--backend=x11-backend.so", "--config=" + weston_ini(self.work),
                              "--width=1024", "--height=768", "--socket=" + self.socket], self.log, env=self.x_env)
        self.wait_for_socket(process)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.x_env, check=True, timeout=10)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.x_env)

    def maximize(self):
        self.xdotool("key", "super+shift+m")

    def close(self):
        # The close button of Qt's title bar, at the top right of a maximized
        # window. The pointer comes from outside weston's window on the X
        # screen, which is larger: weston follows a pointer that entered.
        for x, y in ((1200, 900), (600, 400), (1000, 14), (1007, 14)):
            self.xdotool("mousemove", "--sync", str(x), str(y))
            time.sleep(0.2)
        self.xdotool("mousedown", "1")
        time.sleep(0.1)
        self.xdotool("mouseup", "1")


class Mutter(Compositor):
    name = "mutter"
    version_command = ["mutter", "--version"]
    can_maximize = can_close = True

    def start(self):
        process = self.spawn(["mutter", "--headless", "--virtual-monitor", "1024x768", "--no-x11",
                              "--wayland-display", self.socket], self.log)
        self.wait_for_socket(process)
        bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        desktop = Gio.DBusProxy.new_sync(bus, 0, None, "org.gnome.Mutter.RemoteDesktop",
                                         "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", None)
        path = eventually(lambda: call_or_none(desktop, "CreateSession"), 10)
        if not path:
            raise Failure("mutter: no remote desktop session")
        self.session = Gio.DBusProxy.new_sync(bus, 0, None, "org.gnome.Mutter.RemoteDesktop", path[0],
                                              "org.gnome.Mutter.RemoteDesktop.Session", None)
        self.session.call_sync("Start", None, 0, 5000, None)

    def keys(self, *keysyms):
        for keysym in keysyms:
            self.session.call_sync("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, True)), 0, 5000, None)
        for keysym in reversed(keysyms):
            self.session.call_sync("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, False)), 0, 5000, None)

    def maximize(self):
        self.keys(0xFFEB, 0xFF52)  # Super_L, Up

    def close(self):
        self.keys(0xFFE9, 0xFFC1)  # Alt_L, F4


class Sway(Compositor):
    """sway (wlroots) refuses to run as root: it runs as the user nobody, in
    a runtime folder of that user; its tiling puts the two windows side by
    side, and its own commands (swaymsg) ask for full screen and close."""

    name = "sway"
    version_command = ["sway", "--version"]
    can_maximize = can_close = True
    user = 65534  # nobody

    def start(self):
        if shutil.which("setpriv") is None:
            raise Failure("sway needs setpriv to run as a plain user")
        config = os.path.join(self.work, "sway.config")
        with open(config, "w") as f:
            f.write("xwayland disable\noutput HEADLESS-1 resolution 1024x768\n")
        os.chown(self.work, self.user, self.user)
        os.chmod(config, 0o644)
        env = {"PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": self.work, "WLR_BACKENDS": "headless",
               "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        process = self.spawn(["setpriv", f"--reuid={self.user}", f"--regid={self.user}", "--clear-groups",
                              "sway", "-c", config], self.log, env=env)

        def sockets():
            names = os.listdir(self.work)
            return ([n for n in names if n.startswith("wayland-") and not n.endswith(".lock")],
                    [n for n in names if n.startswith("sway-ipc.")])
        if not eventually(lambda: all(sockets()) or process.poll() is not None, 20):
            raise Failure("sway: no Wayland socket within 20 s")
        if process.poll() is not None:
            raise Failure("sway ended at start: " + open(self.log).read()[-2000:])
        wayland, ipc = sockets()
        self.socket = wayland[0]
        self.ipc = os.path.join(self.work, ipc[0])

    def swaymsg(self, command):
        subprocess.run(["swaymsg", "-s", self.ipc, command], check=True, timeout=10, capture_output=True)

    def maximize(self):
        self.swaymsg("fullscreen enable")

    def close(self):
        self.swaymsg("kill")


COMPOSITORS = {c.name: c for c in (WestonKiosk, WestonX11, Mutter, Sway)}




class Copy:
    """One copy of the program and what the accessibility bus offers of it."""

    def __init__(self, compositor, program, folder, name):
        self.name = name
        self.log = os.path.join(compositor.work, f"copy-{name}.log")
        env = dict(compositor.env, WAYLAND_DISPLAY=compositor.socket, QT_QPA_PLATFORM="wayland",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", WAYLAND_DEBUG="client")
        self.process = start([program], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                                        stderr=open(self.log, "w"))
        compositor.processes.append(self.process)
        self.app = eventually(self.find, 20, 0.2)
        if self.app is None:
            raise Failure(f"copy {name}: not on the accessibility bus within 20 s; it said: " + self.said())
        self.frame = self.app.get_child_at_index(0)
        controls = [self.frame.get_child_at_index(i) for i in range(self.frame.get_child_count())]
        # The form's client area holds the controls.
        while len(controls) == 1 and controls[0].get_child_count() > 0:
            controls = [controls[0].get_child_at_index(i) for i in range(controls[0].get_child_count())]
        self.box = next(c for c in controls if c.get_role_name() == "text")
        self.button = next(c for c in controls if c.get_role_name() == "push button")

    def find(self):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == self.process.pid and app.get_child_count() > 0:
                return app
        return None

    def said(self):
        """What the copy said besides its Wayland traffic."""
        lines = open(self.log, errors="replace").read().splitlines()
        return "\n".join(line for line in lines if not line.startswith("[") and " -> " not in line)[-3000:]

    def wire(self):
        """The Wayland requests and events of this copy so far."""
        return open(self.log, errors="replace").read()

    def text(self):
        return self.box.get_text(0, -1)

    def set_text(self, text):
        self.box.set_text_contents(text)

    def press(self):
        self.button.do_action(0)

    def active(self):
        return self.frame.get_state_set().contains(Atspi.StateType.ACTIVE)

    def width(self):
        try:
            return self.frame.get_extents(Atspi.CoordType.WINDOW).width
        except GLib.Error:  # gone
            return -1

    def alive(self):
        return self.process.poll() is None


def run(compositor, program, cli):
    folder = os.path.join(compositor.work, "chat")
    os.mkdir(folder)
    bufer = os.path.join(folder, "bufer")
    with open(bufer, "wb") as f:
        f.write(b"hello\r\n")

    def file_is(data):
        return lambda: open(bufer, "rb").read() == data

    row = {"compositor": compositor.name, "version": compositor.version}
    compositor.start()
    a = Copy(compositor, program, folder, "A")
    b = Copy(compositor, program, folder, "B")

    # Native: the copy speaks Wayland itself, with its title and its size.
    wire = a.wire()
    for needed in ("xdg_toplevel", f'set_title("{CAPTION}")', "set_min_size(393, 49)"):
        if needed not in wire:
            raise Failure(f"copy A did not ask for {needed!r} on the Wayland connection; it said: " + a.said())
    row["native"] = "yes: xdg_toplevel, title, min size 393 x 49"

    # The newest window has the keyboard; the other one reads the file.
    if not eventually(lambda: b.active() and not a.active(), 5):
        row["activation"] = f"A {a.active()}, B {b.active()} (no keyboard: no window is active)"
    reader, writer = (a, b) if not a.active() else (b, a)
    writer.set_text("Привет от B")
    writer.press()
    if not eventually(file_is(cp1251("Привет от B") + b"\r\n"), 10):
        raise Failure(f"the press did not send: bufer holds {open(bufer, 'rb').read()!r}")
    if writer.text() != "":
        raise Failure(f"the sender's box was not emptied: {writer.text()!r}")
    sent = time.monotonic()
    if not eventually(lambda: reader.text() == "Привет от B", 10):
        raise Failure(f"the other copy did not show the message: {reader.text()!r}")
    row["message"] = f"{(time.monotonic() - sent) * 1000:.0f} ms"
    marker = len(reader.wire())

    subprocess.run([cli, "--dir", folder, "send", "from the cli"], check=True, timeout=10)
    if not eventually(lambda: reader.text() == "from the cli", 10):
        raise Failure(f"the copy did not show the command-line peer's line: {reader.text()!r}")
    told = subprocess.run([cli, "--dir", folder, "read"], check=True, timeout=10, capture_output=True, text=True)
    if told.stdout != "from the cli\n":
        raise Failure(f"filechat-cli read printed {told.stdout!r}")
    time.sleep(0.5)
    # Attention: what the copy asked of the compositor when the peer's line came.
    asked = [line.strip() for line in reader.wire()[marker:].splitlines()
             if " -> " in line and any(word in line for word in ("activation", "urgent", "attention", "present"))]
    offered = '"xdg_activation_v1"' in wire
    row["attention"] = ("; ".join(asked) if asked else "no request on the wire") + \
        f" (the compositor {'offers' if offered else 'does not offer'} xdg_activation_v1)"

    # A maximize or fullscreen state from the compositor: the window takes
    # it, or keeps its size, and lives on with its box as it was. (A copy
    # that is not active shows the file's line instead, as it always does.)
    kept = "unsent words" if writer.active() else "from the cli"
    writer.set_text("unsent words")
    before = writer.width()
    if compositor.can_maximize:
        compositor.maximize()
        eventually(lambda: not writer.alive() or writer.width() != before, 3)
    else:
        time.sleep(1)
    states = "fullscreen" if compositor.name in ("weston-kiosk", "sway") else "maximized"
    for copy in (a, b):
        if not copy.alive():
            raise Failure(f"copy {copy.name} ended in the {states} state: " + copy.said())
    if not eventually(lambda: writer.text() == kept, 10):
        raise Failure(f"the box holds {writer.text()!r} in the {states} state, not {kept!r}")
    row["maximize"] = f"{states}: lives on, box kept, window {before} -> {writer.width()} px wide"

    if compositor.can_close:
        # A pointer's click may come before the title bar is drawn anew in
        # its new place: asked again while the copy still runs.
        code = None
        for _ in range(3):
            compositor.close()
            try:
                code = writer.process.wait(3)
                break
            except subprocess.TimeoutExpired:
                pass
        if code is None:
            # Left in the test's working directory for a look afterwards.
            compositor.screenshot(os.path.join(os.getcwd(), f"{compositor.name}-close-failed.png"))
            raise Failure("the close did not end the copy")
        if code != 0:
            raise Failure(f"the closed copy ended with exit code {code}: " + writer.said())
        if not eventually(file_is(kept.encode() + b"\r\n"), 10):
            raise Failure(f"the close did not write the box: bufer holds {open(bufer, 'rb').read()!r}")
        row["close"] = "exit 0, box written"
    else:
        row["close"] = "not asked (no input device)"
    for copy in (a, b):
        if copy.process.poll() not in (None, 0):
            raise Failure(f"copy {copy.name} ended with {copy.process.poll()}: " + copy.said())
    return row


def main():
    name, program, cli = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    kind = COMPOSITORS[name]
    if shutil.which(kind.version_command[0]) is None:
        print(f"SKIP: no {kind.version_command[0]}")
        return SKIP
    launcher = "/usr/libexec/at-spi-bus-launcher"
    if not os.path.exists(launcher):
        print(f"SKIP: no {launcher}")
        return SKIP
    work = tempfile.mkdtemp(prefix="filechat-wayland-")
    os.chmod(work, 0o700)
    # The accessibility bus's socket goes into this run's own runtime folder.
    os.environ["XDG_RUNTIME_DIR"] = work
    compositor = kind(work)
    compositor.version = subprocess.run(kind.version_command, capture_output=True, text=True).stdout.strip()
    bus = start([launcher, "--launch-immediately"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Asked before anything of the bus is used: without it, the library
        # ends the process.
        session = Gio.bus_get_sync(Gio.BusType.SESSION)
        a11y = Gio.DBusProxy.new_sync(session, 0, None, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", None)
        if not eventually(lambda: call_or_none(a11y, "GetAddress"), 10):
            raise Failure("the accessibility bus did not start")
        row = run(compositor, program, cli)
    except Failure as failure:
        print(f"FAIL on {name}: {failure}")
        if os.path.exists(compositor.log):
            print("the compositor said:", open(compositor.log, errors="replace").read()[-1500:])
        return 1
    finally:
        compositor.stop()
        bus.send_signal(signal.SIGTERM)
        bus.wait()
        shutil.rmtree(work, ignore_errors=True)
    print(" | ".join(f"{key}: {value}" for key, value in row.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
