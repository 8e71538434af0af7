#!/usr/bin/env bash
# loop_bench.sh SECONDS PROGRAM BARE [BEFORE]: the window's longest event-loop
# wait, timed from outside with _NET_WM_PING every 10 ms (loop_wait.sh), while
# its chat folder sits behind the fault layer: every call delayed by 0, 10,
# 50 and 150 ms (SECONDS each, the window in the background, so that each
# tick reads), the window active and sending a letter every 1.5 s through
# calls of 150 ms, and a share that does not answer for 8 s (from the 2nd
# second; a line the peer writes after it must reach the box); for the Linux
# program also the first show through calls of 150 ms, and with a share that
# does not answer for its first 8 s; the window switched to and away from by
# turns through calls of 150 ms; and the folder on an sshfs mount through a
# link of 150 ms each way (a line written on the server's side must reach the
# box within a tick and two reads' time through the link: a read under way as
# the line lands may miss it, and the tick that falls due meanwhile is
# dropped, so the next tick's read brings it), and 20 s of that
# link passing nothing (the line written meanwhile must reach the box once it
# is back, within a tick and the time a read then takes). PROGRAM is the Linux
# program; BARE the bare Qt window with the same controls (bench/qt), which
# touches no file: the harness's own share of each wait; BEFORE, if given, a
# build of the program to compare with (one whose window does its file work
# itself). With LOOP_KIND=wine, PROGRAM and BARE are the Windows program and
# the bare Win32 window, under Wine from a drive mapped to the mount (needs
# WINEPREFIX and LOOP_FRONT, loop_wait.sh), the figures named "loop (Wine)",
# and BEFORE is another program to show beside them, its column named
# LOOP_BEFORE_NAME. A cell in which the program made no file call while the
# pings ran (it did not poll) gives no figure.
#
# Prints a table (p99 / max per cell and program, the bound, the verdict)
# and, for scripts/bench.sh, one figure line per bound of each of the
# program's cells: ours against the bound itself (p99 50 ms, max 100 ms),
# target ratio 1, noise the bare window's share of the bound.
# Needs DISPLAY, LOOP_BIN (ping_loop) and FAULT_FUSE (fault_fuse).
set -uo pipefail
seconds=$1 program=$2 bare=$3 before=${4:-}
kind=${LOOP_KIND:-qt} before_name=${LOOP_BEFORE_NAME:-before} label=loop
[ "$kind" = wine ] && label="loop (Wine)"
here=$(cd "$(dirname "$0")" && pwd)
p99_bound=50 max_bound=100
cells=("0 background" "10 background" "50 background" "150 background" "150 press" "0 hang")
[ "$kind" = qt ] && cells+=("150 first-show" "0 first-hang" "150 switch" "150 link" "150 partition")
hang_seconds=12 link_seconds=8 partition_seconds=30
tick=1000  # Timer1's interval
# Under Wine, keys typed from outside do not reliably reach the window
# without a window manager: no press cell there.
if [ "$kind" = wine ]; then
  for i in "${!cells[@]}"; do [[ ${cells[$i]} == *press ]] && unset "cells[$i]"; done
  cells=("${cells[@]}")
fi

declare -A p99 max arrived calls mapped held in_box read_time
measure() {  # WHO KIND PROGRAM
  local who=$1 kind=$2 prog=$3 cell delay mode secs out after_partition
  for cell in "${cells[@]}"; do
    read -r delay mode <<<"$cell"
    case $mode in
      hang) secs=$hang_seconds ;;
      link) secs=$(( seconds > link_seconds ? seconds : link_seconds )) ;;
      partition) secs=$partition_seconds ;;
      *) secs=$seconds ;;
    esac
    out=$("$here/loop_wait.sh" "$kind" "$prog" "$delay" "$mode" "$secs" 2>&1)
    echo "$who, $cell: $(tr '\n' ' ' <<<"$out")"
    p99[$who,$cell]=$(sed -n 's/.* p99 \([0-9.]*\) max.*/\1/p' <<<"$out" | tail -1)
    max[$who,$cell]=$(sed -n 's/.* max \([0-9.]*\) ms$/\1/p' <<<"$out" | tail -1)
    arrived[$who,$cell]=$(sed -n 's/^line after the hang: \([a-z]*\).*/\1/p' <<<"$out")
    calls[$who,$cell]=$(sed -n 's/.*while the pings ran \([0-9]*\)$/\1/p' <<<"$out")
    mapped[$who,$cell]=$(sed -n 's/^mapped after \([0-9]*\) ms/\1/p' <<<"$out")
    held[$who,$cell]=$(sed -n 's/^in the file system before the map: \([0-9]*\) ms before the window system, \([0-9]*\) ms after/\1 \/ \2/p' <<<"$out")
    in_box[$who,$cell]=$(sed -n 's/^line in the box after \([0-9]*\) ms/\1/p' <<<"$out")
    # The read to set the line's time against: once the link is back after
    # a partition, the one that then waited for sshfs to connect again.
    read_time[$who,$cell]=$(sed -n 's/^one read through the link: \([0-9]*\) ms/\1/p' <<<"$out")
    after_partition=$(sed -n 's/^one read once the link is back: \([0-9]*\) ms/\1/p' <<<"$out")
    [ -n "$after_partition" ] && read_time[$who,$cell]=$after_partition
    # The first show's file work is done before the map; the window, active
    # from then on, reads nothing: no call while the pings run is right here.
    [ "$mode" = first-show ] && calls[$who,$cell]=
  done
}

# The command-line peer beside the program times a read through the link.
export CLI=${CLI:-$(dirname "$program")/filechat-cli}
who=(filechat bare)
measure filechat "$kind" "$program"
measure bare "$kind" "$bare"
if [ -n "$before" ]; then who+=("$before_name"); measure "$before_name" "$kind" "$before"; fi

name_of() {
  case $1 in
    0\ hang) echo "8 s hang" ;;
    *press) echo "presses, ${1%% *} ms" ;;
    *first-show) echo "first show, ${1%% *} ms" ;;
    *first-hang) echo "first show, 8 s hang" ;;
    *switch) echo "switched, ${1%% *} ms" ;;
    *link) echo "link ${1%% *} ms" ;;
    *partition) echo "link, 20 s cut" ;;
    *) echo "delay ${1%% *} ms" ;;
  esac
}
echo
printf '%-20s' "cell"
for w in "${who[@]}"; do printf ' %22s' "$w p99 / max ms"; done
printf '   %s\n' "verdict (p99 <= $p99_bound ms, max <= $max_bound ms)"
for cell in "${cells[@]}"; do
  printf '%-20s' "$(name_of "$cell")"
  for w in "${who[@]}"; do printf ' %22s' "${p99[$w,$cell]:-?} / ${max[$w,$cell]:-?}"; done
  verdict=$(awk -v p="${p99[filechat,$cell]:-1e9}" -v m="${max[filechat,$cell]:-1e9}" -v pb=$p99_bound -v mb=$max_bound \
    'BEGIN { print (p <= pb && m <= mb) ? "met" : "MISSED" }')
  [ -n "${arrived[filechat,$cell]}" ] && verdict="$verdict; the peer's line ${arrived[filechat,$cell]}"
  [ -n "${in_box[filechat,$cell]}" ] &&
    verdict="$verdict, in the box after ${in_box[filechat,$cell]} ms (a tick and two reads: $((tick + 2 * ${read_time[filechat,$cell]:-0})) ms)"
  [ -n "${held[filechat,$cell]}" ] && [ "${held[filechat,$cell]##* }" -gt $max_bound ] && verdict=MISSED
  [ -n "${held[filechat,$cell]}" ] &&
    verdict="$verdict; mapped after ${mapped[filechat,$cell]} ms (bare ${mapped[bare,$cell]:-?}), the thread in the file system before / after the window system ${held[filechat,$cell]} ms"
  [ "${calls[filechat,$cell]:-}" = 0 ] && verdict="no figure: no file call while the pings ran"
  printf '   %s\n' "$verdict"
done
echo
for cell in "${cells[@]}"; do
  for bound in p99 max; do
    if [ "$bound" = p99 ]; then ours=${p99[filechat,$cell]:-} base=${p99[bare,$cell]:-0} limit=$p99_bound
    else ours=${max[filechat,$cell]:-} base=${max[bare,$cell]:-0} limit=$max_bound; fi
    if [ -z "$ours" ] || [ "${calls[filechat,$cell]:-}" = 0 ]; then
      printf 'figure\t%s %s, %s did not run\t0\t0\t-\t1\t0\n' "$label" "$bound" "$(name_of "$cell")"
      continue
    fi
    noise=$(awk -v b="$base" -v l=$limit 'BEGIN { printf "%.3f", b / l }')
    printf 'figure\t%s wait %s (bound), %s\t%s\t%s\tms\t1\t%s\n' "$label" "$bound" "$(name_of "$cell")" "$ours" "$limit" "$noise"
  done
  if [ "${arrived[filechat,$cell]:-}" = lost ]; then
    printf 'figure\t%s: the line lost, %s\t0\t0\t-\t1\t0\n' "$label" "$(name_of "$cell")"
  fi
  # The window's thread in the file system before the map, once it has a
  # window system: against the bound of the loop's longest wait.
  if [[ $cell == *first-* ]]; then
    if [ -z "${held[filechat,$cell]:-}" ]; then
      printf 'figure\t%s: thread in the files, %s, not seen\t0\t0\t-\t1\t0\n' "$label" "$(name_of "$cell")"
    else
      printf 'figure\t%s: thread in the files (bound), %s\t%s\t%s\tms\t1\t0\n' "$label" "$(name_of "$cell")" \
        "${held[filechat,$cell]##* }" "$max_bound"
    fi
  fi
  if [[ $cell == *link || $cell == *partition ]]; then
    if [ -z "${in_box[filechat,$cell]:-}" ] || [ -z "${read_time[filechat,$cell]:-}" ]; then
      printf 'figure\t%s: line in the box, %s, not seen\t0\t0\t-\t1\t0\n' "$label" "$(name_of "$cell")"
    else
      printf 'figure\t%s: line in the box (tick+2 reads), %s\t%s\t%s\tms\t1\t0\n' "$label" "$(name_of "$cell")" \
        "${in_box[filechat,$cell]}" "$((tick + 2 * ${read_time[filechat,$cell]}))"
    fi
  fi
done
