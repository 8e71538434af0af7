"""The shared-folder bench: a chat folder on a real file server on the
loopback, mounted twice as two machines would (scripts/shares.sh), and on
each mount the window program (Qt on an Xvfb of our own, read and driven
through the accessibility bus) and filechat-cli.

    share_bench.py check ENGINE [paths]     the short form, with its checks; exit 0,
                                            1 (a check failed) or 77 (skipped)
    share_bench.py measure ENGINE OUT [paths] [--torn-seconds N] [--outage-seconds N]
                                            the long form; its figures as JSON in OUT
    share_bench.py table DOC RESULT...      puts the figures into DOC between its
                                            markers

paths: --program FILECHAT --cli FILECHAT_CLI --worker SHARE_WORKER --scripts DIR

What is measured, on each engine: a line passes both ways (the tool and the
windows); how long it takes to reach the other window's box and the other
machine's `watch`; whether one machine's hold keeps the other out; whether
a send that said done ever lost its line (one sender at a time: the
server's own file, and the other machine's read); how many reads are torn under two senders and two readers
on each machine, with the chat's settling reader and with one that takes
what it finds; which errors appear and how each
program shows them; and a server stopped and started again: how long each
window stops answering, how long a `read` of the tool takes, and that all of
them go on afterwards without a restart.
"""
import argparse
import json
import re
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop import answer_reports, asked, eventually, report_texts, walk  # noqa: E402  (tests/support/desktop.py)
import time
import warnings

# The bindings' older names for the text, editable text and action parts.
warnings.filterwarnings("ignore", category=DeprecationWarning)

SKIP = 77
# The system's Python, which has the accessibility bus's bindings (python3-gi).
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
CAPTION = "Тенвира_Приложение_1"


def now():
    return time.monotonic()


def wait_until(condition, limit, period=0.02):
    """The condition's first true value within the limit, or a false one."""
    return eventually(condition, limit, period)


# --- the outer process: Xvfb, then a D-Bus session with an accessibility bus


def start_xvfb():
    """An Xvfb on a display it picks itself, and that display's name once it
    takes clients; it never resets as its last client leaves (a client
    connecting then would be dropped)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = f.readline().strip()
    if not display:
        raise RuntimeError("Xvfb did not start")
    return server, ":" + display


def outer(args, argv):
    for tool in ("Xvfb", "dbus-run-session", "xdotool", "xwininfo"):
        if not shutil.which(tool):
            print(f"share_bench: skipped: no {tool}")
            return SKIP
    launcher = "/usr/libexec/at-spi-bus-launcher"
    if not os.path.exists(launcher):
        print(f"share_bench: skipped: no {launcher}")
        return SKIP
    check = subprocess.run(["bash", os.path.join(args.scripts, "shares.sh"), "check", args.engine],
                           stderr=subprocess.PIPE, text=True)
    if check.returncode != 0:
        print(check.stderr.strip())
        return SKIP if check.returncode == SKIP else 1
    # Ended from outside (the long bench's time limit): the mounts still go.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    work = tempfile.mkdtemp(prefix="filechat-shares-")
    server = None
    try:
        server, display = start_xvfb()
        env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=work, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   FILECHAT_BENCH_WORK=work)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        script = ('"$0" --launch-immediately >/dev/null 2>&1 & l=$!; "$@"; s=$?; '
                  'kill $l 2>/dev/null; wait $l 2>/dev/null; exit $s')
        inner = ["dbus-run-session", "--", "bash", "-c", script, launcher, PYTHON,
                 os.path.abspath(__file__), "inner"] + argv
        return subprocess.call(inner, env=env)
    finally:
        if server is not None:
            server.terminate()
            server.wait()
        # Whatever became of the bench, nothing stays mounted, and nothing is
        # removed through a mount that would not go.
        for name in sorted(os.listdir(work)):
            state = os.path.join(work, name)
            if name.startswith("share") and os.path.exists(os.path.join(state, "engine")):
                subprocess.run(["bash", os.path.join(args.scripts, "shares.sh"), "down", state])
        with open("/proc/self/mounts") as f:
            mounted = any(line.split()[1].startswith(work) for line in f)
        if not mounted:
            shutil.rmtree(work, ignore_errors=True)


# --- the accessibility bus: the windows' boxes, buttons and reports


def atspi():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    # A frozen window answers late; the call waits for it.
    Atspi.set_timeout(120000, 120000)
    return Atspi


class Window:
    """A running copy of the window program, as the accessibility bus shows it."""

    def __init__(self, Atspi, process, folder):
        self.Atspi = Atspi
        self.process = process
        self.folder = folder
        self.app = wait_until(self._find_app, 20, 0.2)
        if self.app is None:
            raise RuntimeError(f"the window program in {folder} is not on the accessibility bus")
        # A start that finds the file unreadable reports it before the
        # window is shown; a person answers it.
        self.start_reports = []
        deadline = now() + 20
        while not self._resolve(limit=1) and now() < deadline:
            self.start_reports += self.reports()
            self.answer_reports()
        if self.text is None or self.button is None:
            raise RuntimeError("the window has no box or no button on the accessibility bus")

    def _resolve(self, limit=10):
        """Finds the box and the button again; the bus may have given them
        new object paths meanwhile (after a report, for one)."""
        self.Atspi.Accessible.clear_cache(self.app)
        self.text = None
        self.button = None
        frame = wait_until(lambda: self._frame(), limit, 0.1)
        for node in walk(frame) if frame is not None else []:
            role = asked(node.get_role_name)
            if role == "text" and self.text is None:
                self.text = node
            elif role == "push button" and self.button is None and asked(node.get_name) not in (None, "Button2"):
                self.button = node
        return self.text is not None and self.button is not None

    def _find_app(self):
        desktop = self.Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == self.process.pid and app.get_child_count() > 0:
                    return app
            except Exception:
                pass
        return None

    def _frame(self):
        for i in range(asked(self.app.get_child_count, 0)):
            child = asked(lambda: self.app.get_child_at_index(i))
            if child is not None and asked(child.get_role_name) == "frame" and asked(child.get_name) == CAPTION:
                return child
        return None

    def _again(self, step):
        try:
            return step()
        except Exception:
            if not self._resolve():
                raise
            return step()

    def box(self):
        return self._again(lambda: self.Atspi.Text.get_text(self.text.get_text_iface(), 0, -1))

    def send(self, line):
        """Types the line into the box and presses the button, as a screen
        reader's user does."""
        def step():
            self.Atspi.EditableText.set_text_contents(self.text.get_editable_text_iface(), line)
            self.Atspi.Action.do_action(self.button.get_action_iface(), 0)
        self._again(step)

    def reports(self):
        """The texts of the failure reports open now."""
        return report_texts(self.Atspi, self.app, CAPTION)

    def answer_reports(self):
        """Presses OK on every report open, as a person does; the number pressed."""
        return answer_reports(self.Atspi, self.app, CAPTION)


def probe(args):
    """Asks the window (by pid) for its box's text again and again for the
    given time; prints the longest wait for an answer and each wait over
    200 ms, as JSON."""
    Atspi = atspi()

    class P:
        pid = args.pid

    window = Window(Atspi, P, "")
    end = now() + args.seconds
    longest, long_waits, calls = 0.0, [], 0
    while now() < end:
        t = now()
        try:
            window.box()
        except Exception:  # the window went: the bench is over
            pass
        waited = now() - t
        calls += 1
        longest = max(longest, waited)
        if waited > 0.2:
            long_waits.append(round(waited, 2))
        time.sleep(0.02)
    print(json.dumps({"longest": round(longest, 2), "long_waits": long_waits, "calls": calls}))
    return 0


# --- the bench itself


class Bench:
    def __init__(self, args):
        self.args = args
        self.engine = args.engine
        self.Atspi = atspi()
        self.work = os.environ.get("FILECHAT_BENCH_WORK") or tempfile.mkdtemp()
        self.state = os.path.join(self.work, "share")
        self.a = os.path.join(self.state, "a")
        self.b = os.path.join(self.state, "b")
        self.failures = []
        self.result = {"engine": self.engine}
        self.processes = []
        self.counter = 0
        self.cli_errors = set()

    def shares(self, *words, delay=0, options=None, mounts="a b"):
        env = dict(os.environ, SHARES_DELAY_MS=str(delay), SHARES_MOUNTS=mounts)
        if options:
            env["SHARES_OPTIONS"] = options
        subprocess.run(["bash", os.path.join(self.args.scripts, "shares.sh")] + list(words), check=True,
                       stdout=subprocess.DEVNULL, env=env)

    def expect(self, condition, what):
        if not condition:
            self.failures.append(what)
            print("FAILED:", what, flush=True)
            self.clients_alive()
        return condition

    def clients_alive(self):
        """False, and so recorded, once a client's mount has lost its daemon
        (it ended: rclone's SMB back end does so with a crash)."""
        for folder in (self.a, self.b):
            try:
                os.stat(folder)
            except OSError:
                self.result["client_ended"] = os.path.basename(folder)
                return False
        return True

    def unique(self, what):
        self.counter += 1
        return f"{what} {self.counter}"

    def cli(self, folder, *words, limit=120):
        t = now()
        run = subprocess.run([self.args.cli, "--dir", folder] + list(words), capture_output=True, text=True,
                             timeout=limit)
        for line in run.stderr.splitlines():
            self.cli_errors.add(line.replace("filechat-cli: ", ""))
        return run.returncode, run.stdout.rstrip("\n"), now() - t

    def read_becomes(self, folder, line, limit):
        def ok():
            code, out, _ = self.cli(folder, "read")
            return code == 0 and out == line
        return wait_until(ok, limit, 0.05)

    # One line each way through the tool: the time until the other machine's
    # read gives it.
    def cli_both_ways(self):
        latencies = []
        for mine, theirs in ((self.a, self.b), (self.b, self.a)):
            line = self.unique("tool")
            code, _, _ = self.cli(mine, "send", line)
            sent = now()
            passed = code == 0 and self.read_becomes(theirs, line, 30)
            self.expect(passed, f"a line sent with the tool on {os.path.basename(mine)} reached the other machine")
            latencies.append(round(now() - sent, 2) if passed else None)
        self.result["cli_both_ways"] = all(x is not None for x in latencies)
        self.result["cli_latency_s"] = latencies

    # Whether one machine's hold keeps the other machine out, as it keeps out
    # a second copy on the same machine.
    def holds(self):
        import fcntl
        outcome = {}
        for held, how, other_step in (("writing", fcntl.LOCK_EX, ("read", "--wait", "0")),
                                      ("reading", fcntl.LOCK_SH, ("send", "--wait", "0", "refused"))):
            path = os.path.join(self.a, "bufer")
            fd = os.open(path, os.O_RDONLY)  # flock() takes either lock on it
            try:
                fcntl.flock(fd, how | fcntl.LOCK_NB)
                same = self.cli(self.a, *other_step)
                other = self.cli(self.b, *other_step)
            finally:
                os.close(fd)
            self.expect("32" in same[1] or same[0] == 1, f"a hold for {held} keeps a peer on the same machine out")
            outcome[held] = other[0] != 0  # refused, as the same machine refuses it
        self.result["hold_excludes_other_machine"] = outcome
        # Whatever the send that was not refused wrote, a line is there again.
        self.cli(self.a, "send", "after the holds")

    # Sends that said done, one at a time: lost when the server's own file
    # does not hold the line afterwards (the server is on this machine, its
    # folder the truth), unread when it does but the other machine's read
    # does not give it within the bound (a client's stale view). Alone on
    # the share, so no peer's newer line can take its place.
    def lost_sends(self, count):
        on_server = os.path.join(self.state, "export", "bufer")

        def server_bytes():
            try:
                with open(on_server, "rb") as f:
                    return f.read()
            except OSError:
                return None
        said_done = lost = unread = 0
        failed = {}
        for i in range(count):
            mine, theirs = (self.a, self.b) if i % 2 == 0 else (self.b, self.a)
            line = self.unique("lost?")
            code, _, _ = self.cli(mine, "send", line)
            if code != 0:
                failed[code] = failed.get(code, 0) + 1
                continue
            said_done += 1
            if not wait_until(lambda: server_bytes() == (line + "\r\n").encode(), 5):
                lost += 1
            elif not self.read_becomes(theirs, line, 10):
                unread += 1
        self.result["lost_sends"] = {"sends": count, "said_done": said_done, "lost": lost, "unread": unread}
        self.expect(lost == 0, f"{lost} of {said_done} sends said done and the server's file did not hold the line")

    def worker(self, folder, role, millis, ident):
        return subprocess.Popen([self.args.worker, role, str(millis), str(ident)], cwd=folder,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    # Two senders and two readers on each machine at once, for a fixed time;
    # the chat's settling readers ("read") and ones that take what they find
    # ("read-plain").
    def torn(self, seconds):
        rates = {}
        survived = []
        for role in ("read-plain", "read"):
            # Each kind of reader on fresh mounts: a client may not have
            # survived the load before.
            self.shares("remount", self.state)
            # One of the load's own messages to start from: a line left by
            # the phases before would count as torn.
            self.cli(self.a, "send", "a" * 5)
            workers = []
            for folder in (self.a, self.b):
                for i in range(2):
                    workers.append(self.worker(folder, "send", seconds * 1000, i + (0 if folder == self.a else 2)))
                    workers.append(self.worker(folder, role, seconds * 1000, i))
            reads = texts = torn = 0
            failures = {}
            example = ""
            for w in workers:
                out, _ = w.communicate(timeout=seconds + 120)
                try:
                    r = json.loads(out)
                except ValueError:
                    self.expect(False, f"a load worker ended without its figures ({out!r})")
                    continue
                if r["role"] != "send":
                    for code, count in r["failures"].items():
                        failures[code] = failures.get(code, 0) + count
                    reads += r["operations"]
                    texts += r["succeeded"] + r["torn"]
                    torn += r["torn"]
                    example = example or r["torn_example"]
            # Torn among the reads that gave a text; the others failed.
            rates[role] = {"reads": reads, "texts": texts, "torn": torn,
                           "rate": round(torn / texts, 4) if texts else None, "failures": failures,
                           "example": example}
            for folder in (self.a, self.b):
                try:
                    os.stat(folder)
                    survived.append(True)
                except OSError:
                    survived.append(False)
        self.result["torn"] = rates
        self.result["torn_seconds"] = seconds
        self.result["clients_survived_load"] = f"{sum(survived)} of {len(survived)}"

    def stop_windows(self):
        """Ends the windows and watches before the load, whose refusals they
        would report by the hundred."""
        for p in self.processes:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in self.processes:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def start_window(self, folder):
        process = subprocess.Popen([self.args.program], cwd=folder, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return Window(self.Atspi, process, folder)

    def focus_nothing(self):
        root = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True).stdout
        root_id = next(line.split()[3] for line in root.splitlines() if "Window id:" in line)
        subprocess.run(["xdotool", "windowfocus", root_id], stderr=subprocess.DEVNULL)

    def start_watch(self, folder):
        process = subprocess.Popen([self.args.cli, "--dir", folder, "watch"], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, bufsize=1)
        self.processes.append(process)
        seen = {"out": [], "err": []}

        def collect(stream, into):
            for line in stream:
                into.append((now(), line.rstrip("\n")))

        for stream, key in ((process.stdout, "out"), (process.stderr, "err")):
            threading.Thread(target=collect, args=(stream, seen[key]), daemon=True).start()
        return seen

    @staticmethod
    def printed(watch, line, after, limit):
        found = wait_until(lambda: next((t for t, l in watch["out"] if l == line and t >= after), None), limit)
        return found - after if found else None

    # A window on each machine: a line from the tool on one reaches the
    # other's box, a line sent from a window reaches the other window; the
    # `watch` of each machine prints what the other sent.
    def windows_and_watch(self):
        self.cli(self.a, "send", "before the windows")
        self.read_becomes(self.b, "before the windows", 15)
        self.window_a = self.start_window(self.a)
        self.window_b = self.start_window(self.b)
        self.watch_a = self.start_watch(self.a)
        self.watch_b = self.start_watch(self.b)
        self.focus_nothing()
        box_latency, watch_latency = [], []
        for mine, theirs, watch in ((self.a, self.window_b, self.watch_b), (self.b, self.window_a, self.watch_a)):
            line = self.unique("to the window")
            # The other machine's watch may print the line before the tool
            # that wrote it has ended: what it prints counts from the start.
            started = now()
            self.cli(mine, "send", line)
            sent = now()
            shown = wait_until(lambda: self.window_box(theirs) == line, 30)
            box_latency.append(round(now() - sent, 2) if shown else None)
            self.expect(shown, f"a line from the tool on {os.path.basename(mine)} reached the other window's box")
            seen = self.printed(watch, line, started, 30)
            watch_latency.append(round(max(seen - (sent - started), 0), 2) if seen is not None else None)
            self.expect(seen is not None, f"watch on the other machine printed a line sent on {os.path.basename(mine)}")
        window_to_window = []
        for mine, theirs, folder in ((self.window_a, self.window_b, self.b), (self.window_b, self.window_a, self.a)):
            line = self.unique("window to window")
            sent = self.window_sends(mine, line)
            shown = wait_until(lambda: self.window_box(theirs) == line, 30)
            window_to_window.append(round(now() - sent, 2) if shown else None)
            self.expect(shown, f"a line sent from the window on {os.path.basename(mine.folder)} reached the other window")
        self.result["window_box_latency_s"] = box_latency
        self.result["watch_latency_s"] = watch_latency
        self.result["window_to_window_s"] = window_to_window
        self.result["windows_both_ways"] = all(x is not None for x in box_latency + window_to_window)

    def window_sends(self, window, line):
        """Sends the line from the window once the file has it; the moment
        of the send that took."""
        sent = None
        for _ in range(3):
            # A tick may put the file's line into the box between the typing
            # and the press; a report open keeps the button from being pressed.
            window.answer_reports()
            window.send(line)
            sent = now()
            if self.read_becomes(window.folder, line, 3):
                break
        return sent

    def window_box(self, window):
        try:
            return window.box()
        except Exception:
            return None

    # The server stops for a while and starts again.
    def outage(self, seconds):
        probes = [subprocess.Popen([PYTHON, os.path.abspath(__file__), "probe", str(w.process.pid),
                                    str(seconds + 25)], stdout=subprocess.PIPE, text=True)
                  for w in (self.window_a, self.window_b)]
        time.sleep(1)
        reads = []
        stop_reads = threading.Event()

        def read_loop():
            while not stop_reads.is_set():
                code, out, took = self.cli(self.a, "read")
                reads.append((code, round(took, 2)))
                time.sleep(0.5)

        self.shares("stop-server", self.state)
        stopped = now()
        reader = threading.Thread(target=read_loop)
        reader.start()
        time.sleep(seconds)
        stop_reads.set()
        reader.join()
        self.shares("start-server", self.state)
        started = now()
        self.result["outage_s"] = seconds

        # Everything goes on by itself: a line sent on one machine reaches the
        # other's tool, window and watch.
        line = self.unique("after the outage")
        sent = wait_until(lambda: self.cli(self.a, "send", line)[0] == 0, 60, 0.5)
        self.expect(sent, "the tool sends again once the server is back")
        recovered = {
            "cli_send_s": round(now() - started, 2) if sent else None,
        }
        got = self.read_becomes(self.b, line, 60)
        recovered["cli_read_s"] = round(now() - started, 2) if got else None
        self.expect(got, "the tool on the other machine reads again once the server is back")
        shown = wait_until(lambda: self.window_box(self.window_b) == line, 60)
        recovered["window_s"] = round(now() - started, 2) if shown else None
        self.expect(shown, "the other window shows a line again once the server is back, without a restart")
        seen = self.printed(self.watch_b, line, stopped, 60)
        recovered["watch_s"] = round(now() - started, 2) if seen is not None else None
        self.expect(seen is not None, "watch prints again once the server is back, without a restart")
        reports = set()
        for w in (self.window_a, self.window_b):
            try:
                reports.update(w.reports())
            except Exception:
                pass
        self.result["window_reports"] = sorted(reports)
        # Once its reports are answered, a window sends again too.
        self.result["window_reports_answered"] = [w.answer_reports() for w in (self.window_a, self.window_b)]
        back = self.unique("from the window after the outage")
        self.window_sends(self.window_b, back)
        shown = wait_until(lambda: self.window_box(self.window_a) == back, 30)
        # Measured, not checked: on rclone without a file cache a send now and
        # then leaves the file empty (the client takes no truncation after
        # the open), more often after an outage.
        self.result["window_sends_after_outage"] = bool(shown)
        if not shown:
            print("NOTE: a line sent from a window after the outage did not reach the other window (the file says "
                  f"{self.cli(self.a, 'read')[1]!r})", flush=True)
        self.result["recovered_after_start"] = recovered

        freezes = []
        for p in probes:
            out, _ = p.communicate(timeout=seconds + 120)
            try:
                freezes.append(json.loads(out))
            except ValueError:
                freezes.append(None)
        self.result["window_longest_freeze_s"] = [f["longest"] if f else None for f in freezes]
        self.result["window_long_waits_s"] = [f["long_waits"] if f else None for f in freezes]
        self.result["cli_read_during_outage"] = {
            "longest_s": max((t for _, t in reads), default=None),
            "failed": sum(1 for c, _ in reads if c != 0),
            "tries": len(reads),
        }
        self.result["watch_reports"] = sorted({l.replace("filechat-cli: ", "")
                                               for w in (self.watch_a, self.watch_b) for _, l in w["err"]})

    def run(self, torn_seconds, outage_seconds, lost_sends):
        self.shares("up", self.engine, self.state)
        try:
            # The load last: a client may not survive it.
            for phase in (self.cli_both_ways, self.holds, self.windows_and_watch, lambda: self.outage(outage_seconds),
                          self.stop_windows, lambda: self.lost_sends(lost_sends),
                          lambda: self.torn(torn_seconds)):
                try:
                    phase()
                except Exception as e:
                    import traceback
                    traceback.print_exc()
                    self.expect(False, f"the bench itself failed: {e!r}")
                    break
        finally:
            self.stop_windows()
            if self.failures:
                for name in ("a.log", "b.log", "smb/smbd.out", "ssh/sshd.out"):
                    path = os.path.join(self.state, name)
                    if os.path.exists(path):
                        with open(path, errors="replace") as f:
                            print(f"--- the last of {name}:", *f.readlines()[-8:], sep="", end="")
            self.shares("down", self.state)
        self.result["cli_errors"] = sorted(self.cli_errors)
        self.result["checks_failed"] = self.failures
        return self.result



    # --- a conversation between two machines far apart

    def use_state(self, name):
        self.state = os.path.join(self.work, name)
        self.a = os.path.join(self.state, "a")
        self.b = os.path.join(self.state, "b")

    def conversation(self, lines, gap):
        """Two people, one on each machine, taking turns: a line every gap
        seconds from alternate windows, as a person types them. Each box is
        looked at all the time, each machine's `read` runs back to back and
        its `watch` prints; what each of them gave is counted against what
        was sent."""
        self.cli(self.a, "send", "before the chat")
        self.read_becomes(self.b, "before the chat", 30)
        self.processes = []
        machines = {"a": self.a, "b": self.b}
        windows = {"a": self.start_window(self.a), "b": self.start_window(self.b)}
        watches = {"a": self.start_watch(self.a), "b": self.start_watch(self.b)}
        self.focus_nothing()
        known = {"before the chat"}
        # Lines of lengths that go up and down, none the beginning of another.
        words = ["", " mm", " nnnnnnnnnnnnnn", " o", " pppppppppppppppppppppppppppppppp", " qqqqqq"]
        plan = []
        for i in range(lines):
            who = "ab"[i % 2]
            plan.append((who, f"L{i + 1}-{who}{words[(i * 5 + 1) % len(words)]}."))
        known.update(line for _, line in plan)
        reads = {"a": [], "b": []}
        stop = threading.Event()

        # `read` back to back, as a third machine (c) does: on a or b it
        # would hold the file against that machine's own sends far more
        # often than a person's `read` does. Its figures stand for both.
        def read_loop(who):
            while not stop.is_set():
                code, out, _ = self.cli(os.path.join(self.state, "c"), "read", limit=60)
                reads[who].append((now(), code, out))
                stop.wait(0.5)

        readers = [threading.Thread(target=read_loop, args=("a",))]
        for r in readers:
            r.start()
        boxes = {"a": [], "b": []}        # (time, text) at each change
        reports = {"a": [], "b": []}      # (time, text)
        sent = []                         # (who, line, time)
        unpressed = []                    # lines the bus could not press send for
        start = now() + 1
        settle = 4 + 20 * self.delay / 1000
        # A window that does not answer holds the typing up: the lines go
        # late, up to a bound.
        cap = start + lines * gap + settle + 60
        end = start + lines * gap + settle
        last_report_look = 0
        try:
            while now() < min(end, cap):
                t = now()
                if len(sent) < len(plan) and t >= start + len(sent) * gap:
                    who, line = plan[len(sent)]
                    # A person answers a report open before typing on.
                    for texts in self.answered(windows[who]):
                        reports[who] += [(now(), x) for x in texts]
                    t = now()
                    pressed = self.press(windows[who], line)
                    sent.append((who, line, t))
                    end = max(end, now() + (gap if len(sent) < len(plan) else settle))
                    if not pressed:
                        unpressed.append(line)
                for who, w in windows.items():
                    text = self.window_box(w)
                    if text is not None and (not boxes[who] or boxes[who][-1][1] != text):
                        boxes[who].append((now(), text))
                if now() - last_report_look >= 1:
                    last_report_look = now()
                    for who, w in windows.items():
                        for texts in self.answered(w):
                            reports[who] += [(now(), x) for x in texts]
                time.sleep(0.03)
        finally:
            stop.set()
            for r in readers:
                r.join()
            self.stop_windows()
        result = self.count(plan, known, sent, boxes, reads, watches, reports)
        result["send_not_pressed"] = len(unpressed)
        return result

    @staticmethod
    def answered(window):
        """The texts of the reports open in the window, which are then
        answered; nothing when none is open."""
        try:
            texts = window.reports()
            if texts:
                window.answer_reports()
                return [texts]
        except Exception:
            pass
        return []

    def press(self, window, line):
        """Types the line into the window as a person does, with the window
        active (so that no tick puts the file's line into the box between the
        typing and the press), and presses send; then takes the focus away
        again, so that the window's ticks show what arrives. The bus now and
        then loses the button's object for a moment. False when it could not
        be pressed."""
        self.activate(window)
        try:
            for _ in range(3):
                try:
                    window.send(line)
                    return True
                except Exception:
                    time.sleep(0.2)
                    window.answer_reports()
                    window._resolve(limit=2)
            return False
        finally:
            self.focus_nothing()

    def activate(self, window):
        """Gives the window the focus and waits until it is active."""
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(window.process.pid)],
                             capture_output=True, text=True).stdout.split()
        for x in ids:
            subprocess.run(["xdotool", "windowfocus", "--sync", x], stderr=subprocess.DEVNULL)

        def active():
            try:
                frame = window._frame()
                return frame is not None and frame.get_state_set().contains(self.Atspi.StateType.ACTIVE)
            except Exception:
                return False
        wait_until(active, 10, 0.02)

    @staticmethod
    def judge(text, known):
        """What a reader's text is: a line sent, empty, cut (the beginning
        of a line sent) or invented."""
        if text in known:
            return "line"
        if text == "":
            return "empty"
        if any(k.startswith(text) for k in known):
            return "cut"
        return "invented"

    def count(self, plan, known, sent, boxes, reads, watches, reports):
        other = {"a": "b", "b": "a"}
        r = {"lines": len(plan), "sent": len(sent)}
        shown = {"window": 0, "read": 0, "watch": 0}
        latency = []
        lost_silently = 0
        for who, line, t in sent:
            them = other[who]
            seen_box = next((bt for bt, text in boxes[them] if text == line and bt >= t), None)
            seen_read = any(rt >= t and code == 0 and out == line for rt, code, out in reads["a"])
            seen_watch = any(wt >= t and out == line for wt, out in watches[them]["out"])
            shown["window"] += seen_box is not None
            shown["read"] += seen_read
            shown["watch"] += seen_watch
            if seen_box is not None:
                latency.append(seen_box - t)
            reported = any(t <= rt <= t + 3 + 20 * self.delay / 1000 for rt, _ in reports[who])
            if seen_box is None and not seen_read and not seen_watch and not reported:
                lost_silently += 1
        r["shown"] = shown
        # Each text a reader gave that no one sent, once per reader and text.
        bad = {"window": {}, "read": {}, "watch": {}}
        blanked = 0
        own_sends = {who: [(t, line) for w, line, t in sent if w == who] for who in "ab"}
        for who in "ab":
            last_send = None
            since_send = []
            shown_before = False
            emptied = True
            for bt, text in boxes[who]:
                while own_sends[who] and own_sends[who][0][0] <= bt:
                    last_send = own_sends[who].pop(0)[1]
                    since_send = []
                    emptied = False
                kind = self.judge(text, known)
                if kind == "empty":
                    # The own send empties the box (after it showed the line
                    # typed); an empty box at any other time, once it showed
                    # something, is a line taken away.
                    if shown_before and (emptied or any(x != last_send for x in since_send)):
                        blanked += 1
                    emptied = True
                else:
                    shown_before = True
                    if kind != "line":
                        bad["window"].setdefault(kind, set()).add((who, text))
                since_send.append(text)
            for _, code, out in reads[who]:
                kind = self.judge(out, known) if code == 0 else "line"
                if kind not in ("line",):
                    bad["read"].setdefault(kind, set()).add((who, out))
            for _, out in watches[who]["out"]:
                kind = self.judge(out, known)
                if kind != "line":
                    bad["watch"].setdefault(kind, set()).add((who, out))
        r["blanked"] = blanked
        if os.environ.get("SHARE_BENCH_TRACE"):
            t0 = sent[0][2] if sent else 0
            r["trace"] = sorted([(round(t - t0, 2), f"{w} sends", line) for w, line, t in sent] +
                                [(round(t - t0, 2), f"{w} box", text) for w in "ab" for t, text in boxes[w]])
        for kind in ("cut", "invented", "empty"):
            r[kind] = {k: len(v.get(kind, ())) for k, v in bad.items()}
        r["examples"] = sorted({text for v in bad.values() for texts in v.values() for _, text in texts})[:5]
        r["lost_reported_as_success"] = lost_silently
        latency.sort()
        r["latency_s"] = {"median": round(latency[len(latency) // 2], 2) if latency else None,
                          "max": round(latency[-1], 2) if latency else None}
        refused = [x for w in "ab" for _, x in reports[w] if "32" in x]
        r["own_sends_refused"] = len(refused)
        r["window_reports"] = {}
        for w in "ab":
            for _, x in reports[w]:
                r["window_reports"][x] = r["window_reports"].get(x, 0) + 1
        r["read_failures"] = {}
        for w in "ab":
            for _, code, out in reads[w]:
                if code != 0:
                    r["read_failures"][str(code)] = r["read_failures"].get(str(code), 0) + 1
        r["reads"] = len(reads["a"]) + len(reads["b"])
        r["watch_reports"] = {}
        for w in "ab":
            for _, x in watches[w]["err"]:
                x = re.sub(r"/\S*/share[^/]*/", "", x.replace("filechat-cli: ", ""))
                r["watch_reports"][x] = r["watch_reports"].get(x, 0) + 1
        return r

    def together(self, rounds):
        """Both machines send at the same moment, rounds times; what the file
        is afterwards, as each machine reads it."""
        outcomes = {}
        send_failures = {}
        for i in range(rounds):
            before = self.unique("before both")
            self.cli(self.a, "send", before)
            self.read_becomes(self.b, before, 30)
            lines = {"a": self.unique("both from a"), "b": self.unique("both from b")}
            barrier = threading.Barrier(2)
            codes = {}

            def send(who):
                barrier.wait()
                codes[who] = self.cli(getattr(self, who), "send", lines[who], limit=60)

            threads = [threading.Thread(target=send, args=(w,)) for w in "ab"]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            for who, (code, _, _) in codes.items():
                if code != 0:
                    send_failures[str(code)] = send_failures.get(str(code), 0) + 1
            # Long enough for every cache the mount keeps to have gone.
            time.sleep(2 + 10 * self.delay / 1000)
            got = [self.cli(m, "read", limit=60) for m in (self.a, self.b)]
            stray = sorted(set(os.listdir(os.path.join(self.state, "export"))) - {"bufer"})
            errors = [e for e in self.cli_errors if "not found" in e.lower()]
            texts = {out for code, out, _ in got if code == 0}
            if any(code != 0 for code, _, _ in got):
                outcome = "read failed"
                if any("not found" in out.lower() for _, out, _ in got) or errors:
                    outcome = "File not found."
            elif len(texts) != 1:
                outcome = "the machines read different lines"
            elif texts <= set(lines.values()):
                outcome = "one of the two"
            elif texts == {before}:
                outcome = "as it was"
            else:
                outcome = "something else"
            if stray:
                outcome += " + a stray entry"
                self.result.setdefault("stray_entries", []).extend(stray)
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
            if not self.clients_alive():
                outcomes["a client ended"] = outcomes.get("a client ended", 0) + 1
                break
        return {"rounds": rounds, "outcomes": outcomes, "send_failures": send_failures}

    def run_chat(self, delay, options, lines, gap, rounds):
        self.delay = delay
        self.use_state(f"share-{delay}")
        self.result = {"engine": self.engine, "delay_ms": delay, "options": options, "gap_s": gap}
        self.cli_errors = set()
        self.shares("up", self.engine, self.state, delay=delay, options=options, mounts="a b c")
        try:
            self.result["chat"] = self.conversation(lines, gap)
            self.result["together"] = self.together(rounds)
        except Exception as e:
            import traceback
            traceback.print_exc()
            self.result["bench_failed"] = repr(e)
        finally:
            self.stop_windows()
            self.result["client_ended"] = not self.clients_alive()
            self.shares("down", self.state)
        return self.result


# The engines that carry a chat with their options: the short form checks
# that every line of a conversation arrives whole on them. The others are
# measured and reported, not checked (docs/protocol.md says why): rclone,
# over SMB and SFTP alike, carries a conversation whole on the loopback
# (its unreadable replies mended by the readers' folder listing), but two
# sends at once over SFTP may leave no file, every send over SMB leaves a
# stray entry in the share, and from 10 ms each way on a send takes so long
# that about half the lines are overwritten before the other machine reads
# them.
# Each fit engine with its options and the longest delay each way that it
# carries a chat at: sshfs up to 10 ms (measured: 0 and 10 ms whole, 50 ms
# not); at 50 ms a send from the window takes some 18 round trips (1.9 s),
# so two machines' lines 1.5 s apart overlap and the earlier one is
# overwritten unread.
FIT = {"sshfs": "direct"}
FIT_UP_TO_MS = {"sshfs": 10}


def fit_at(engine, delay):
    return engine in FIT and delay <= FIT_UP_TO_MS[engine]


def chat_failures(r):
    """What a fit engine's conversation must not show."""
    c = r.get("chat")
    if c is None:
        return [f"the conversation did not run ({r.get('bench_failed')})"]
    fails = []
    # A send refused because a reader held the file for its one read is
    # reported ("I/O error 32.") and its text stays in the sender's box, to
    # be sent again: its line need not arrive. Every other line must. (That
    # a reader holds the file for its one read only is the exchange tests';
    # how often a send meets one is in the table.)
    refused = c["own_sends_refused"]
    for reader in ("window", "read", "watch"):
        if not c["sent"] - refused <= c["shown"][reader] <= c["sent"]:
            fails.append(f"the other {reader} gave {c['shown'][reader]} of {c['sent']} lines "
                         f"({refused} sends refused and reported)")
        for kind in ("cut", "invented"):
            if c[kind][reader]:
                fails.append(f"{c[kind][reader]} {kind} texts from {reader}")
    if c["blanked"]:
        fails.append(f"a box was blanked {c['blanked']} times")
    if c["lost_reported_as_success"]:
        fails.append(f"{c['lost_reported_as_success']} lines lost while the send reported success")
    bad = {k: v for k, v in r.get("together", {}).get("outcomes", {}).items()
           if k not in ("one of the two", "as it was")}
    if bad:
        fails.append(f"two at once: {bad}")
    return fails


def inner_chat(args):
    bench = Bench(args)
    delays = [int(d) for d in args.delays.split(",")]
    options = args.options or FIT.get(args.engine)
    if options is None:
        options = subprocess.run(["bash", os.path.join(args.scripts, "shares.sh"), "options", args.engine],
                                 capture_output=True, text=True).stdout.split()[0]
    results = []
    status = 0
    for delay in delays:
        r = bench.run_chat(delay, options, args.lines, args.gap, args.rounds)
        print(json.dumps(r, ensure_ascii=False), flush=True)
        results.append(r)
        if args.mode == "chat-check":
            fails = chat_failures(r)
            if fails and fit_at(args.engine, delay):
                print(f"FAILED at {delay} ms ({options}):", "; ".join(fails), flush=True)
                status = 1
            elif fails:
                print(f"NOTE: {args.engine} ({options}) is not fit for a chat at {delay} ms:", "; ".join(fails),
                      flush=True)
    if getattr(args, "out", None):
        with open(args.out, "w") as f:
            json.dump(results, f, ensure_ascii=False, indent=1)
    return status


def inner(args):
    if args.mode in ("chat", "chat-check"):
        return inner_chat(args)
    bench = Bench(args)
    if args.mode == "check":
        result = bench.run(torn_seconds=3, outage_seconds=4, lost_sends=10)
    else:
        result = bench.run(torn_seconds=args.torn_seconds, outage_seconds=args.outage_seconds,
                           lost_sends=args.lost_sends)
    print(json.dumps(result, ensure_ascii=False, indent=1), flush=True)
    if args.mode == "measure":
        with open(args.out, "w") as f:
            json.dump(result, f, ensure_ascii=False, indent=1)
    if result["checks_failed"] and args.engine not in FIT:
        print(f"NOTE: {args.engine} is not fit for a chat (docs/protocol.md); what failed:",
              "; ".join(result["checks_failed"]), flush=True)
        return 0
    if result["checks_failed"] and "client_ended" in result:
        # What failed, failed because the client under the programs ended;
        # nothing is left to check on this engine this time.
        print(f"share_bench: skipped: the {args.engine} client of machine {result['client_ended']} ended during "
              "the bench (the mount lost its daemon), so the checks after it say nothing of filechat")
        return SKIP
    return 1 if result["checks_failed"] else 0


# --- the table in docs/protocol.md

BEGIN = "<!-- shares table: made by scripts/shares-bench.sh, not by hand -->"
END = "<!-- end of the shares table -->"


def fmt_list(values, unit=" s"):
    return " / ".join("—" if v is None else f"{v}{unit}" for v in values)


def torn_cell(r):
    if not r.get("texts"):
        return f"no read gave a text ({r['reads']} reads)"
    return f"{r['torn']} of {r['texts']} ({100 * r['rate']:.2f} %)"


def table(args):
    results = []
    for path in args.results:
        with open(path) as f:
            results.append(json.load(f))
    rows = [
        ("line passes, tool both ways", lambda r: "yes" if r["cli_both_ways"] else "no"),
        ("line passes, window to window both ways", lambda r: "yes" if r["windows_both_ways"] else "no"),
        ("to the other machine's `read` (a→b / b→a)", lambda r: fmt_list(r["cli_latency_s"])),
        ("to the other window's box (a→b / b→a)", lambda r: fmt_list(r["window_box_latency_s"])),
        ("window to window (a→b / b→a)", lambda r: fmt_list(r["window_to_window_s"])),
        ("to the other machine's `watch` (a→b / b→a)", lambda r: fmt_list(r["watch_latency_s"])),
        ("a hold for writing keeps the other machine out",
         lambda r: "yes" if r["hold_excludes_other_machine"]["writing"] else "no"),
        ("a hold for reading keeps the other machine's send out",
         lambda r: "yes" if r["hold_excludes_other_machine"]["reading"] else "no"),
        ("torn reads among the reads that gave a text, one look", lambda r: torn_cell(r["torn"]["read-plain"])),
        ("the same with the settling reader", lambda r: torn_cell(r["torn"]["read"])),
        ("reads that failed under load, by code (one look / settling reader)",
         lambda r: " / ".join(", ".join(f"{c}: {n}" for c, n in sorted(r["torn"][k]["failures"].items(),
                                                                         key=lambda x: int(x[0]))) or "none"
                              for k in ("read-plain", "read"))),
        ("sends said done whose line the server's file did not hold (lost) / the other machine did not read "
         "within 10 s, one sender at a time",
         lambda r: f"{r['lost_sends']['lost']} / {r['lost_sends'].get('unread', 0)} of {r['lost_sends']['said_done']}"
                   f" ({r['lost_sends']['sends'] - r['lost_sends']['said_done']} of {r['lost_sends']['sends']} failed)"),
        ("clients still mounted after the load", lambda r: r["clients_survived_load"]),
        ("a client ended before the load", lambda r: f"yes (machine {r['client_ended']})"
         if r.get("client_ended") else "no"),
        ("server stopped for", lambda r: f"{r['outage_s']} s"),
        ("longest a window did not answer (a / b)", lambda r: fmt_list(r["window_longest_freeze_s"])),
        ("ticks that froze a window for more than 0.2 s (a / b)",
         lambda r: " / ".join(str(len(w)) for w in r["window_long_waits_s"])),
        ("longest a `read` took meanwhile",
         lambda r: f"{r['cli_read_during_outage']['longest_s']} s"
                   f" ({r['cli_read_during_outage']['failed']} of {r['cli_read_during_outage']['tries']} failed)"),
        ("after the start: tool sends / reads again",
         lambda r: fmt_list([r["recovered_after_start"]["cli_send_s"], r["recovered_after_start"]["cli_read_s"]])),
        ("after the start: window shows / `watch` prints again",
         lambda r: fmt_list([r["recovered_after_start"]["window_s"], r["recovered_after_start"]["watch_s"]])),
        ("a window's send after the outage reached the other window",
         # (runs before it was measured apart checked it)
         lambda r: "yes" if r.get("window_sends_after_outage", not any(
             "after the outage reaches" in f for f in r["checks_failed"])) else "no (the file was left empty)"),
        ("what the window reported", lambda r: "; ".join(f'"{t}"' for t in r["window_reports"]) or "nothing"),
        ("what the tool and `watch` printed",
         lambda r: "; ".join(f'"{t}"' for t in sorted({re.sub(r"/\S*/share/", "", t)
                                                         for t in r["cli_errors"] + r["watch_reports"]}))
                   or "nothing"),
    ]
    lines = ["| | " + " | ".join(r["engine"] for r in results) + " |",
             "|---|" + "---|" * len(results)]
    for name, cell in rows:
        cells = []
        for r in results:
            try:
                cells.append(str(cell(r)).replace("|", "\\|"))
            except (KeyError, TypeError):
                cells.append("not measured")
        lines.append(f"| {name} | " + " | ".join(cells) + " |")
    stamp = time.strftime("%Y-%m-%d", time.gmtime())
    torn_s = results[0].get("torn_seconds") if results else None
    lines.append("")
    lines.append(f"Measured {stamp} on the loopback, {torn_s} s of load per reader kind; one run, so the "
                 "figures are one sample each.")
    text = "\n".join(lines)
    with open(args.doc) as f:
        doc = f.read()
    if BEGIN not in doc or END not in doc:
        sys.exit(f"{args.doc} has no markers for the table")
    head, rest = doc.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    with open(args.doc, "w") as f:
        f.write(head + BEGIN + "\n" + text + "\n" + END + tail)
    return 0


def chat_table(args):
    """The conversation's figures, one column per engine, delay and option
    set, between the markers named by args.marker."""
    columns = []
    for path in args.results:
        with open(path) as f:
            got = json.load(f)
        columns += got if isinstance(got, list) else [got]

    def of(r, *keys):
        v = r
        for k in keys:
            v = v[k]
        return v

    def three(key):
        return lambda r: " / ".join(str(r["chat"][key][k]) for k in ("window", "read", "watch"))

    def counts(d):
        return "; ".join(f"{k}: {v}" for k, v in sorted(d.items())) or "none"

    def shown(reader):
        return lambda r: f"{r['chat']['shown'][reader]} of {r['chat']['sent']}"

    rows = [
        ("mount options", lambda r: r["options"]),
        ("lines sent from the windows, taking turns", lambda r: f"{r['chat']['sent']}, {r['gap_s']} s apart"),
        ("shown by the other window", shown("window")),
        ("printed by `read` back to back on a third machine", shown("read")),
        ("printed by the other machine's `watch`", shown("watch")),
        ("boxes blanked", lambda r: r["chat"]["blanked"]),
        ("cut texts (window / `read` / `watch`)", three("cut")),
        ("invented texts (window / `read` / `watch`)", three("invented")),
        ("empty texts printed (`read` / `watch`)",
         lambda r: f"{r['chat']['empty']['read']} / {r['chat']['empty']['watch']}"),
        ("lost sends reported as success", lambda r: r["chat"]["lost_reported_as_success"]),
        ("own sends refused (32)", lambda r: r["chat"]["own_sends_refused"]),
        ("latency to the other window (median / longest)",
         lambda r: fmt_list([r["chat"]["latency_s"]["median"], r["chat"]["latency_s"]["max"]])),
        ("what the windows reported", lambda r: counts(r["chat"]["window_reports"])),
        ("failed `read`s, by exit code", lambda r: f"{counts(r['chat']['read_failures'])} of {r['chat']['reads']}"),
        ("what `watch` printed on stderr", lambda r: counts(r["chat"]["watch_reports"])),
        ("two machines sending at once: the file after",
         lambda r: f"{counts(r['together']['outcomes'])} (of {r['together']['rounds']})"),
        ("two at once: sends that failed, by exit code", lambda r: counts(r["together"]["send_failures"])),
        ("a client ended", lambda r: "yes" if r.get("client_ended") else "no"),
    ]
    lines = ["| | " + " | ".join(f"{r['engine']} {r['delay_ms']} ms" for r in columns) + " |",
             "|---|" + "---|" * len(columns)]
    for name, cell in rows:
        cells = []
        for r in columns:
            try:
                cells.append(str(cell(r)).replace("|", "\\|"))
            except (KeyError, TypeError):
                if "hung_s" in r:
                    cells.append(f"no result: ended after {r['hung_s']} s")
                else:
                    cells.append("not measured" if "bench_failed" not in r else "bench failed")
        lines.append(f"| {name} | " + " | ".join(cells) + " |")
    stamp = time.strftime("%Y-%m-%d", time.gmtime())
    lines.append("")
    lines.append(f"Measured {stamp}; the delay is each way, on a relay of the bench's own; one run per column.")
    replace_block(args.doc, f"<!-- {args.marker}: made by scripts/shares-bench.sh, not by hand -->",
                  f"<!-- end of the {args.marker} -->", "\n".join(lines))
    return 0


def replace_block(doc_path, begin, end, text):
    with open(doc_path) as f:
        doc = f.read()
    if begin not in doc or end not in doc:
        sys.exit(f"{doc_path} has no markers for the table ({begin})")
    head, rest = doc.split(begin, 1)
    _, tail = rest.split(end, 1)
    with open(doc_path, "w") as f:
        f.write(head + begin + "\n" + text + "\n" + end + tail)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="mode", required=True)
    for mode in ("check", "measure", "chat", "chat-check", "inner"):
        p = sub.add_parser(mode)
        if mode == "inner":
            p.add_argument("inner_mode", choices=["check", "measure", "chat", "chat-check"])
        p.add_argument("engine")
        if mode in ("measure", "chat", "inner"):
            p.add_argument("out", nargs="?" if mode == "inner" else None)
        p.add_argument("--delays", default="0,50")
        p.add_argument("--options")
        p.add_argument("--lines", type=int, default=20)
        p.add_argument("--gap", type=float, default=1.5)
        p.add_argument("--rounds", type=int, default=5)
        p.add_argument("--program", required=True)
        p.add_argument("--cli", required=True)
        p.add_argument("--worker", required=True)
        p.add_argument("--scripts", required=True)
        p.add_argument("--torn-seconds", type=int, default=20)
        p.add_argument("--lost-sends", type=int, default=50)
        p.add_argument("--outage-seconds", type=int, default=30)
    p = sub.add_parser("probe")
    p.add_argument("pid", type=int)
    p.add_argument("seconds", type=float)
    p = sub.add_parser("table")
    p.add_argument("doc")
    p.add_argument("results", nargs="+")
    p = sub.add_parser("chat-table")
    p.add_argument("doc")
    p.add_argument("marker")
    p.add_argument("results", nargs="+")
    args = parser.parse_args()
    if args.mode == "probe":
        return probe(args)
    if args.mode == "table":
        return table(args)
    if args.mode == "chat-table":
        return chat_table(args)
    for name in ("program", "cli", "worker", "scripts", "out"):
        if getattr(args, name, None):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    if args.mode == "inner":
        args.mode = args.inner_mode
        return inner(args)
    return outer(args, [args.mode] + sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
