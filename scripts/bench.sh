#!/usr/bin/env bash
# Builds and runs every benchmark (bench/) in a short form, each against its
# baseline in the same run, and prints one table of their figures: ours, the
# baseline, the ratio, the target and the verdict. A ratio above its target
# by more than the noise its run measured is a miss, and the script then
# exits with 1. The machine should be otherwise quiet; the figures allow for
# what noise there is, not for a busy machine.
#   scripts/bench.sh            every benchmark
#   scripts/bench.sh NAME...    only those (cli_process cli_stdin cli_watch
#                               exchange tick code_page desktop win32_startup
#                               loop loop_wine)
# LOOP_BEFORE=PROGRAM adds another build of the Linux program to the loop's
# table (a build to compare with); LOOP_SECONDS sets each of its cells' time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
for preset in linux win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

source scripts/xvfb.sh
export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all
tests/support/wine_prefix.sh "$WINEPREFIX"

logs=build/bench
mkdir -p "$logs"
rm -f "$logs"/*.log
win=$(winepath -w "$PWD/build/win32")

bench() {  # NAME COMMAND...
  local name=$1
  shift
  if [ ${#only[@]} -gt 0 ] && [[ " ${only[*]} " != *" $name "* ]]; then return 0; fi
  echo "== $name: $*"
  if ! "$@" >"$logs/$name.log" 2>&1; then
    echo "bench: $name failed; see $logs/$name.log" >&2
    printf 'figure\t%s did not run\t0\t0\t-\t1\t0\n' "$name" >>"$logs/$name.log"
  fi
  grep ' against .*ratio' "$logs/$name.log" || true
}
only=("$@")

b=build/linux/bench
bench cli_process "$b/cli_process_bench" 100
bench cli_stdin "$b/cli_stdin_bench" 15
bench cli_watch "$b/cli_watch_bench" 200
bench exchange "$b/exchange_bench" --benchmark_repetitions=21 \
  '--benchmark_filter=^(write_message|bare_write_checked|read_message|bare_read_checked)/(128|1048576)/|^(read_message_link|bare_read_link)/1024/'
bench tick "$b/tick_bench"
bench code_page "$b/qt/code_page_bench" --benchmark_min_time=0.02
bench desktop "$b/qt/desktop_bench" --benchmark_repetitions=31 --traced=5
# The window's longest event-loop wait while its folder's storage is slow or
# does not answer (bench/loop/loop_bench.sh), the Linux program beside the
# bare Qt window; on the fault layer, which needs /dev/fuse, and on an sshfs
# mount through a delayed link on the loopback (scripts/shares.sh).
export LOOP_BIN="$PWD/$b" FAULT_FUSE="$PWD/build/linux/tests/support/fault_fuse"
bench loop bench/loop/loop_bench.sh "${LOOP_SECONDS:-4}" "$PWD/build/linux/filechat" "$PWD/$b/qt/bare_qt_program" \
  "${LOOP_BEFORE:-}"
if [ -f "$logs/loop.log" ]; then sed -n '/^cell /,/^$/p' "$logs/loop.log"; fi
# The same for the Windows program under Wine, from a drive mapped to the
# fault layer, beside the bare Win32 window and that window with a thread
# that reads the file once a second: Wine's server opens and closes the
# files of its programs itself, on its one thread, so that each slow open or
# close holds the window's loop too, whichever thread asked for it; that
# window shows what Wine itself lets through.
w=build/win32/bench/win32
bench loop_wine env LOOP_KIND=wine LOOP_FRONT="$PWD/$w/bare_win32_window.exe" LOOP_BEFORE_NAME=bare+reads \
  bench/loop/loop_bench.sh "${LOOP_SECONDS:-4}" "$PWD/build/win32/filechat.exe" "$PWD/$w/bare_win32_window.exe" \
  "$PWD/$w/bare_win32_reader.exe"
if [ -f "$logs/loop_wine.log" ]; then sed -n '/^cell /,/^$/p' "$logs/loop_wine.log"; fi
bench win32_startup wine build/win32/bench/win32/win32_startup_bench.exe "$win\\filechat.exe" \
  "$win\\bench\\win32\\bare_win32_window.exe" "$win\\bench\\win32\\bare_win32_window_plain.exe" 30

echo
cat "$logs"/*.log | tr -d '\r' | grep $'^figure\t' | awk -F '\t' '
  BEGIN {
    printf "%-44s %12s %12s %8s %7s  %s\n", "figure", "ours", "baseline", "ratio", "target", "verdict"
    missed = 0
  }
  {
    name = $2; ours = $3; base = $4; unit = $5; target = $6; noise = $7
    ratio = base > 0 ? ours / base : 0
    if (unit == "-") { verdict = "DID NOT RUN"; missed++ }
    else if (target == 0) verdict = sprintf("no target (noise %.3f)", noise)
    else if (ratio <= target) verdict = sprintf("met (noise %.3f)", noise)
    else if (ratio <= target + noise) verdict = sprintf("met within noise (%.3f over, noise %.3f)", ratio - target, noise)
    else { verdict = sprintf("MISSED by %.3f (noise %.3f)", ratio - target, noise); missed++ }
    printf "%-44s %9.4g %-2s %9.4g %-2s %8.3f %7s  %s\n", name, ours, unit, base, unit, ratio,
           target == 0 ? "-" : sprintf("%.2f", target), verdict
  }
  END {
    printf "\n%d figures missed their targets\n", missed
    exit missed > 0 ? 1 : 0
  }'
