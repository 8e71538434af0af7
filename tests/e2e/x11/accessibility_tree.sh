#!/usr/bin/env bash
# The running program as a screen reader sees it: the program on an Xvfb of
# its own, with an accessibility bus of its own in a D-Bus session of its own,
# and its tree read from the bus (accessibility_tree.py).
#   accessibility_tree.sh PROGRAM
# Exit 77 (skipped) only when there is no Xvfb, D-Bus session or bus launcher.
set -euo pipefail
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
launcher=/usr/libexec/at-spi-bus-launcher
for tool in Xvfb dbus-run-session; do command -v "$tool" >/dev/null || { echo "no $tool"; exit 77; }; done
[ -x "$launcher" ] || { echo "no $launcher"; exit 77; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# An X server of its own (scripts/xvfb.sh), ended by cleanup.
XVFB_OWN=1 source "$here/../../../scripts/xvfb.sh" || { echo "Xvfb did not start"; exit 1; }
trap cleanup EXIT
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
# Qt offers its tree on the bus only when asked to, or when a screen reader runs.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export XDG_RUNTIME_DIR="$work"

cd "$work"
printf 'hello\r\n' >bufer
export program launcher here
dbus-run-session -- bash -c '
  "$launcher" --launch-immediately >/dev/null 2>&1 &
  launcher_pid=$!
  "$program" >program.log 2>&1 &
  program_pid=$!
  status=0
  /usr/bin/python3 "$here/accessibility_tree.py" filechat "Тенвира_Приложение_1" "Отправить сообщение" || {
    status=$?
    echo "the program said:"; cat program.log
  }
  kill "$program_pid" "$launcher_pid" 2>/dev/null
  wait "$program_pid" "$launcher_pid" 2>/dev/null
  exit $status
' 2> >(grep -v "fd limit" >&2)
