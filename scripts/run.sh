#!/usr/bin/env bash
# Builds the Linux program and starts it in the current directory: the
# exchange file "bufer" is the one in the directory this is started from.
#
# Needs no root: it installs only what building and running the program
# needs (Qt and the compiler, never Wine, MinGW or the test libraries), and
# only when it is missing. It builds outside the checkout, under the user's
# cache folder, so the checkout may be one the user cannot write to.
set -euo pipefail
here=$(pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "filechat needs a display: run this from a desktop session, or under xvfb-run," >&2
  echo "or with ssh -X from a machine that has one." >&2
  exit 1
fi
"$top/scripts/setup.sh" program
# One build folder per checkout; the release preset, with its build folder
# moved out of the checkout.
build="${XDG_CACHE_HOME:-$HOME/.cache}/filechat/build-$(printf '%s' "$top" | md5sum | cut -c1-12)"
if [ ! -f "$build/build.ninja" ]; then
  (cd "$top" && cmake --preset release -B "$build" >/dev/null)
fi
cmake --build "$build" --target filechat
cd "$here"
exec "$build/filechat"
