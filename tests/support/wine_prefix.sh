#!/usr/bin/env bash
# wine_prefix.sh PREFIX: makes the Wine prefix the Windows tests run in, once;
# a prefix already made is left as it is. Run by CTest before the first test
# that needs it (the fixture wine_prefix, tests/CMakeLists.txt).
set -euo pipefail
export WINEPREFIX=$1 WINEDEBUG=-all
[ -f "$WINEPREFIX/system.reg" ] && exit 0
wineboot -i >/dev/null 2>&1 || true
# The registry reaches the files once this prefix's server has ended.
wineserver -w || true
# Debian's Wine does not find its own fonts; without them "MS Sans Serif"
# falls back to a font of another height and the layout scales.
cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
[ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot made no prefix at $WINEPREFIX" >&2; exit 1; }
