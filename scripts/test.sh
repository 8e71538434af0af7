#!/usr/bin/env bash
# Sets up, builds and runs every test: native, native under AddressSanitizer
# and UndefinedBehaviorSanitizer, and Windows under Wine.
#
#   test.sh               every test once
#   test.sh --repeat N    every test up to N times, until it fails
#                         (ctest --repeat until-fail:N)
#   test.sh --hunt [N]    the flake hunt: only the tests that run in real time
#                         against real desktops, servers and Wine (labels e2e,
#                         wayland, shares, qt, wine), each up to N times
#                         (default 3), while stress-ng keeps every core busy
#
# It ends with one line, N passed, N failed, N skipped, counted from the
# reports CTest writes (build/ctest-<preset>.xml), after the names of the
# tests that failed or could not run here.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '5,11s/^# \{0,1\}//p' "$0"; }
repeat=1 hunt=0
while [ $# -gt 0 ]; do
  case $1 in
    --repeat)
      [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || { usage >&2; exit 2; }
      repeat=$2; shift 2 ;;
    --hunt)
      hunt=1 repeat=3
      if [[ ${2:-} =~ ^[1-9][0-9]*$ ]]; then repeat=$2; shift; fi
      shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done

presets=(linux asan win32)
declare -A labels=()
if [ "$hunt" = 1 ]; then
  presets=(linux win32)  # the sanitizer build has no desktop and no Wine
  labels=([linux]='^(e2e|wayland|shares|qt)$' [win32]='^(e2e|wine)$')
fi

scripts/setup.sh
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

# The desktop tests need a display; the Windows ones make their Wine prefix
# themselves (the CTest fixture wine_prefix).
source scripts/xvfb.sh

# The hunt's load: every core busy, for at most the hunt's own bound, ended
# with this script however it ends (the trap replaces xvfb.sh's, so it ends
# the X server too).
load_pid=
finish() {
  if [ -n "$load_pid" ]; then kill -- "-$load_pid" 2>/dev/null || kill "$load_pid" 2>/dev/null || true; fi
  if [ -n "${xvfb_pid:-}" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap finish EXIT
trap 'exit 130' INT TERM HUP
if [ "$hunt" = 1 ]; then
  set -m
  stress-ng --cpu 0 --cpu-load 80 --timeout "$((repeat * 20))m" --quiet &
  load_pid=$!
  set +m
  echo "hunt: every test up to $repeat times, under stress-ng (pid $load_pid) on $(nproc) cores"
fi

status=0 runs=()
for preset in "${presets[@]}"; do
  report="$PWD/build/ctest-$preset.xml" listing="$PWD/build/ctest-$preset.json"
  rm -f "$report" "$listing"
  select=()
  if [ -n "${labels[$preset]:-}" ]; then select=(-L "${labels[$preset]}"); fi
  # What should run, listed first: a CTest that stops early leaves tests
  # without a result, and those count as failed.
  ctest --preset "$preset" "${select[@]}" --show-only=json-v1 >"$listing" || status=1
  ctest --preset "$preset" "${select[@]}" --repeat "until-fail:$repeat" --output-junit "$report" \
    2>&1 | tee "build/ctest-$preset.log" || status=1
  runs+=("$preset:$listing:$report")
done
python3 scripts/ctest_report.py "${runs[@]}" || status=1
exit "$status"
