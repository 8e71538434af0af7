# Sourced: a throw-away Wine prefix in the win32 build, made on first use, and
# Wine quiet; exports WINEPREFIX and WINEDEBUG.
export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
  # Debian's Wine does not find its own fonts; without them "MS Sans Serif"
  # falls back to a font of another height and the layout scales.
  cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
fi
