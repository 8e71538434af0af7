#!/usr/bin/env python3
"""The real program on a real Wayland compositor, run headless here, with no
X server for the program: two copies and filechat-cli in one folder,
driven through the accessibility bus (the box's text, the button), the
attention a message in the background asks for, as the compositor reports
it, a tiling and a maximize (or fullscreen) request from the compositor, and
a close that writes the box, where the compositor has a way to ask for them.

    wayland_session.py COMPOSITOR PROGRAM CLI [report]

With "report", only the report of a start without a file, put into the
compositor's maximized (or fullscreen) state.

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
                 focused one full screen and close it; its tree (swaymsg -t
                 get_tree) tells a window's urgent mark and the focus.
  kwin           kwin_wayland, virtual back end, from a copy of its binary
                 without the file capability that this sandbox refuses;
                 driven through its scripting interface on the run's own
                 session bus: a script of ours prints each window's state on
                 KWin's output (the attention mark, the focus, the frame),
                 one-line scripts tile, maximize and close the active window.

mutter reports the attention mark on its debug output (MUTTER_DEBUG=
window-ops); weston offers no activation protocol, so nothing is asked there.

Last, the menu entry's start (--choose-folder) on the compositor: the run's
session bus starts the desktop portal installed on demand, in the
environment a session on that compositor gives it; the dialog shown is
found on the accessibility bus by its title (the program's own, Qt's, or a
portal back end's), and its Cancel ends the program without a file.

Runs itself again inside a D-Bus session of its own (dbus-run-session), with
its own runtime folder, and starts the accessibility bus there. Prints one
table row per compositor; exits 77 when the
compositor is not installed, 1 on a failure.
"""
import ctypes
import json
import os
import re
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
from desktop import EVENT_BOUND, answer_reports, die_with_the_driver, eventually, report_texts  # noqa: E402, E501

CAPTION = "Тенвира_Приложение_1"
# A tick that falls on the instant of the other copy's write (or a press on
# the instant of its tick) is refused and reported so, as it should be.
COLLISION = "I/O error 32."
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
    can_tile = False
    can_restore = False
    can_close = False
    reports_attention = False  # attention() reads the compositor's own report
    keyboard = True  # a seat with a keyboard, whose focus activates a window
    tile_state = ""  # the state its tiling request gives
    tiles_from_start = False  # every window is in that state from its first configure
    maximize_state = "maximized"
    desktop = ""  # XDG_CURRENT_DESKTOP of a session on it

    def __init__(self, work):
        self.work = work
        self.socket = "wayland-filechat"
        self.processes = []
        self.copies = []  # of the program, as they come on the bus
        self.env = dict(os.environ, XDG_RUNTIME_DIR=work)
        self.log = os.path.join(work, "compositor.log")

    def spawn(self, argv, log, env=None):
        """Starts the compositor or a part of it, its output into the log."""
        process = start(argv, env=env or self.env, stdout=open(log, "w"), stderr=subprocess.STDOUT, cwd=self.work)
        self.processes.append(process)
        return process

    def wait_for_socket(self, process):
        path = os.path.join(self.work, self.socket)
        if not eventually(lambda: os.path.exists(path) or process.poll() is not None, BOUND):
            raise Failure(f"{self.name}: no Wayland socket within {BOUND} s")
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

    def version(self):
        return subprocess.run(self.version_command, capture_output=True, text=True).stdout.strip()

    def screenshot(self, path):
        pass

    def said(self):
        return open(self.log, errors="replace").read()

    def attention(self, copy):
        """The compositor's own report of its attention mark on the copy's
        window: a few words, or None while it has reported nothing."""
        return None

    def focused(self, copy):
        """Whether the compositor reports the copy's window as the focused one
        (None where it reports no focus of its own; the copy's activation as
        the compositor configured it is read by the accessibility bus)."""
        return None

    def maximize(self):
        raise NotImplementedError

    def tile(self):
        raise NotImplementedError

    def restore(self):
        """Ends the maximize (or fullscreen) state it asked for."""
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
    desktop = "weston"
    maximize_state = "fullscreen"
    keyboard = False
    version_command = ["weston", "--version"]

    def start(self):
        process = self.spawn(["weston", "--backend=headless-backend.so", "--shell=kiosk-shell.so",
                              "--config=" + weston_ini(self.work), "--width=1024", "--height=768",
                              "--socket=" + self.socket], self.log)
        self.wait_for_socket(process)


class WestonX11(Compositor):
    name = "weston-x11"
    desktop = "weston"
    version_command = ["weston", "--version"]
    can_maximize = can_close = True

    def start(self):
        if shutil.which("Xvfb") is None or shutil.which("xdotool") is None:
            raise Failure("weston-x11 needs Xvfb and xdotool")
        read_end, write_end = os.pipe()
        # The X screen is larger than weston's output (its window at 0, 0);
        # it never resets as its last client leaves.
        xvfb = start(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset", "-screen", "0",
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
    desktop = "GNOME"
    version_command = ["mutter", "--version"]
    can_maximize = can_tile = can_restore = can_close = reports_attention = True
    tile_state = "tiled left"

    def start(self):
        # Its window operations on its output: the attention mark among them.
        env = dict(self.env, MUTTER_DEBUG="window-ops")
        process = self.spawn(["mutter", "--headless", "--virtual-monitor", "1024x768", "--no-x11",
                              "--wayland-display", self.socket], self.log, env=env)
        self.wait_for_socket(process)
        bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        desktop = Gio.DBusProxy.new_sync(bus, 0, None, "org.gnome.Mutter.RemoteDesktop",
                                         "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", None)
        path = eventually(lambda: call_or_none(desktop, "CreateSession"), BOUND)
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

    def tile(self):
        self.keys(0xFFEB, 0xFF51)  # Super_L, Left: the left half

    def restore(self):
        self.keys(0xFFEB, 0xFF54)  # Super_L, Down

    def close(self):
        self.keys(0xFFE9, 0xFFC1)  # Alt_L, F4

    def attention(self, copy):
        # Only one window ever asks (the one that reads), so a line names it.
        # mutter marks only a window that others cover: one in full view is
        # left as it is, and says so.
        lines = [line for line in self.said().splitlines() if "as needing attention" in line]
        if any("Not marking" not in line for line in lines):
            return "demands attention"
        return "not marked (in full view)" if lines else None


class Sway(Compositor):
    """sway (wlroots) refuses to run as root: it runs as the user nobody, in
    a runtime folder of that user; its tiling puts the two windows side by
    side, and its own commands (swaymsg) ask for full screen and close."""

    name = "sway"
    desktop = "sway"
    version_command = ["sway", "--version"]
    can_maximize = can_tile = can_restore = can_close = reports_attention = True
    tile_state = "tiled"
    tiles_from_start = True
    maximize_state = "fullscreen"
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
        if not eventually(lambda: all(sockets()) or process.poll() is not None, BOUND):
            raise Failure(f"sway: no Wayland socket within {BOUND} s")
        if process.poll() is not None:
            raise Failure("sway ended at start: " + open(self.log).read()[-2000:])
        wayland, ipc = sockets()
        self.socket = wayland[0]
        self.ipc = os.path.join(self.work, ipc[0])

    def swaymsg(self, *args):
        return subprocess.run(["swaymsg", "-s", self.ipc, *args], check=True, timeout=10, capture_output=True,
                              text=True).stdout

    def view(self, copy):
        """The copy's node in sway's tree, or None."""
        def walk(node):
            if node.get("pid") == copy.process.pid:
                return node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found is not None:
                    return found
            return None
        return walk(json.loads(self.swaymsg("-t", "get_tree")))

    def maximize(self):
        self.swaymsg("fullscreen enable")

    def tile(self):
        # A window that may grow is tiled from the start; asked again, to be sure.
        self.swaymsg("floating disable")

    def restore(self):
        self.swaymsg("fullscreen disable")

    def close(self):
        self.swaymsg("kill")

    def attention(self, copy):
        node = self.view(copy)
        return "urgent" if node is not None and node.get("urgent") else None

    def focused(self, copy):
        node = self.view(copy)
        return None if node is None else bool(node.get("focused"))


# Prints each window's state on KWin's output, as "filechat-window {json}",
# when it appears and whenever the state changes.
KWIN_REPORT = """
function report(w) {
    var g = w.frameGeometry;
    print("filechat-window " + JSON.stringify({pid: w.pid, caption: w.caption, active: w.active,
        attention: w.demandsAttention, fullScreen: w.fullScreen, x: g.x, y: g.y, width: g.width,
        height: g.height}));
}
function watch(w) {
    report(w);
    w.demandsAttentionChanged.connect(function () { report(w); });
    w.activeChanged.connect(function () { report(w); });
    w.frameGeometryChanged.connect(function () { report(w); });
    w.fullScreenChanged.connect(function () { report(w); });
}
workspace.clientList().forEach(watch);
workspace.clientAdded.connect(watch);
print("filechat-ready");
"""


class KWin(Compositor):
    """kwin_wayland on its virtual back end. Its binary carries a file
    capability (to raise its own limits) that a sandbox without it refuses to
    execute; a copy without the capability runs. It keeps its settings in a
    home of this run's own, and is driven through its scripting interface
    (org.kde.kwin.Scripting) on the run's session bus: one script reports the
    windows' states on KWin's output, one-line scripts ask for the tiling,
    the maximize and the close of the active window."""

    name = "kwin"
    desktop = "KDE"
    version_command = ["kwin_wayland", "--version"]
    can_maximize = can_tile = can_restore = can_close = reports_attention = True
    tile_state = "quick tiled left"

    def __init__(self, work):
        super().__init__(work)
        self.binary = os.path.join(work, "kwin_wayland")
        # The bytes and the mode only: never the file's capability.
        shutil.copyfile(shutil.which("kwin_wayland"), self.binary)
        os.chmod(self.binary, 0o755)
        home = os.path.join(work, "home")
        self.env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local/share"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        XDG_STATE_HOME=os.path.join(home, ".local/state"),
                        # Drawn by the processor without OpenGL: quicker to start here.
                        KWIN_COMPOSE="Q")
        self.scripts = 0

    def version(self):
        return subprocess.run([self.binary, "--version"], env=self.env, capture_output=True,
                              text=True).stdout.strip()

    def start(self):
        process = self.spawn([self.binary, "--virtual", "--no-lockscreen", "--no-global-shortcuts",
                              "--no-kactivities", "--width=1024", "--height=768", "--socket=" + self.socket],
                             self.log)
        self.wait_for_socket(process)
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        # Called on the bus, not through a proxy: a proxy made before KWin
        # owns its name hears of the owner only in a main loop, which runs
        # nowhere here.
        if not eventually(lambda: self.scripting_call("start") or process.poll() is not None, BOUND):
            raise Failure(f"kwin: no scripting interface on the session bus within {BOUND} s")
        self.script(KWIN_REPORT)
        if not eventually(lambda: "filechat-ready" in self.said() or process.poll() is not None, BOUND):
            raise Failure("kwin: the report script did not start")

    def script(self, body):
        self.scripts += 1
        path = os.path.join(self.work, f"script-{self.scripts}.js")
        with open(path, "w") as f:
            f.write(body)
        for method, args in (("loadScript", GLib.Variant("(ss)", (path, f"filechat-{self.scripts}"))),
                             ("start", None)):
            if not self.scripting_call(method, args):
                raise Failure(f"kwin: the scripting interface did not take {method}")

    def scripting_call(self, method, args=None):
        """True once org.kde.kwin.Scripting has answered the call."""
        try:
            self.bus.call_sync("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", method, args, None,
                               Gio.DBusCallFlags.NO_AUTO_START, 10000, None)
            return True
        except GLib.Error:
            return False

    def state(self, copy):
        """KWin's last report of the copy's window, or None."""
        last = None
        for line in self.said().splitlines():
            at = line.find("filechat-window ")
            if at >= 0:
                report = json.loads(line[at + len("filechat-window "):])
                if report["pid"] == copy.process.pid:
                    last = report
        return last

    def maximize(self):
        self.script("workspace.slotWindowMaximize();")

    def tile(self):
        self.script("workspace.slotWindowQuickTileLeft();")

    def restore(self):
        self.script("workspace.slotWindowMaximize();")  # a toggle

    def close(self):
        self.script("workspace.slotWindowClose();")

    def attention(self, copy):
        state = self.state(copy)
        return "demands attention" if state is not None and state["attention"] else None

    def focused(self, copy):
        state = self.state(copy)
        return None if state is None else state["active"]


COMPOSITORS = {c.name: c for c in (WestonKiosk, WestonX11, Mutter, Sway, KWin)}

# The bound of a wait for an event, met by a loaded two-core machine; an
# event that comes returns the wait at once.
BOUND = EVENT_BOUND

CONFIGURE = re.compile(r"xdg_toplevel@\d+\.configure\((\d+), (\d+),")
GEOMETRY = re.compile(r" -> xdg_surface@\d+\.set_window_geometry\(-?\d+, -?\d+, (\d+), (\d+)\)")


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
        self.app = eventually(self.find, BOUND, 0.2)
        if self.app is None:
            raise Failure(f"copy {name}: not on the accessibility bus within {BOUND} s; it said: " + self.said())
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

    def configured(self, since=0, any_size=False):
        """The last size the compositor asked the window for after the wire's
        offset since, or None; 0 x 0, a size of the window's own choosing,
        counts only with any_size."""
        sizes = [(int(w), int(h)) for w, h in CONFIGURE.findall(self.wire()[since:])
                 if any_size or (int(w) and int(h))]
        return sizes[-1] if sizes else None

    def geometry(self):
        """The window's size as the copy last told the compositor, its own
        title bar and frame included where it draws them."""
        sizes = GEOMETRY.findall(self.wire())
        return (int(sizes[-1][0]), int(sizes[-1][1])) if sizes else None

    def alive(self):
        return self.process.poll() is None

    def reports(self):
        """The texts of the copy's failure reports open now."""
        return report_texts(Atspi, self.app, CAPTION)

    def answer_collisions(self):
        """Answers the copy's reports, each of which must be a collision, as a
        person does; how many."""
        texts = self.reports()
        if any(text != COLLISION for text in texts):
            raise Failure(f"copy {self.name} reported {texts}")
        return answer_reports(Atspi, self.app, CAPTION) if texts else 0

    def state(self):
        """A few words on the copy for a failure's message: whether it runs and
        is active, and its windows on the bus (a report among them)."""
        def described(window):
            texts = [window.get_child_at_index(i).get_name() for i in range(window.get_child_count())]
            return f"{window.get_role_name()} {window.get_name()!r} {[t for t in texts if t]}"
        try:
            windows = [described(self.app.get_child_at_index(i)) for i in range(self.app.get_child_count())]
        except Exception as error:  # gone from the bus as it ended
            windows = [f"not readable: {error}"]
        if self.alive():
            return f"copy {self.name}: running, active {self.active()}, windows {windows}"
        return f"copy {self.name}: ended with {self.process.poll()}; it said: {self.said()[-1500:]}"


def run(compositor, program, cli, row):
    folder = os.path.join(compositor.work, "chat")
    os.mkdir(folder)
    bufer = os.path.join(folder, "bufer")
    with open(bufer, "wb") as f:
        f.write(b"hello\r\n")

    def file_is(data):
        return lambda: open(bufer, "rb").read() == data

    compositor.start()
    a = Copy(compositor, program, folder, "A")
    compositor.copies.append(a)
    b = Copy(compositor, program, folder, "B")
    compositor.copies.append(b)

    # Native: the copy speaks Wayland itself, with its title and its size.
    wire = a.wire()
    for needed in ("xdg_toplevel", f'set_title("{CAPTION}")', "set_min_size(393, 49)"):
        if needed not in wire:
            raise Failure(f"copy A did not ask for {needed!r} on the Wayland connection; it said: " + a.said())
    row["native"] = "yes: xdg_toplevel, title, min size 393 x 49"

    # The newest window has the keyboard, once the compositor has moved it
    # there from the first; the other one reads the file. A report of a
    # collision between the first shows' writes and the ticks is answered.
    collisions = 0

    def answered():
        nonlocal collisions
        collisions += a.answer_collisions() + b.answer_collisions()
        return True

    if not compositor.keyboard or not eventually(lambda: answered() and b.active() and not a.active(), BOUND):
        row["activation"] = f"A {a.active()}, B {b.active()} (no keyboard: no window is active)"
    reader, writer = (a, b) if not a.active() else (b, a)
    writer_active = writer.active()
    marker = len(reader.wire())
    message = "Привет от B"
    line = cp1251(message) + b"\r\n"
    old = open(bufer, "rb").read()

    def written_since(stamp):
        """The file written anew since the stamp, with a whole line in it."""
        return lambda: os.stat(bufer).st_mtime_ns != stamp and open(bufer, "rb").read() in (line, old)

    # A copy that is not active puts the file's line into its box at each
    # tick, the typed text included: a tick between the typing and the press
    # has the press send the old line again. A press on the instant of the
    # other's tick is refused and reported. Typed and pressed once more then.
    deadline = time.monotonic() + BOUND
    while True:
        stamp = os.stat(bufer).st_mtime_ns
        writer.set_text(message)
        writer.press()
        eventually(lambda: file_is(line)() or written_since(stamp)() or writer.reports(),
                   max(deadline - time.monotonic(), 0))
        refused = writer.answer_collisions()
        collisions += refused
        if file_is(line)() or (writer_active and not refused) or time.monotonic() >= deadline:
            break
    if not file_is(line)():
        raise Failure(f"the press did not send: bufer holds {open(bufer, 'rb').read()!r}")
    # Emptied by the send; a copy that is not active then takes its own line
    # back at its next tick.
    if writer.text() not in (("",) if writer_active else ("", message)):
        raise Failure(f"the sender's box was not emptied: {writer.text()!r}")
    sent = time.monotonic()
    if not eventually(lambda: reader.text() == message, BOUND):
        raise Failure(f"the other copy did not show the message: {reader.text()!r}")
    row["message"] = f"{(time.monotonic() - sent) * 1000:.0f} ms"

    # Attention: the reader, in the background, asks through xdg-activation
    # where the compositor offers it; the compositor's own report tells what
    # it made of that, and the focus stays where it was.
    def activation_requests():
        return [line.split(" -> ", 1)[1].split("(")[0] for line in reader.wire()[marker:].splitlines()
                if " -> xdg_activation" in line]
    if '"xdg_activation_v1"' in wire:
        # A report of the reader's (a tick on the instant of the press) has
        # the user's eye while it is open: a line that comes then asks for no
        # attention. Answered, and another line sent.
        for again in range(3):
            eventually(lambda: any(".activate" in r for r in activation_requests()) or reader.reports(), BOUND)
            if not reader.reports():
                break
            collisions += reader.answer_collisions()
            if writer_active and not eventually(writer.active, BOUND):
                raise Failure("the writer did not get the activation back after the reader's report")
            subprocess.run([cli, "--dir", folder, "send", f"once more ({again + 1})"], check=True, timeout=BOUND)
        if not any(".activate" in r for r in activation_requests()):
            raise Failure("the reader asked for no attention, though the compositor offers xdg_activation_v1: "
                          f"{activation_requests()}")
        asked = "token for its surface, activate"
        mark = eventually(lambda: compositor.attention(reader), BOUND) if compositor.reports_attention else None
        if compositor.reports_attention and mark is None:
            raise Failure(f"{compositor.name} reported no attention mark on the reader")
        if compositor.focused(reader) or reader.active():
            raise Failure(f"the attention request gave the reader the focus ({compositor.name}: "
                          f"{compositor.focused(reader)}, the copy: {reader.active()})")
        if writer_active and not writer.active():
            raise Failure("the writer lost the activation when the reader asked for attention")
        row["attention"] = f"{asked}: {mark or 'not reported'}, the focus kept by the writer"
    else:
        if activation_requests():
            raise Failure(f"the reader asked for activation where none is offered: {activation_requests()}")
        row["attention"] = "nothing asked: no xdg_activation_v1 offered"

    subprocess.run([cli, "--dir", folder, "send", "from the cli"], check=True, timeout=10)
    if not eventually(lambda: reader.text() == "from the cli", BOUND):
        raise Failure(f"the copy did not show the command-line peer's line: {reader.text()!r}")
    told = subprocess.run([cli, "--dir", folder, "read"], check=True, timeout=10, capture_output=True, text=True)
    if told.stdout != "from the cli\n":
        raise Failure(f"filechat-cli read printed {told.stdout!r}")

    # A tiling and a maximize (or fullscreen) state from the compositor, as
    # the compositor asks for them on the wire: a tiled window keeps its own
    # size, a maximized or fullscreen one takes the size asked for. Either
    # way it lives on with its box as it was. (A copy that is not active
    # shows the file's line instead, as it always does.)
    # The compositor acts on the window that has the focus: a collision's
    # report that took it is answered first, and the focus is back where it
    # was.
    def writer_in_front():
        answered()
        if writer_active and not eventually(lambda: answered() and writer.active(), BOUND):
            raise Failure("the writer did not get the focus back after the reports were answered")

    writer_in_front()
    kept = "unsent words" if writer.active() else "from the cli"
    writer.set_text("unsent words")
    own = writer.geometry()

    def state_row(state, since, expected):
        asked = eventually(lambda: writer.configured(since, any_size=expected == "own"), BOUND)
        if asked is None:
            raise Failure(f"{compositor.name} asked the window for no size in the {state} state")
        wanted = own if expected == "own" else asked
        if not eventually(lambda: not writer.alive() or writer.geometry() == wanted, BOUND):
            raise Failure(f"in the {state} state ({asked[0]} x {asked[1]} asked) the window is "
                          f"{writer.geometry()}, not {wanted}")
        for copy in (a, b):
            if not copy.alive():
                raise Failure(f"copy {copy.name} ended in the {state} state: " + copy.said())
        if not eventually(lambda: writer.text() == kept, BOUND):
            raise Failure(f"the box holds {writer.text()!r} in the {state} state, not {kept!r}")
        took = "keeps its own" if expected == "own" else "takes it"
        asked = "its own size" if asked == (0, 0) else f"{asked[0]} x {asked[1]}"
        return f"{state}: {asked} asked, the window {took} ({wanted[0]} x {wanted[1]})"

    if compositor.can_tile:
        since = 0 if compositor.tiles_from_start else len(writer.wire())
        writer_in_front()
        compositor.tile()
        row["tiling"] = state_row(compositor.tile_state, since, "own")
    else:
        row["tiling"] = "none"
    if compositor.can_maximize:
        writer_in_front()
        since = len(writer.wire())
        compositor.maximize()
        row["maximize"] = state_row(compositor.maximize_state, since, "asked")
    else:
        # weston's kiosk shell puts every window full screen by itself.
        row["maximize"] = state_row(compositor.maximize_state, 0, "asked")

    if compositor.reports_attention:
        # The reader covered by the maximized writer: asked again for the
        # next line, it is marked where mutter left a window in full view
        # alone, and stays marked elsewhere.
        subprocess.run([cli, "--dir", folder, "send", "while covered"], check=True, timeout=10)
        if not eventually(lambda: reader.text() == "while covered", BOUND):
            raise Failure(f"the covered copy did not show the line: {reader.text()!r}")
        mark = eventually(lambda: compositor.attention(reader) in ("demands attention", "urgent"), BOUND)
        if not mark:
            raise Failure(f"{compositor.name} did not mark the covered reader: {compositor.attention(reader)}")
        if compositor.focused(reader) or reader.active():
            raise Failure("the attention request gave the covered reader the focus")
        row["attention, covered"] = compositor.attention(reader)
    if compositor.can_restore:
        since = len(writer.wire())
        writer_in_front()
        compositor.restore()
        row["restore"] = state_row(f"{compositor.maximize_state} ended", since, "own")

    if compositor.can_close:
        # A pointer's click may come before the title bar is drawn anew in
        # its new place: asked again while the copy still runs.
        code = None
        for _ in range(3):
            writer_in_front()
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
        if not eventually(file_is(kept.encode() + b"\r\n"), BOUND):
            raise Failure(f"the close did not write the box: bufer holds {open(bufer, 'rb').read()!r}")
        row["close"] = "exit 0, box written"
    else:
        row["close"] = "not asked (no input device)"
    answered()
    if collisions:
        row["collisions"] = f"{collisions} answered"
    for copy in (a, b):
        if copy.process.poll() not in (None, 0):
            raise Failure(f"copy {copy.name} ended with {copy.process.poll()}: " + copy.said())
    row["folder dialog"] = folder_dialog(compositor, program)


class ReportedCopy(Copy):
    """A copy started where there is no file, its start's report open and
    its window not yet shown."""

    def __init__(self, compositor, program, folder):
        self.name = "A"
        self.log = os.path.join(compositor.work, "copy-A.log")
        env = dict(compositor.env, WAYLAND_DISPLAY=compositor.socket, QT_QPA_PLATFORM="wayland",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", WAYLAND_DEBUG="client")
        self.process = start([program], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                             stderr=open(self.log, "w"))
        compositor.processes.append(self.process)
        self.app = eventually(lambda: (app := self.find()) and report_texts(Atspi, app, CAPTION) and app, BOUND)
        if not self.app:
            raise Failure(f"no report of the start on the accessibility bus within {BOUND} s; it said: "
                          + self.said())
        self.frame = self.app.get_child_at_index(0)


def report_run(compositor, program, row):
    """The start's report put into the maximized (or fullscreen) state by the
    compositor: it takes the size asked, and the copy lives on (weston ends a
    client whose window keeps another size)."""
    folder = os.path.join(compositor.work, "chat")
    os.mkdir(folder)
    compositor.start()
    copy = ReportedCopy(compositor, program, folder)
    compositor.copies.append(copy)
    said = report_texts(Atspi, copy.app, CAPTION)
    if said != ["File not found."]:
        raise Failure(f"the start's report says {said}")
    if compositor.keyboard and not eventually(copy.active, BOUND):
        raise Failure("the report did not get the keyboard")
    if compositor.can_maximize:
        since = len(copy.wire())
        compositor.maximize()
    else:
        since = 0  # weston's kiosk shell puts every window full screen by itself
    asked = eventually(lambda: copy.configured(since), BOUND)
    if asked is None:
        raise Failure(f"{compositor.name} asked the report for no size")
    # Maximized, the window must be of the size asked (weston ends a client
    # otherwise); full screen, one that is smaller is centred on the output.
    def fits():
        size = copy.geometry()
        if compositor.maximize_state != "fullscreen":
            return size == asked
        return size is not None and size[0] <= asked[0] and size[1] <= asked[1]

    if not eventually(lambda: not copy.alive() or fits(), BOUND):
        raise Failure(f"the report is {copy.geometry()} in the {compositor.maximize_state} state, asked {asked}")
    if not copy.alive():
        raise Failure(f"the copy ended with {copy.process.poll()}: " + copy.said())
    row["report, " + compositor.maximize_state] = f"{asked[0]} x {asked[1]} asked, the report {copy.geometry()}"
    answer_reports(Atspi, copy.app, CAPTION)
    if not eventually(lambda: copy.app.get_child_count() > 0 and window_name(copy) == CAPTION, BOUND):
        raise Failure("the window did not come after the report")
    row["window after it"] = "shown"


def window_name(copy):
    """The name of the copy's first window on the bus, or None."""
    try:
        return copy.app.get_child_at_index(0).get_name()
    except Exception:  # the report gone from the bus as it was read
        return None


DIALOG_TITLE = "filechat: the folder to chat in"
# The desktop portal's services, started on demand by this run's session bus
# for the folder dialog, and ended by the run (portal_services below).
PORTAL_NAMES = ("org.freedesktop.portal.Desktop", "org.freedesktop.portal.Documents",
                "org.freedesktop.impl.portal.desktop.gtk", "org.freedesktop.impl.portal.PermissionStore",
                "ca.desrt.dconf")


def accessible_named(node, name, roles, depth=0):
    """The first accessible under node (itself included) of one of the roles
    with the name, or None; gone objects are passed over."""
    try:
        if node.get_role_name() in roles and node.get_name() == name:
            return node
        count = node.get_child_count() if depth < 30 else 0
    except GLib.Error:
        return None
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except GLib.Error:
            continue
        found = accessible_named(child, name, roles, depth + 1) if child is not None else None
        if found is not None:
            return found
    return None


def portal_services(session):
    """The processes of the portal's services on this run's session bus."""
    pids = []
    for name in PORTAL_NAMES:
        try:
            pid = session.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                                    GLib.VariantType("(u)"), 0, 5000, None).unpack()[0]
            pids.append(pid)
        except GLib.Error:
            pass
    return pids


def folder_dialog(compositor, program):
    """The menu entry's start (--choose-folder) on this compositor, with the
    desktop portal as this run's session bus starts it on demand (the one
    installed, with the back ends installed): which dialog shows, found on
    the accessibility bus by its title, and its Cancel, which ends the
    program quietly without touching a file."""
    home = os.path.join(compositor.work, "home")
    start_dir = os.path.join(compositor.work, "started-here")
    os.makedirs(home, exist_ok=True)
    os.makedirs(start_dir, exist_ok=True)
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    # What a session on this compositor would give the services it starts;
    # their files go into the run's own folders.
    wanted = {"WAYLAND_DISPLAY": compositor.socket, "XDG_RUNTIME_DIR": compositor.work, "GDK_BACKEND": "wayland",
              "XDG_CURRENT_DESKTOP": compositor.desktop, "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"),
              "XDG_DATA_HOME": os.path.join(home, ".local/share"), "XDG_CACHE_HOME": os.path.join(home, ".cache"),
              "DISPLAY": "", "NO_AT_BRIDGE": "0"}
    session.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "UpdateActivationEnvironment", GLib.Variant("(a{ss})", (wanted,)), None, 0, 5000, None)
    env = dict(compositor.env, WAYLAND_DISPLAY=compositor.socket, QT_QPA_PLATFORM="wayland",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", HOME=home, XDG_CURRENT_DESKTOP=compositor.desktop)
    log = os.path.join(compositor.work, "choose-folder.log")
    process = start([program, "--choose-folder"], cwd=start_dir, env=env, stdout=subprocess.DEVNULL,
                    stderr=open(log, "w"))
    compositor.processes.append(process)
    try:
        def shown():
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                if app is None:
                    continue
                dialog = accessible_named(app, DIALOG_TITLE, ("dialog", "file chooser", "frame"))
                if dialog is not None:
                    return app, dialog
            return None
        found = eventually(shown, BOUND, 0.2)
        if found is None:
            raise Failure(f"no dialog {DIALOG_TITLE!r} on the accessibility bus; the program said: "
                          + open(log, errors="replace").read()[-2000:])
        app, dialog = found
        whose = "Qt's own" if app.get_process_id() == process.pid else f"the portal's ({app.get_name()})"
        cancel = eventually(lambda: accessible_named(dialog, "Cancel", ("push button",)), 10, 0.2)
        if cancel is None:
            raise Failure(f"{whose} dialog has no Cancel button")
        cancel.do_action(0)
        try:
            code = process.wait(BOUND)
        except subprocess.TimeoutExpired:
            raise Failure(f"Cancel in {whose} dialog did not end the program")
        said = open(log, errors="replace").read()
        if code != 0:
            raise Failure(f"Cancel in {whose} dialog ended the program with {code}: {said[-2000:]}")
        if os.listdir(start_dir):
            raise Failure(f"Cancel in {whose} dialog left files: {os.listdir(start_dir)}")
        return f"{whose}, Cancel: exit 0, no file"
    finally:
        # Ended before the run's folder goes, where the documents' service
        # mounts its file system.
        services = portal_services(session)
        for pid in services:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        if not eventually(lambda: not any(os.path.exists(f"/proc/{pid}") for pid in services), 10):
            raise Failure(f"the portal's services {services} did not end")


def main():
    name, program, cli = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    # A fourth argument, "report": only the start's report in a maximized state.
    only_report = sys.argv[4:5] == ["report"]
    kind = COMPOSITORS[name]
    if shutil.which(kind.version_command[0]) is None:
        print(f"SKIP: no {kind.version_command[0]}")
        return SKIP
    launcher = "/usr/libexec/at-spi-bus-launcher"
    if not os.path.exists(launcher):
        print(f"SKIP: no {launcher}")
        return SKIP
    # The run's folder, made before its D-Bus session (see session()).
    work = os.environ[SESSION]
    # The accessibility bus's socket goes into this run's own runtime folder.
    os.environ["XDG_RUNTIME_DIR"] = work
    compositor = kind(work)
    compositor.version_text = compositor.version()
    row = {"compositor": name, "version": compositor.version_text}
    bus = start([launcher, "--launch-immediately"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Asked before anything of the bus is used: without it, the library
        # ends the process.
        session = Gio.bus_get_sync(Gio.BusType.SESSION)
        a11y = Gio.DBusProxy.new_sync(session, 0, None, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", None)
        if not eventually(lambda: call_or_none(a11y, "GetAddress"), BOUND):
            raise Failure("the accessibility bus did not start")
        if only_report:
            report_run(compositor, program, row)
        else:
            run(compositor, program, cli, row)
    except Failure as failure:
        print(f"FAIL on {name}: {failure}")
        print("so far:", " | ".join(f"{key}: {value}" for key, value in row.items()))
        for copy in compositor.copies:
            print(copy.state())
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


# The variable naming the run's folder inside its own D-Bus session.
SESSION = "FILECHAT_WAYLAND_RUN"


def session():
    """Runs the harness again inside a D-Bus session of its own, whose daemon
    has the run's own runtime folder and no X display: an accessibility bus
    that the daemon starts on demand then has its socket there, never in a
    place that the runs beside it share (~/.cache/at-spi/bus_N, which one of
    them removed as it ended, under the others)."""
    work = tempfile.mkdtemp(prefix="filechat-wayland-")
    os.chmod(work, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=work, **{SESSION: work})
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    try:
        return subprocess.call(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), *sys.argv[1:]],
                               env=env)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main() if SESSION in os.environ else session())
