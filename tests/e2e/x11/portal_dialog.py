"""The menu entry's folder dialog (filechat --choose-folder) through the
desktop portal: the real program on an Xvfb of its own, on a D-Bus session
bus of its own (no service on it is started on demand), with the tests' own
portal (fake_portal.py) answering as it is told to, one row each.

    portal_dialog.py PROGRAM XVFB_SH FAKE_PORTAL

Each row proves the call (what the portal was asked) and its answer (the
program chats in the folder chosen, ends quietly, or shows Qt's own dialog
where the portal cannot be asked). Exit 77 (skipped) only when Xvfb,
dbus-daemon or xdotool is missing.
"""
import ctypes
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TITLE = "filechat: the folder to chat in"
BOUND_S = 20  # what the program does at once, on a loaded machine

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

started = []  # every process this test started, ended however it ends

libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def die_with_the_test():
    """In the child: a group of its own, ended by the system if the test
    itself is killed (by CTest's timeout) before it can end them."""
    os.setsid()
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def start(args, **kwargs):
    process = subprocess.Popen(args, preexec_fn=die_with_the_test, **kwargs)
    started.append(process)
    return process


def end(process):
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    process.wait()


def read_line(fd, bound_s):
    """A line from the descriptor within the bound, or None."""
    deadline = time.monotonic() + bound_s
    data = b""
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return None
        chunk = os.read(fd, 4096)
        if not chunk:
            return None
        data += chunk
    return data.split(b"\n", 1)[0].decode()


def eventually(condition, bound_s=BOUND_S):
    deadline = time.monotonic() + bound_s
    while True:
        if condition():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.05)


def file_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


class Session:
    def __init__(self, work, program, xvfb_sh, fake_portal):
        self.work, self.program, self.fake_portal = work, program, fake_portal
        read, write = os.pipe()
        start(["bash", xvfb_sh, str(write)], pass_fds=(write,), stdin=subprocess.DEVNULL)
        os.close(write)
        number = read_line(read, 30)
        os.close(read)
        if number is None:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.strip()

        bus_dir = os.path.join(work, "bus")
        os.mkdir(bus_dir)
        config = os.path.join(work, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(dir=bus_dir))
        read, write = os.pipe()
        start(["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", f"--print-address={write}"],
              pass_fds=(write,), stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        self.bus = read_line(read, 30)
        os.close(read)
        if not self.bus:
            raise RuntimeError("dbus-daemon did not start")

        self.home = os.path.join(work, "home")
        self.runtime = os.path.join(work, "run")
        self.start_dir = os.path.join(work, "start")
        for d in (self.home, self.runtime, self.start_dir):
            os.mkdir(d, 0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "QT_QPA_PLATFORMTHEME")}
        self.env.update(DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus, XDG_RUNTIME_DIR=self.runtime,
                        HOME=self.home, QT_QPA_PLATFORM="xcb")

    def portal(self, answer, record, version=3):
        process = start([sys.executable, self.fake_portal, self.bus, record, answer, str(version)],
                        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = read_line(process.stdout.fileno(), BOUND_S)
        if line != "ready":
            raise RuntimeError(f"the test's portal did not start: {line!r}")
        return process

    def program_run(self):
        return start([self.program, "--choose-folder"], cwd=self.start_dir, env=self.env,
                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def qt_dialog_shown(self):
        r = subprocess.run(["xdotool", "search", "--name", f"^{TITLE}$"], env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return r.returncode == 0 and r.stdout.strip() != b""


def calls(record):
    try:
        with open(record, encoding="utf-8") as f:
            return [json.loads(line) for line in f]
    except FileNotFoundError:
        return []


def main():
    # Ended from outside, the test still ends what it started (finally below).
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    program, xvfb_sh, fake_portal = (os.path.abspath(a) for a in sys.argv[1:4])
    for tool in ("Xvfb", "dbus-daemon", "xdotool"):
        if shutil.which(tool) is None:
            print(f"no {tool}")
            return 77
    try:
        import gi  # noqa: F401  (the test's portal is written on it)
    except ImportError:
        print("no python3-gi")
        return 77
    work = tempfile.mkdtemp(prefix="filechat-portal-")
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print("FAILED:", what, flush=True)
        return condition

    try:
        session = Session(work, program, xvfb_sh, fake_portal)
        # A folder whose name is no plain ASCII, sent percent-escaped: a
        # space, Cyrillic letters in UTF-8 and a byte that is no UTF-8.
        chat = os.path.join(work.encode(), b"chat \xd1\x87\xd0\xb0\xd1\x82 \xff")
        os.mkdir(chat)
        chat_uri = "file://" + work + "/chat%20%D1%87%D0%B0%D1%82%20%ff"
        bufer = os.path.join(chat, b"bufer")

        rows = [
            # name, the portal's answer (None: no portal), its version, the outcome
            ("chosen", "chose " + chat_uri, 3, "chats"),
            ("chosen, localhost", "chose file://localhost" + chat_uri[len("file://"):], 3, "chats"),
            ("cancelled", "cancel", 3, "quiet"),
            ("ended otherwise (the dialog closed)", "other", 3, "quiet"),
            ("no folder in the answer", "empty", 3, "not local"),
            ("a folder on another machine", "chose sftp://elsewhere/chat", 3, "not local"),
            ("the call fails", "fail", 3, "Qt's dialog"),
            ("a portal too old to pick folders", "cancel", 2, "Qt's dialog"),
            ("no portal on the bus", None, 3, "Qt's dialog"),
        ]
        for name, answer, version, outcome in rows:
            print(f"--- {name}", flush=True)
            record = os.path.join(work, f"record-{len(failures)}-{time.monotonic_ns()}.jsonl")
            with open(bufer, "wb") as f:
                f.write(b"first\r\nsecond\r\n")
            portal = session.portal(answer, record, version) if answer is not None else None
            run = session.program_run()
            try:
                if outcome == "chats":
                    check(eventually(lambda: file_bytes(bufer) == b"first\r\n"),
                          f"{name}: the program did not chat in the folder chosen (bufer: {file_bytes(bufer)!r})")
                    check(not session.qt_dialog_shown(), f"{name}: Qt's dialog was shown too")
                elif outcome == "quiet" or outcome == "not local":
                    try:
                        code = run.wait(BOUND_S)
                    except subprocess.TimeoutExpired:
                        code = None
                    err = run.stderr.read().decode(errors="replace")
                    if outcome == "quiet":
                        check(code == 0 and err == "", f"{name}: ended with {code}, saying {err!r}")
                    else:
                        check(code == 1 and "the folder dialog gave no folder of this machine" in err,
                              f"{name}: ended with {code}, saying {err!r}")
                        print("  said:", err.strip())
                    check(file_bytes(bufer) == b"first\r\nsecond\r\n", f"{name}: the chat's file was touched")
                else:
                    check(eventually(session.qt_dialog_shown), f"{name}: Qt's own dialog was not shown")
                check(not os.path.exists(os.path.join(session.start_dir, "bufer")),
                      f"{name}: the program chatted in the folder it was started in")
            finally:
                end(run)
                if portal is not None:
                    end(portal)

            asked = calls(record)
            if answer is None or version < 3:
                check(asked == [], f"{name}: the portal was asked to open: {asked}")
                continue
            if not check(len(asked) == 1, f"{name}: the portal was asked {len(asked)} times"):
                continue
            call = asked[0]
            shown = dict(call["options"], current_folder=bytes(call["options"].get("current_folder", [])).decode())
            print("  asked:", call["method"], call["parent_window"] or '""', call["title"], json.dumps(shown))
            options, types = call["options"], call["option_types"]
            check(call["method"] == "OpenFile", f"{name}: asked by {call['method']}")
            check(call["parent_window"] == "", f"{name}: parent window {call['parent_window']!r}")
            check(call["title"] == TITLE, f"{name}: title {call['title']!r}")
            check(options.get("directory") is True and types.get("directory") == "b",
                  f"{name}: no folder asked for: {options}")
            check(types.get("handle_token") == "s" and options.get("handle_token", "") != "",
                  f"{name}: no handle token")
            check(bytes(options.get("current_folder", [])) == session.home.encode() + b"\0",
                  f"{name}: the dialog does not start in the home folder: {options.get('current_folder')}")
    finally:
        for process in reversed(started):
            end(process)
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
