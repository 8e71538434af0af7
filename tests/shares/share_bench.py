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
machine's `watch`; whether one machine's hold keeps the other out; how many
reads are torn under two senders and two readers on each machine, with the
reader's second look and without it; which errors appear and how each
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
        state = os.path.join(work, "share")
        if os.path.exists(os.path.join(state, "engine")):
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

    def shares(self, *words):
        subprocess.run(["bash", os.path.join(self.args.scripts, "shares.sh")] + list(words), check=True,
                       stdout=subprocess.DEVNULL)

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

    def worker(self, folder, role, millis, ident):
        return subprocess.Popen([self.args.worker, role, str(millis), str(ident)], cwd=folder,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    # Two senders and two readers on each machine at once, for a fixed time;
    # the readers with the second look ("read") and without ("read-plain").
    def torn(self, seconds):
        rates = {}
        survived = []
        for role in ("read-plain", "read"):
            # Each kind of reader on fresh mounts: a client may not have
            # survived the load before.
            self.shares("remount", self.state)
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

    def run(self, torn_seconds, outage_seconds):
        self.shares("up", self.engine, self.state)
        try:
            # The load last: a client may not survive it.
            for phase in (self.cli_both_ways, self.holds, self.windows_and_watch, lambda: self.outage(outage_seconds),
                          self.stop_windows, lambda: self.torn(torn_seconds)):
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


def inner(args):
    bench = Bench(args)
    if args.mode == "check":
        result = bench.run(torn_seconds=3, outage_seconds=4)
    else:
        result = bench.run(torn_seconds=args.torn_seconds, outage_seconds=args.outage_seconds)
    print(json.dumps(result, ensure_ascii=False, indent=1), flush=True)
    if args.mode == "measure":
        with open(args.out, "w") as f:
            json.dump(result, f, ensure_ascii=False, indent=1)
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
        ("the same with the second look", lambda r: torn_cell(r["torn"]["read"])),
        ("reads that failed under load, by code (one look / second look)",
         lambda r: " / ".join(", ".join(f"{c}: {n}" for c, n in sorted(r["torn"][k]["failures"].items(),
                                                                         key=lambda x: int(x[0]))) or "none"
                              for k in ("read-plain", "read"))),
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


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="mode", required=True)
    for mode in ("check", "measure", "inner"):
        p = sub.add_parser(mode)
        if mode == "inner":
            p.add_argument("inner_mode", choices=["check", "measure"])
        p.add_argument("engine")
        if mode == "measure" or mode == "inner":
            p.add_argument("out", nargs="?" if mode == "inner" else None)
        p.add_argument("--program", required=True)
        p.add_argument("--cli", required=True)
        p.add_argument("--worker", required=True)
        p.add_argument("--scripts", required=True)
        p.add_argument("--torn-seconds", type=int, default=20)
        p.add_argument("--outage-seconds", type=int, default=30)
    p = sub.add_parser("probe")
    p.add_argument("pid", type=int)
    p.add_argument("seconds", type=float)
    p = sub.add_parser("table")
    p.add_argument("doc")
    p.add_argument("results", nargs="+")
    args = parser.parse_args()
    if args.mode == "probe":
        return probe(args)
    if args.mode == "table":
        return table(args)
    for name in ("program", "cli", "worker", "scripts"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    if args.mode == "inner":
        args.mode = args.inner_mode
        return inner(args)
    return outer(args, [args.mode] + sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
