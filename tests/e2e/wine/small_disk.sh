#!/usr/bin/env bash
# small_disk.sh DRIVER PROGRAM: runs the driver's SmallDisk scenarios and the
# end-to-end table's full-disk row on a full disk of their own, a tmpfs of
# 64 KiB mapped as a drive letter of the Wine prefix ($WINEPREFIX/dosdevices), named to them by FILECHAT_SMALL_DISK.
# Mounting takes root; where it is refused the scenarios skip, saying so.
# The drive and the mount go again at the end.
set -u
driver=$1 program=$2
disk=$(mktemp -d)
link=
if mount -t tmpfs -o size=64k,mode=0777 tmpfs "$disk" 2>/dev/null; then
  for letter in t u v w x y; do
    if [ ! -e "$WINEPREFIX/dosdevices/$letter:" ] && [ ! -L "$WINEPREFIX/dosdevices/$letter:" ]; then
      link="$WINEPREFIX/dosdevices/$letter:"
      ln -s "$disk" "$link"
      export FILECHAT_SMALL_DISK="${letter^^}:"
      break
    fi
  done
else
  echo "small_disk.sh: mounting a tmpfs was refused; the scenarios skip" >&2
fi
wine "$driver" "$program" --gtest_filter='SmallDisk*:Table/EndToEndTable.Runs/FullDisk*'
status=$?
[ -n "$link" ] && rm -f "$link"
mountpoint -q "$disk" && umount -l "$disk"
rmdir "$disk"
exit $status
