#!/usr/bin/env python3
"""desktop_exec.py MENU_ENTRY FOLDER_ACTION: launches the Exec commands of the
menu entry and of the file manager's folder action the way a desktop does
(the Desktop Entry rules for escapes, quoting and %f), with a stand-in
`filechat` first on PATH that records its arguments, and checks what the
program is handed: the menu entry asks for the folder (--choose-folder, and
nothing a shell would have to take apart), the folder action hands over the
folder it was opened on, as one argument, whatever its name holds. The menu
entry again through GLib's launcher (`gio launch`, Debian: libglib2.0-bin),
which is what a GNOME desktop's menu uses."""
import os
import subprocess
import sys
import tempfile
import time


def exec_value(path, wanted_group):
    group = None
    with open(path, encoding="utf-8") as entry:
        for line in entry:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif group == wanted_group and line.startswith("Exec="):
                return line[len("Exec="):]
    raise SystemExit("no Exec key in %s of %s" % (wanted_group, path))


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
    menu_entry, folder_action = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    menu = split_arguments(unescape_string(exec_value(menu_entry, "[Desktop Entry]")))
    action = split_arguments(unescape_string(exec_value(folder_action, "[Desktop Action chat]")))
    print("menu entry's Exec, as a desktop splits it:", menu)
    print("folder action's Exec, as a desktop splits it:", action)
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        stand_in = os.path.join(scratch, "bin")
        os.mkdir(stand_in)
        record = os.path.join(scratch, "arguments")
        with open(os.path.join(stand_in, "filechat"), "w") as program:
            # Written whole, then renamed into place: once it exists, it is complete.
            program.write('#!/bin/sh\nprintf "%%s\\0" "$@" > "%s.new"\nmv "%s.new" "%s"\n' % (record, record, record))
        os.chmod(os.path.join(stand_in, "filechat"), 0o755)
        awkward = os.path.join(scratch, "-chat $HOME `x` \"q\" 'a' & b;c")
        plain = os.path.join(scratch, "chat")
        for folder in (plain, awkward):
            os.mkdir(folder)
        environment = dict(os.environ, PATH=stand_in + os.pathsep + os.environ["PATH"])
        runs = [("the menu entry, as the rules read", expand(menu, None), ["--choose-folder"]),
                ("the menu entry, by gio launch", ["gio", "launch", menu_entry], ["--choose-folder"])]
        for folder in (plain, awkward):
            runs.append(("the folder action on %r" % folder, expand(action, folder), ["--", folder]))
        for name, argv, expected in runs:
            if os.path.exists(record):
                os.remove(record)
            subprocess.run(argv, cwd="/", env=environment, check=True, timeout=30)
            # gio starts the command and returns at once.
            deadline = time.monotonic() + 10
            while not os.path.exists(record) and time.monotonic() < deadline:
                time.sleep(0.05)
            seen = open(record, "rb").read().decode().split("\0")[:-1] if os.path.exists(record) else None
            if seen != expected:
                print("FAIL: %s: filechat was handed %r, not %r" % (name, seen, expected))
                failures += 1
            else:
                print("%s: filechat %s" % (name, " ".join(expected)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
