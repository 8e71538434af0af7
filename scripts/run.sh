#!/usr/bin/env bash
# Sets up, builds and starts the Linux program in the current directory: the
# exchange file "bufer" is the one in the directory this is started from.
set -euo pipefail
here=$(pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
(cd "$top" && cmake --preset linux >/dev/null)
cmake --build "$top/build/linux" --target filechat
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "filechat needs a display: run this from a desktop session, or under xvfb-run," >&2
  echo "or with ssh -X from a machine that has one." >&2
  exit 1
fi
cd "$here"
exec "$top/build/linux/filechat"
