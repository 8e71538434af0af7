#!/usr/bin/env bash
# loop_wait.sh KIND PROGRAM DELAY_MS MODE SECONDS: one cell of the window's
# longest wait. The program (KIND qt: a Linux program, given the folder as its
# argument; wine: the Windows one under Wine, started in the drive S: mapped
# to the mount) chats in a folder behind
# the fault layer (tests/support/fault_fuse), whose every call waits
# DELAY_MS; its event loop is timed from outside with _NET_WM_PING
# (ping_loop; Wine answers it from the window's thread as it takes its
# messages) for SECONDS. Under Wine the X focus is not Wine's: to put the
# window in the background, a window of another Windows program
# (LOOP_FRONT, shown with the caption it is given) takes the front once the
# window is up, and at the end both are closed, as the user would. MODE:
#   background  the window not active: each tick reads
#   hang        as background; from the 2nd second the share does not answer
#               for 8 s; a line the peer writes after it must reach the box
#   press       the window active, a letter typed and Button1 pressed every
#               1.5 s
# Prints ping_loop's summary line, the calls the layer served (in all, and
# while the pings ran: none there means the window did not poll), and for
# hang "line after the hang: arrived" or "... lost". Needs DISPLAY, xdotool
# and, for wine, WINEPREFIX and LOOP_FRONT. The tools
# are found in LOOP_BIN (ping_loop) and FAULT_FUSE (fault_fuse).
set -uo pipefail
kind=$1 program=$2 delay=$3 mode=$4 seconds=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/support/fault_fuse.bash"
backing=$(mktemp -d)
printf 'L\r\n' >"$backing/bufer"
pids=() link= front="loop_front_$$"
# A Windows program goes once its window is closed (killing Wine's start
# would leave it running, and its window would meet the next cell).
close_wine() {
  local w
  for w in "$title" "$front"; do
    xdotool search --name "$w" >/dev/null 2>&1 && PING_CLOSE=1 "$LOOP_BIN/ping_loop" "$w" 0 >/dev/null 2>&1
  done
  for _ in $(seq 150); do kill -0 "${pids[0]}" 2>/dev/null || break; sleep 0.1; done
}
clean_up() {
  [ "$kind" = wine ] && [ ${#pids[@]} -gt 0 ] && close_wine
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  fault_fuse_stop
  [ -n "$link" ] && rm -f "$link"
  rm -rf "$backing"
}
# Wine's start-up makes some hundred calls in the folder it starts in: under
# Wine the delay begins once the windows are up.
start_delay=$delay
[ "$kind" = wine ] && start_delay=0
fault_fuse_start "$FAULT_FUSE" "$backing" "delay_ms=$start_delay" || { echo "loop_wait: no mount" >&2; exit 1; }
trap clean_up EXIT
mnt=$FAULT_FUSE_MNT
title="Тенвира_Приложение_1"
if [ "$kind" = qt ]; then
  (cd "$mnt" && exec "$program" "$mnt" >/dev/null 2>&1) &
else
  link="$WINEPREFIX/dosdevices/s:"
  rm -f "$link"
  ln -s "$mnt" "$link"
  (cd "$mnt" && exec wine start /wait /d 'S:\' "$(winepath -w "$program")" >/dev/null 2>&1) &
fi
pids+=($!)
window_up() {  # NAME: within 30 s
  for _ in $(seq 300); do xdotool search --name "$1" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
window_up "$title" || { echo "loop_wait: no window" >&2; exit 1; }
if [ "$kind" = wine ] && [ "$mode" != press ]; then
  wine "$LOOP_FRONT" "$front" >/dev/null 2>&1 &
  pids+=($!)
  window_up "$front" || { echo "loop_wait: no window in front" >&2; exit 1; }
fi
calls() { fault_fuse_ctl status | grep -o 'calls=[0-9]*' | cut -d= -f2; }
[ "$kind" = wine ] && fault_fuse_ctl set "delay_ms=$delay" >/dev/null
calls_before=$(calls)
unset PING_AWAY
unset PING_CLOSE
case $mode in background) export PING_AWAY=1 ;; hang) export PING_AWAY=1 PING_CLOSE=1 ;; esac
if [ "$mode" = hang ]; then
  ( sleep 2; fault_fuse_ctl set hang=1 >/dev/null; sleep 8; fault_fuse_ctl release >/dev/null
    sleep 0.5; printf 'after the hang\r\n' >"$backing/bufer" ) &
  pids+=($!)
fi
if [ "$mode" = press ]; then
  # Once the window is up (the box has the focus): a letter, then Button1
  # by Space, and back to the box, every 1.5 s.
  ( for _ in $(seq 300); do xdotool search --name "$title" >/dev/null 2>&1 && break; sleep 0.1; done
    while sleep 1.5; do xdotool type x; xdotool key Tab space shift+Tab; done ) >/dev/null 2>&1 &
  pids+=($!)
fi
"$LOOP_BIN/ping_loop" "$title" "$seconds" 10 | grep -v '^t='
# The calls the layer served: the program's file work went through it.
calls_after=$(calls)
echo "layer: calls=$calls_after, while the pings ran $((calls_after - calls_before))"
if [ "$mode" = hang ]; then
  # Closed, the window writes its box: the peer's line is back in the file
  # if it reached the box.
  for _ in $(seq 150); do kill -0 "${pids[0]}" 2>/dev/null || break; sleep 0.1; done
  if grep -q 'after the hang' "$backing/bufer"; then echo "line after the hang: arrived"
  else echo "line after the hang: lost"; fi
fi
