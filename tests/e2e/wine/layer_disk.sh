#!/usr/bin/env bash
# layer_disk.sh DRIVER PROGRAM FAULT_FUSE: the SmallDisk scenarios and the
# end-to-end table's full-disk row again, on a drive that cannot reserve
# room: a tmpfs of 64 KiB under the fault layer (tests/support/fault_fuse,
# built natively, by the linux preset) with fallocate refused, the layer's
# mount mapped as a drive letter of the Wine prefix, named to them by
# FILECHAT_SMALL_DISK. Where the layer or the mount cannot be had, the test
# skips (77), saying why. Drive, layer and mount go again at the end,
# however the run ends.
set -u
driver=$1 program=$2 tool=$3
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -x "$tool" ]; then
  echo "SKIP: no fault layer at $tool (the linux preset builds it)"
  exit 77
fi
source "$here/../../support/fault_fuse.bash"
disk=$(mktemp -d)
link=
clean_up() {
  [ -n "$link" ] && rm -f "$link"
  fault_fuse_stop
  mountpoint -q "$disk" && umount -l "$disk"
  rmdir "$disk" 2>/dev/null
}
trap clean_up EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
if ! mount -t tmpfs -o size=64k,mode=0777 tmpfs "$disk" 2>/dev/null; then
  echo "SKIP: mounting a tmpfs was refused"
  exit 77
fi
if ! fault_fuse_start "$tool" "$disk" fallocate=refuse; then
  echo "SKIP: the fault layer could not mount (needs /dev/fuse)"
  exit 77
fi
trap clean_up EXIT  # in place of fault_fuse_start's own, which it calls
chmod 0777 "$FAULT_FUSE_MNT"
for letter in t u v w x y; do
  if [ ! -e "$WINEPREFIX/dosdevices/$letter:" ] && [ ! -L "$WINEPREFIX/dosdevices/$letter:" ]; then
    link="$WINEPREFIX/dosdevices/$letter:"
    ln -s "$FAULT_FUSE_MNT" "$link"
    export FILECHAT_SMALL_DISK="${letter^^}:"
    break
  fi
done
wine "$driver" "$program" --gtest_filter='SmallDisk*:Table/EndToEndTable.Runs/FullDisk*'
