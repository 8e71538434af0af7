# The one way the tests start an X server of their own.
#
# Sourced (scripts/test.sh, tests/e2e/x11/accessibility_tree.sh): starts an
# Xvfb on a free display unless a working one is given (or XVFB_OWN is set),
# exports DISPLAY and xvfb_pid; the server ends with the shell that sourced
# this, unless that shell sets a trap of its own on EXIT, which must then end
# it.
#
# Run, as `xvfb.sh FD` (support/xvfb.h, for the C++ tests): becomes the X
# server, which writes its display number to descriptor FD once it takes
# clients.
#
# The server never resets (-noreset): by default it does as its last client
# leaves, and a client that connects meanwhile is dropped (the accessibility
# bus's launcher, there and gone at once, left the program that started beside
# it without a display now and then).
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  exec Xvfb -displayfd "${1:?usage: xvfb.sh FD}" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1
fi
if [ -n "${XVFB_OWN:-}" ] || [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  # The server picks a free display itself and writes its number once it
  # listens: two runs at once never share one, and nobody waits on a guess.
  xvfb_fifo=$(mktemp -u)
  mkfifo "$xvfb_fifo"
  bash "${BASH_SOURCE[0]}" 3 3>"$xvfb_fifo" &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  read -r -t 30 xvfb_display <"$xvfb_fifo" || xvfb_display=
  rm -f "$xvfb_fifo"
  if [ -z "$xvfb_display" ]; then
    echo "xvfb: the X server did not start" >&2
    return 1 2>/dev/null || exit 1
  fi
  export DISPLAY=":$xvfb_display"
fi
