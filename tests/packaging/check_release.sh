#!/usr/bin/env bash
# check_release.sh WHAT [ARGS]: one check of the release package, run by CTest
# (CMakeLists.txt here gives the environment: PACKAGE_DIR, APP_ID, VERSION,
# ICON_SIZES, EXECUTABLES, PYTHON, CHECKS). Prints what it found; exits 1 on
# the first thing that is wrong.
set -euo pipefail
what=$1
shift
fail() { echo "FAIL: $*" >&2; exit 1; }
deb="$PACKAGE_DIR/filechat_${VERSION}_amd64.deb"
zip="$PACKAGE_DIR/filechat-${VERSION}-win32.zip"
root="$PACKAGE_DIR/root"
share="$root/usr/share"

# The files the package must hold, and nothing else.
expected_deb_files() {
  for exe in $EXECUTABLES; do
    echo "usr/bin/$exe"
    echo "usr/share/man/man1/$exe.1.gz"
  done
  echo "usr/share/applications/$APP_ID.desktop"
  echo "usr/share/kio/servicemenus/$APP_ID.desktop"
  echo "usr/share/doc/filechat/changelog.gz"
  echo "usr/share/doc/filechat/copyright"
  for size in $ICON_SIZES; do echo "usr/share/icons/hicolor/${size}x$size/apps/$APP_ID.png"; done
  echo "usr/share/icons/hicolor/scalable/apps/$APP_ID.svg"
  echo "usr/share/metainfo/$APP_ID.metainfo.xml"
}
expected_zip_files() {
  for exe in $EXECUTABLES; do echo "filechat-$VERSION-win32/$exe.exe"; done
  echo "filechat-$VERSION-win32/LICENSE.txt"
  echo "filechat-$VERSION-win32/README.txt"
}
same_lists() {  # what, expected, actual
  if ! diff -u <(sort <<<"$2") <(sort <<<"$3"); then fail "$1 differs from the list above (- expected, + found)"; fi
  echo "$1:"
  sed 's/^/  /' <<<"$3"
}

case $what in
  package)  # cmake cpack build-dir: builds the package of this build and unpacks it
    cmake=$1 cpack=$2 build=$3
    rm -rf "$PACKAGE_DIR"
    "$cpack" --config "$build/CPackConfig.cmake" -B "$PACKAGE_DIR"
    if [ -f "$deb" ]; then dpkg-deb -x "$deb" "$root"; fi
    [ -f "$deb" ] || [ -f "$zip" ] || fail "no package in $PACKAGE_DIR"
    ;;

  deb_lintian)
    # Errors fail the check; warnings and notes are shown.
    out=$(lintian --display-info --pedantic "$deb" 2>&1 | grep -v 'running with root privileges' || true)
    echo "${out:-lintian: nothing to report}"
    if grep -q '^E:' <<<"$out"; then fail "lintian reports errors"; fi
    ;;

  deb_contents)
    files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||')
    same_lists "files of $(basename "$deb")" "$(expected_deb_files)" "$files"
    dpkg-deb -f "$deb" Package Version Architecture Depends
    dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "no dependency on Qt found by shlibdeps"
    dpkg-deb -f "$deb" Depends | grep -qE '(^|, )qt6-wayland(,|$| )' || fail "no dependency on Qt's Wayland platform"
    # The attention on Wayland is built in where the build machine has it.
    dpkg-deb -f "$deb" Depends | grep -q 'libwayland-client0' || fail "no dependency on libwayland-client found by shlibdeps"
    for exe in $EXECUTABLES; do
      file "$root/usr/bin/$exe" | grep -q ', stripped' || fail "$exe is not stripped"
    done
    if [ -x "$root/usr/bin/filechat-cli" ]; then
      told=$("$root/usr/bin/filechat-cli" --version)
      echo "filechat-cli --version: $told"
      [ "$told" = "filechat-cli $VERSION" ] || fail "filechat-cli tells another version"
    fi
    ;;

  desktop_entry)
    entry="$share/applications/$APP_ID.desktop"
    desktop-file-validate "$entry" || fail "desktop-file-validate"
    echo "desktop-file-validate: no complaints"
    grep -qx "Icon=$APP_ID" "$entry" || fail "the entry's icon is not the theme's $APP_ID"
    # An application entry that declares a type becomes a candidate for its
    # default program; one for folders would take over opening folders.
    if grep -q '^MimeType=' "$entry"; then fail "the menu entry declares types: $(grep '^MimeType=' "$entry")"; fi
    echo "the menu entry declares no type of file"
    ;;

  open_folder)
    # The commands of the menu entry and of the folder action as a desktop
    # launches them, with a folder whose name a shell would take apart.
    "$PYTHON" "$CHECKS/desktop_exec.py" "$share/applications/$APP_ID.desktop" \
      "$share/kio/servicemenus/$APP_ID.desktop"
    ;;

  metainfo)
    appstreamcli validate --no-net --explain "$share/metainfo/$APP_ID.metainfo.xml" || fail "appstreamcli validate"
    grep -q "<release version=\"$VERSION\"" "$share/metainfo/$APP_ID.metainfo.xml" || fail "no release $VERSION"
    grep -q '<screenshot' "$share/metainfo/$APP_ID.metainfo.xml" || fail "no screenshot"
    ;;

  man_pages)
    for exe in $EXECUTABLES; do
      page="$share/man/man1/$exe.1.gz"
      [ -f "$page" ] || fail "no man page $exe(1)"
      warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
      [ -z "$warnings" ] || fail "man --warnings on $exe(1): $warnings"
      for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS'; do
        zcat "$page" | grep -q "^\.SH \"\?$section" || fail "$exe(1) has no $section"
      done
      echo "$exe(1): no warnings"
    done
    ;;

  icons)
    for size in $ICON_SIZES; do
      png="$share/icons/hicolor/${size}x$size/apps/$APP_ID.png"
      [ "$(identify -format '%m %wx%h' "$png")" = "PNG ${size}x$size" ] || fail "$png is not a ${size}x$size PNG"
      echo "${size}x$size: $(identify -format '%m %wx%h, %[channels]' "$png")"
    done
    grep -q '<svg' "$share/icons/hicolor/scalable/apps/$APP_ID.svg" || fail "no scalable icon"
    ;;

  zip_contents)
    files=$(unzip -Z1 "$zip" | grep -v '/$')
    same_lists "files of $(basename "$zip")" "$(expected_zip_files)" "$files"
    for text in README.txt LICENSE.txt; do
      unzip -p "$zip" "filechat-$VERSION-win32/$text" > "$PACKAGE_DIR/$text"
      lines=$(wc -l < "$PACKAGE_DIR/$text")
      crlf=$(grep -c $'\r$' "$PACKAGE_DIR/$text" || true)
      [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || fail "$text: $crlf of $lines lines end in CR LF"
      echo "$text: $lines lines, each ended by CR LF"
    done
    ;;

  exe_resources)
    unzip -o -q "$zip" -d "$PACKAGE_DIR"
    for exe in $EXECUTABLES; do
      path="$PACKAGE_DIR/filechat-$VERSION-win32/$exe.exe"
      version=$("$PYTHON" "$CHECKS/pe_resources.py" "$path" version) || fail "$exe.exe: no version resource"
      echo "$exe.exe version resource:"
      sed 's/^/  /' <<<"$version"
      for line in "FILEVERSION=$VERSION.0" "PRODUCTVERSION=$VERSION.0" "FileVersion=$VERSION" \
                  "ProductVersion=$VERSION" "ProductName=filechat" "OriginalFilename=$exe.exe" \
                  "LegalCopyright=Copyright (c) 2026 the filechat developers"; do
        grep -qxF "$line" <<<"$version" || fail "$exe.exe: no $line"
      done
      grep -q '^FileDescription=.' <<<"$version" || fail "$exe.exe: no FileDescription"
      manifest=$("$PYTHON" "$CHECKS/pe_resources.py" "$path" manifest) || fail "$exe.exe: no manifest"
      "$PYTHON" -c 'import sys, xml.dom.minidom; xml.dom.minidom.parseString(sys.stdin.buffer.read())' \
        <<<"$manifest" || fail "$exe.exe: the manifest is not XML"
      grep -q 'requestedExecutionLevel level="asInvoker"' <<<"$manifest" || fail "$exe.exe: not asInvoker"
      for os in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
                4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
                8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
        grep -q "supportedOS Id=\"{$os}\"" <<<"$manifest" || fail "$exe.exe: supportedOS $os missing"
      done
      icons=$("$PYTHON" "$CHECKS/pe_resources.py" "$path" icons) || fail "$exe.exe: no icon"
      [ "$(tr '\n' ' ' <<<"$icons")" = "16x16 24x24 32x32 48x48 64x64 256x256 " ] || fail "$exe.exe icon sizes: $icons"
      echo "$exe.exe: manifest asInvoker, Vista to 11; icon $(tr '\n' ' ' <<<"$icons")"
    done
    cli="$PACKAGE_DIR/filechat-$VERSION-win32/filechat-cli.exe"
    if [ -f "$cli" ]; then
      told=$(wine "$cli" --version | tr -d '\r')
      echo "filechat-cli.exe --version: $told"
      [ "$told" = "filechat-cli $VERSION" ] || fail "filechat-cli.exe tells another version"
    fi
    manifest=$("$PYTHON" "$CHECKS/pe_resources.py" "$PACKAGE_DIR/filechat-$VERSION-win32/filechat.exe" manifest)
    grep -q '<dpiAware[^>]*>true</dpiAware>' <<<"$manifest" || fail "filechat.exe: not aware of the screen's resolution"
    grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifest" ||
      fail "filechat.exe: no common controls 6"
    ;;

  exe_size)  # limit in bytes
    # Read from the zip, not unpacked: exe_resources unpacks into the same
    # folder, and the two may run at once.
    size=$(unzip -p "$zip" "filechat-$VERSION-win32/filechat.exe" | wc -c)
    echo "filechat.exe: $size bytes (at most $1)"
    [ "$size" -le "$1" ] || fail "filechat.exe is larger than $1 bytes"
    ;;

  *) fail "no check $what" ;;
esac
