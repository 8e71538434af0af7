# Sourced: starts an Xvfb on a free display unless one is given, and exports DISPLAY.
# The server ends with the shell that sourced this.
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  # The server picks a free display itself and writes its number once it
  # listens: two runs at once never share one, and nobody waits on a guess.
  xvfb_fifo=$(mktemp -u)
  mkfifo "$xvfb_fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$xvfb_fifo" >/dev/null 2>&1 &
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
