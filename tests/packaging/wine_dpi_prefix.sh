#!/usr/bin/env bash
# wine_dpi_prefix.sh BASE NEW DPI: makes the Wine prefix NEW from the prefix
# BASE with the screen at DPI pixels per inch (Wine's LogPixels). The files
# are hard links of BASE's, for speed, except the registry, which Wine
# rewrites and so is copied.
set -euo pipefail
base=$1 new=$2 dpi=$3
[ -f "$base/system.reg" ] || { echo "no Wine prefix at $base" >&2; exit 1; }
rm -rf "$new"
cp -al "$base" "$new"
for reg in system.reg user.reg userdef.reg; do
  rm -f "$new/$reg"
  cp "$base/$reg" "$new/$reg"
done
export WINEPREFIX=$new WINEDEBUG=-all
# Wine takes the user's setting, and the machine's where the user has none.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
  /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null
# The registry reaches the files once this prefix's server has ended.
wineserver -w
grep -qi "\"LogPixels\"=dword:$(printf '%08x' "$dpi")" "$new/user.reg"
