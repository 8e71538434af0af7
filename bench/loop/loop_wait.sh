#!/usr/bin/env bash
# loop_wait.sh KIND PROGRAM DELAY_MS MODE SECONDS: one cell of the window's
# longest wait. The program (KIND qt: a Linux program, given the folder as its
# argument; wine: the Windows one under Wine, started in the drive S: mapped
# to the mount) chats in a folder behind the fault layer
# (tests/support/fault_fuse), whose every call waits DELAY_MS, or, in the
# modes link and partition, on an sshfs mount (the project's default option
# set) of a server on the loopback reached through a link that holds every
# chunk DELAY_MS each way (scripts/shares.sh, tests/shares/delay_relay.py).
# Its event loop is timed from outside with _NET_WM_PING (ping_loop; Wine
# answers it from the window's thread as it takes its messages) for SECONDS
# once the window is up. Under Wine the X focus is not Wine's: to put the
# window in the background, a window of another Windows program
# (LOOP_FRONT, shown with the caption it is given) takes the front once the
# window is up, and at the end both are closed, as the user would. MODE:
#   background  the window not active: each tick reads
#   hang        as background; from the 2nd second the share does not answer
#               for 8 s; a line the peer writes after it must reach the box
#   press       the window active, a letter typed and Button1 pressed every
#               1.5 s
#   first-show  the window as it comes up, the share slow from the start
#   first-hang  the share does not answer for the first 8 s; a line the peer
#               writes meanwhile must reach the box; the window sent to the
#               background once up
#   switch      the window activated and deactivated by turns, every second
#               (at turns of 0.7 s Qt told of only some of the deactivations)
#   link        as background, through the link; 2 s after the map a line is
#               written on the server's side and must reach the box
#   partition   as link; from 1 s after the map the link passes nothing for
#               20 s; a line written on the server's side 10 s into it must
#               reach the box after the link is back; each report that comes
#               up is answered after a second, and the user turns away again
# The modes from first-show on are the Linux program's.
# Prints ping_loop's summary line; "mapped after N ms" (from the start); the
# calls the layer served (fault layer; in all, and while the pings ran: none
# there means the window did not poll); for the first-* modes, how long the
# program's thread waited in the file system before the map; for hang,
# first-hang, link and partition "line after the hang: arrived" or "... lost"
# (the window closed at the end, its box back in the file); for partition the
# reports answered; for link and partition "line in the box after N ms" (from
# its writing, or from the link's return) and "one read through the link: N
# ms" (filechat-cli read, CLI or the one beside PROGRAM, before the program
# starts; for partition also one started as the link is back, which waits for
# sshfs to connect again). Needs DISPLAY, xdotool and, for wine, WINEPREFIX
# and LOOP_FRONT. The tools are found in LOOP_BIN (ping_loop) and FAULT_FUSE
# (fault_fuse).
set -uo pipefail
kind=$1 program=$2 delay=$3 mode=$4 seconds=$5
here=$(cd "$(dirname "$0")" && pwd)
shares=$here/../../scripts/shares.sh
source "$here/../../tests/support/fault_fuse.bash"
pids=() link= state= prog= front="loop_front_$$"
case $mode in link | partition) over=link ;; *) over=layer ;; esac
ms() { date +%s%3N; }
# A Windows program goes once its window is closed (killing Wine's start
# would leave it running, and its window would meet the next cell).
close_wine() {
  local w
  for w in "$title" "$front"; do
    xdotool search --name "$w" >/dev/null 2>&1 && PING_CLOSE=1 "$LOOP_BIN/ping_loop" "$w" 0 >/dev/null 2>&1
  done
  for _ in $(seq 150); do kill -0 "$prog" 2>/dev/null || break; sleep 0.1; done
}
clean_up() {
  [ "$kind" = wine ] && [ -n "$prog" ] && close_wine
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
  if [ "$over" = layer ]; then fault_fuse_stop; else bash "$shares" down "$state/share" >/dev/null 2>&1; fi
  [ -n "$link" ] && rm -f "$link"
  rm -rf "$state"
}
state=$(mktemp -d /tmp/filechat-loop-XXXXXX)
if [ "$over" = layer ]; then
  backing=$state/backing
  mkdir "$backing"
  printf 'L\r\n' >"$backing/bufer"
  # Wine's start-up makes some hundred calls in the folder it starts in:
  # under Wine the delay begins once the windows are up.
  start_delay=$delay
  [ "$kind" = wine ] && start_delay=0
  fault_fuse_start "$FAULT_FUSE" "$backing" "delay_ms=$start_delay" || { echo "loop_wait: no mount" >&2; exit 1; }
  trap clean_up EXIT
  mnt=$FAULT_FUSE_MNT
else
  trap clean_up EXIT
  SHARES_DELAY_MS=$delay SHARES_MOUNTS=a bash "$shares" up sshfs "$state/share" >&2 ||
    { echo "loop_wait: no share" >&2; exit 1; }
  backing=$state/share/export mnt=$state/share/a cli=${CLI:-$(dirname "$program")/filechat-cli}
  printf 'L\r\n' >"$backing/bufer"
  # What one read of the line costs through the link, its connection made.
  for _ in 1 2; do
    t0=$(ms)
    "$cli" read --dir "$mnt" >/dev/null 2>&1
    one_read=$(($(ms) - t0))
  done
fi
title="Тенвира_Приложение_1"
window_up() {  # NAME: within 30 s
  for _ in $(seq 600); do xdotool search --name "$1" >/dev/null 2>&1 && return 0; sleep 0.05; done
  return 1
}
if [ "$mode" = first-hang ]; then
  fault_fuse_ctl set hang=1 >/dev/null
  ( sleep 4; printf 'after the hang\r\n' >"$backing/bufer"; sleep 4; fault_fuse_ctl release >/dev/null ) &
  pids+=($!)
fi
started=$(ms)
if [ "$kind" = qt ]; then
  "$program" "$mnt" >/dev/null 2>&1 &
else
  link="$WINEPREFIX/dosdevices/s:"
  rm -f "$link"
  ln -s "$mnt" "$link"
  (cd "$mnt" && exec wine start /wait /d 'S:\' "$(winepath -w "$program")" >/dev/null 2>&1) &
fi
prog=$!
pids+=($prog)
if [[ $mode == first-* && $kind == qt ]]; then
  # Until the window is up, the program's own thread (the window's) is
  # looked at every 10 ms or so: waiting for a FUSE answer, or asleep beyond
  # a signal's reach ("D"), is a wait on the file system. Apart: the waits
  # before the program has a window system (Qt's first window, its selection
  # owner), which the launcher's look at its folder makes, and those after.
  ( before=0 after=0 task=/proc/$prog/task/$prog last=$EPOCHREALTIME qt=
    while :; do
      names=$(xdotool search --name "^(Qt Selection Owner.*|$title)\$" getwindowname %@ 2>/dev/null)
      grep -qx "$title" <<<"$names" && break
      [ -n "$names" ] && qt=1
      { read -r _ _ st _ <"$task/stat"; } 2>/dev/null || break
      { read -r wchan <"$task/wchan"; } 2>/dev/null  # no line end: set, though read fails
      now=$EPOCHREALTIME
      step=$(( (${now/./} - ${last/./}) / 1000 )) last=$now
      if [[ $st == D || $wchan == request_wait_answer || $wchan == fuse_* ]]; then
        if [ -n "$qt" ]; then after=$((after + step)); else before=$((before + step)); fi
      fi
      sleep 0.01
    done
    echo "$before $after" >"$state/held" ) &
  pids+=($!)
fi
window_up "$title" || { echo "loop_wait: no window" >&2; exit 1; }
echo "mapped after $(($(ms) - started)) ms"
if [ "$kind" = wine ] && [ "$mode" != press ]; then
  wine "$LOOP_FRONT" "$front" >/dev/null 2>&1 &
  pids+=($!)
  window_up "$front" || { echo "loop_wait: no window in front" >&2; exit 1; }
fi
calls() { fault_fuse_ctl status | grep -o 'calls=[0-9]*' | cut -d= -f2; }
if [ "$over" = layer ]; then
  [ "$kind" = wine ] && fault_fuse_ctl set "delay_ms=$delay" >/dev/null
  calls_before=$(calls)
fi
unset PING_AWAY PING_CLOSE PING_SWITCH
case $mode in
  background) export PING_AWAY=1 ;;
  hang | first-hang | link | partition) export PING_AWAY=1 PING_CLOSE=1 ;;
  switch) export PING_SWITCH=1000 ;;
esac
if [ "$mode" = hang ]; then
  ( sleep 2; fault_fuse_ctl set hang=1 >/dev/null; sleep 8; fault_fuse_ctl release >/dev/null
    sleep 0.5; printf 'after the hang\r\n' >"$backing/bufer" ) &
  pids+=($!)
fi
if [ "$mode" = press ]; then
  # The box has the focus: a letter, then Button1 by Space, and back to the
  # box, every 1.5 s.
  ( while sleep 1.5; do xdotool type x; xdotool key Tab space shift+Tab; done ) >/dev/null 2>&1 &
  pids+=($!)
fi
# The moment the line is written on the server's side (link), or the link
# is back (partition): the line's time in the box is counted from it.
written=$state/written
if [ "$mode" = link ]; then
  ( sleep 2; ms >"$written"; printf 'after the hang\r\n' >"$backing/bufer" ) >/dev/null 2>&1 &
  pids+=($!)
fi
if [ "$mode" = partition ]; then
  ( sleep 1; bash "$shares" partition "$state/share"; sleep 10
    printf 'after the hang\r\n' >"$backing/bufer"; sleep 10
    bash "$shares" heal "$state/share"; ms >"$written"
    t0=$(ms); "$cli" read --dir "$mnt"; echo $(($(ms) - t0)) >"$state/read_after" ) >/dev/null 2>&1 &
  pids+=($!)
  : >"$state/reports"
  # The user: a report that comes up is read for a second, answered with
  # Return, and the user turns away again.
  ( root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
    while sleep 0.2; do
      for w in $(xdotool search --onlyvisible --name '^filechat$' 2>/dev/null); do
        sleep 1; xdotool windowfocus --sync "$w" key Return; xdotool windowfocus "$root"; echo >>"$state/reports"
      done
    done ) >/dev/null 2>&1 &
  pids+=($!)
fi
out=$("$LOOP_BIN/ping_loop" "$title" "$seconds" 10)
grep '^pings' <<<"$out"
if [ -s "$state/held" ]; then
  read -r before after <"$state/held"
  echo "in the file system before the map: $before ms before the window system, $after ms after"
fi
if [ "$over" = layer ]; then
  # The calls the layer served: the program's file work went through it.
  calls_after=$(calls)
  echo "layer: calls=$calls_after, while the pings ran $((calls_after - calls_before))"
else
  if [ -s "$written" ]; then
    at=$(sed -n 's/^attention at //p' <<<"$out" | awk -v w="$(cat "$written")" '$1 >= w { print $1 - w; exit }')
    echo "line in the box after ${at:-(not seen)} ms"
  fi
  echo "one read through the link: $one_read ms"
  [ -s "$state/read_after" ] && echo "one read once the link is back: $(cat "$state/read_after") ms"
fi
if [ -n "${PING_CLOSE:-}" ]; then
  # Closed, the window writes its box: the peer's line is back in the file
  # if it reached the box.
  [ "$mode" = partition ] && echo "reports answered: $(wc -l <"$state/reports")"
  for _ in $(seq 300); do kill -0 "$prog" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$prog" 2>/dev/null; then echo "line after the hang: lost (the window did not close)"
  elif grep -q 'after the hang' "$backing/bufer"; then echo "line after the hang: arrived"
  else echo "line after the hang: lost"; fi
fi
