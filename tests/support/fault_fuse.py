"""The fault layer (fault_fuse.cpp) from Python: a mount of its own over a
backing folder, its faults switched while the test runs, and gone again at
the end, however the script ends.

    from fault_fuse import FaultFuse
    with FaultFuse("/path/to/fault_fuse", backing, ["delay_ms=50"]) as layer:
        ... programs in layer.mount_point ...
        layer.set("hang=1"); ...; layer.release()
        layer.counter("hung")

The settings and counters are the tool's (fault_fuse.cpp's head). A reaper
outside the script's process tree unmounts the layer if the script is
killed (a CTest timeout kills the whole tree). Needs /dev/fuse, and root
for other users' programs to see in.
"""
import os
import select
import shlex
import signal
import socket
import subprocess
import tempfile
import time


def mounted(point):
    """Whether a mount sits at that absolute path (/proc/self/mountinfo)."""
    with open("/proc/self/mountinfo", encoding="utf-8", errors="replace") as table:
        for line in table:
            field = line.split()[4]
            decoded = field.encode().decode("unicode_escape") if "\\" in field else field
            if decoded == point:
                return True
    return False


def wait_for_mount(point, gone=False, bound=20.0, process=None):
    """Until the mount is there (or gone), the bound is up, or the process ended."""
    deadline = time.monotonic() + bound
    with open("/proc/self/mountinfo", "rb") as table:
        poller = select.poll()
        poller.register(table, select.POLLPRI)
        while True:
            if mounted(point) != gone:
                return True
            if process is not None and process.poll() is not None:
                return False
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            # A mount or unmount wakes the poll; an ended process does not.
            poller.poll(min(left, 0.1 if process is not None else left) * 1000)


def reaper(command):
    """Runs the shell command once this process has ended, however; gives the
    pipe whose closing runs it now (close it, then read the other end to EOF)."""
    alive_read, alive_write = os.pipe()
    done_read, done_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            if os.fork() != 0:
                os._exit(0)
            os.dup2(alive_read, 0)
            os.dup2(done_write, 3)
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, 1)
            os.execv("/bin/sh", ["sh", "-c", "cat >/dev/null; " + command])
        finally:
            os._exit(127)
    os.close(alive_read)
    os.close(done_write)
    os.waitpid(pid, 0)
    os.set_inheritable(alive_write, False)
    os.set_inheritable(done_read, False)
    return alive_write, done_read


class FaultFuse:
    def __init__(self, program, backing, settings=(), fuse_options=()):
        self.folder = tempfile.mkdtemp(prefix="filechat-fuse-")
        self.mount_point = os.path.join(self.folder, "mnt")
        self.control = os.path.join(self.folder, "control")
        os.mkdir(self.mount_point)
        q = shlex.quote
        self._reaper = reaper(f"umount -l {q(self.mount_point)} 2>/dev/null; rmdir {q(self.mount_point)} 2>/dev/null;"
                              f" rm -f {q(self.control)}; rmdir {q(self.folder)}")
        command = [program, "mount", os.path.abspath(backing), self.mount_point, "--control", self.control]
        command += list(settings)
        for option in fuse_options:
            command += ["-o", option]
        self.daemon = subprocess.Popen(command)
        if not wait_for_mount(self.mount_point, process=self.daemon) or not self._wait_control():
            self.close()
            raise RuntimeError(f"the fault layer did not mount at {self.mount_point}")

    def _wait_control(self, bound=10.0):
        deadline = time.monotonic() + bound
        while not os.path.exists(self.control):
            if time.monotonic() > deadline or self.daemon.poll() is not None:
                return False
            time.sleep(0.02)
        return True

    def command(self, line):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(self.control)
            s.sendall(line.encode() + b"\n")
            answer = b""
            while True:
                block = s.recv(512)
                if not block:
                    break
                answer += block
        return answer.decode().strip()

    def set(self, *settings):
        answer = self.command("set " + " ".join(settings))
        if answer != "ok":
            raise ValueError(answer)

    def release(self):
        self.command("release")

    def reset(self):
        self.command("reset")

    def status(self):
        return dict(word.split("=", 1) for word in self.command("status").split())

    def counter(self, name):
        return int(self.status()[name])

    def close(self):
        if self.daemon is not None:
            if self.daemon.poll() is None:
                try:
                    self.release()
                except OSError:
                    pass
                subprocess.run(["umount", "-l", self.mount_point], stderr=subprocess.DEVNULL, check=False)
                self.daemon.send_signal(signal.SIGTERM)
                try:
                    self.daemon.wait(10)
                except subprocess.TimeoutExpired:
                    self.daemon.kill()
                    self.daemon.wait()
            self.daemon = None
        if self._reaper is not None:
            alive, done = self._reaper
            os.close(alive)
            select.select([done], [], [], 30)
            while os.read(done, 64):
                pass
            os.close(done)
            self._reaper = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
