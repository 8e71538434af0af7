#!/usr/bin/env python3
"""desktop_exec.py ENTRY: launches the desktop entry's Exec command the way a
desktop does (the Desktop Entry rules for escapes, quoting and %f), with a
stand-in `filechat` first on PATH that records its working directory, and
checks that the program starts in the folder it was opened with, and in the
home folder when started from the menu with none. The same again through
GLib's launcher (`gio launch`, Debian: libglib2.0-bin), which is what a GNOME
file manager's "Open With" uses."""
import os
import subprocess
import sys
import tempfile
import time


def exec_value(path):
    group = None
    with open(path, encoding="utf-8") as entry:
        for line in entry:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and line.startswith("Exec="):
                return line[len("Exec="):]
    raise SystemExit("no Exec key")


def unescape_string(value):
    """The escapes of a string value: \\s \\n \\t \\r \\\\."""
    out, i = [], 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            out.append({"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1], "\\" + value[i + 1]))
            i += 2
        else:
            out.append(value[i])
            i += 1
    return "".join(out)


def split_arguments(command):
    """Arguments split on spaces; a quoted one may hold \\" \\` \\$ \\\\."""
    arguments, current, quoted, started, i = [], [], False, False, 0
    while i < len(command):
        c = command[i]
        if quoted:
            if c == "\\" and i + 1 < len(command) and command[i + 1] in '"`$\\':
                current.append(command[i + 1])
                i += 1
            elif c == '"':
                quoted = False
            else:
                current.append(c)
        elif c == '"':
            quoted, started = True, True
        elif c == " ":
            if started or current:
                arguments.append("".join(current))
            current, started = [], False
        else:
            current.append(c)
        i += 1
    if quoted:
        raise SystemExit("unterminated quote in Exec")
    if started or current:
        arguments.append("".join(current))
    return arguments


def expand(arguments, folder):
    """%f becomes the folder (or nothing), %% a percent sign."""
    out = []
    for argument in arguments:
        if argument == "%f":
            if folder is not None:
                out.append(folder)
        elif "%" in argument.replace("%%", ""):
            raise SystemExit("unexpected field code in " + argument)
        else:
            out.append(argument.replace("%%", "%"))
    return out


def main():
    command = split_arguments(unescape_string(exec_value(sys.argv[1])))
    print("Exec, as a desktop splits it:", command)
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        stand_in = os.path.join(scratch, "bin")
        os.mkdir(stand_in)
        record = os.path.join(scratch, "started_in")
        with open(os.path.join(stand_in, "filechat"), "w") as program:
            # Written whole, then renamed into place: once it exists, it is complete.
            program.write('#!/bin/sh\n{ pwd; [ $# -eq 0 ] || echo "arguments: $*"; } > "%s.new"\nmv "%s.new" "%s"\n'
                          % (record, record, record))
        os.chmod(os.path.join(stand_in, "filechat"), 0o755)
        home = os.path.join(scratch, "home")
        os.mkdir(home)
        awkward = os.path.join(scratch, "chat $HOME `x` \"q\" 'a' & b;c")
        plain = os.path.join(scratch, "chat")
        for folder, expected in ((plain, plain), (awkward, awkward), (None, home)):
            if folder is not None:
                os.mkdir(folder)
            environment = dict(os.environ, PATH=stand_in + os.pathsep + os.environ["PATH"], HOME=home)
            name = "opened with %r" % folder if folder is not None else "from the menu"
            launchers = [("as the rules read", expand(command, folder))]
            launchers.append(("by gio launch", ["gio", "launch", os.path.abspath(sys.argv[1])] + ([folder] if folder else [])))
            for launcher, argv in launchers:
                if os.path.exists(record):
                    os.remove(record)
                subprocess.run(argv, cwd="/", env=environment, check=True, timeout=30)
                # gio starts the command and returns at once.
                deadline = time.monotonic() + 10
                while not os.path.exists(record) and time.monotonic() < deadline:
                    time.sleep(0.05)
                seen = open(record).read().rstrip("\n") if os.path.exists(record) else None
                if seen != expected:
                    print("FAIL: %s, %s: started in %r, not %r" % (name, launcher, seen, expected))
                    failures += 1
                else:
                    print("%s, %s: started in that folder" % (name, launcher))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
