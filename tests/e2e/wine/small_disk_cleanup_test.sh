#!/usr/bin/env bash
# small_disk_cleanup_test.sh: small_disk.sh, ended by a signal while its
# scenarios run, still takes its drive letter and its mount away. A stand-in
# for wine, first on the path, notes the drive and the folder, then ends the
# script with SIGTERM.
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix
mkdir -p "$WINEPREFIX/dosdevices" "$work/bin"
cat >"$work/bin/wine" <<'STAND_IN'
#!/usr/bin/env bash
echo "$FILECHAT_SMALL_DISK" >"$WINEPREFIX/../drive"
readlink "$WINEPREFIX/dosdevices/${FILECHAT_SMALL_DISK,,}" >"$WINEPREFIX/../folder"
kill -TERM "$PPID"
STAND_IN
chmod +x "$work/bin/wine"
PATH=$work/bin:$PATH bash "$here/small_disk.sh" driver program 2>/dev/null
status=$?
if [ ! -s "$work/drive" ]; then
  echo "SKIP: small_disk.sh could not mount its disk here"
  exit 77
fi
failed=0
[ "$status" -eq 143 ] || { echo "small_disk.sh ended with $status, not 143"; failed=1; }
if [ -n "$(ls -A "$WINEPREFIX/dosdevices")" ]; then
  echo "the drive letter is left: $(ls "$WINEPREFIX/dosdevices")"
  failed=1
fi
folder=$(cat "$work/folder")
[ -n "$folder" ] || { echo "the stand-in found no folder behind the drive"; exit 1; }
if mountpoint -q "$folder"; then
  echo "the tmpfs is still mounted on $folder"
  umount -l "$folder"
  failed=1
fi
if [ -d "$folder" ]; then
  echo "the folder $folder is left"
  rmdir "$folder"
  failed=1
fi
exit $failed
