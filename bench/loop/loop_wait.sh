#!/usr/bin/env bash
# loop_wait.sh KIND PROGRAM DELAY_MS MODE SECONDS: one cell of the window's
# longest wait: the program (KIND qt: the Linux program; wine: the Windows one
# under Wine, its drive S: mapped to the mount) chats in a folder behind
# slow_folder, whose every call waits DELAY_MS; its event loop is timed from
# outside with _NET_WM_PING (ping_loop) for SECONDS. MODE:
#   background  the window not active: each tick reads
#   hang        as background, and from the 3rd second the share does not
#               answer for 8 s; a line the peer writes after it must arrive
#   press       the window active, Button1 pressed every 1.5 s (Space)
#   show        timed from the window's first appearance (the first show)
# Prints ping_loop's summary line last. Needs DISPLAY, fusermount3, xdotool;
# bin/ beside this script holds slow_folder and ping_loop (bench/CMakeLists).
set -euo pipefail
kind=$1 program=$2 delay=$3 mode=$4 seconds=$5
here=$(cd "$(dirname "$0")" && pwd)
bin=${LOOP_BIN:-$here}
work=$(mktemp -d)
mkdir "$work/src" "$work/mnt"
printf 'L\r\n' >"$work/src/bufer"
pids=()
link=
clean_up() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -f "$work/src/.hang"
  fusermount3 -u -z "$work/mnt" 2>/dev/null || true
  [ -n "$link" ] && rm -f "$link"
  rm -rf "$work"
}
trap clean_up EXIT
"$bin/slow_folder" "$work/src" "$work/mnt" "$delay" &
pids+=($!)
for _ in $(seq 100); do mountpoint -q "$work/mnt" && break; sleep 0.05; done
title="Тенвира_Приложение_1"
if [ "$kind" = qt ]; then
  (cd "$work/mnt" && exec "$program") &
  pids+=($!)
else
  link="$WINEPREFIX/dosdevices/s:"
  rm -f "$link"
  ln -s "$work/mnt" "$link"
  win=$(winepath -w "$program")
  (cd "$work/mnt" && exec wine start /wait /d 'S:\' "$win") &
  pids+=($!)
fi
export PING_AWAY=
[ "$mode" = background ] || [ "$mode" = hang ] && export PING_AWAY=1
[ "$mode" = press ] || [ "$mode" = show ] && unset PING_AWAY
if [ "$mode" = hang ]; then
  ( sleep 3; touch "$work/src/.hang"; sleep 8; rm -f "$work/src/.hang"; sleep 1
    printf 'after the hang\r\n' >"$work/src/bufer" ) &
  pids+=($!)
fi
if [ "$mode" = press ]; then
  ( sleep 2; xdotool key Tab; while sleep 1.5; do xdotool type 'x'; xdotool key Tab space shift+Tab; done ) \
    >/dev/null 2>&1 &
  pids+=($!)
fi
"$bin/ping_loop" "$title" "$seconds" 10 | tee "$work/pings"
if [ "$mode" = hang ]; then
  # The line the peer wrote after the hang is back in the file once the
  # window, closed, has written its box: it reached the box.
  xdotool search --name "$title" windowclose >/dev/null 2>&1 || true
fi
