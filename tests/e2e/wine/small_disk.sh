#!/usr/bin/env bash
# small_disk.sh DRIVER PROGRAM [FAULT_FUSE]: runs the driver's SmallDisk
# scenarios and the end-to-end table's full-disk row on a full disk of their
# own, a tmpfs of 64 KiB mapped as a drive letter of the Wine prefix
# ($WINEPREFIX/dosdevices), named to them by FILECHAT_SMALL_DISK.
# With FAULT_FUSE (tests/support/fault_fuse, built natively by the linux
# preset) the drive is the fault layer over that tmpfs with fallocate
# refused: a disk that cannot reserve room. Then, where the layer or the
# mount cannot be had, the test skips (77), saying why; without it, a refused
# mount lets the scenarios skip themselves.
# Mounting takes root. Drive, layer and mount go again at the end, however
# the run ends.
set -u
driver=$1 program=$2 tool=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "$tool" ]; then
  if [ ! -x "$tool" ]; then
    echo "SKIP: no fault layer at $tool (the linux preset builds it)"
    exit 77
  fi
  source "$here/../../support/fault_fuse.bash"
fi
disk=$(mktemp -d)
link=
clean_up() {
  [ -n "$link" ] && rm -f "$link"
  [ -n "$tool" ] && fault_fuse_stop
  mountpoint -q "$disk" && umount -l "$disk"
  rmdir "$disk" 2>/dev/null
}
trap clean_up EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
drive=
if mount -t tmpfs -o size=64k,mode=0777 tmpfs "$disk" 2>/dev/null; then
  drive=$disk
elif [ -n "$tool" ]; then
  echo "SKIP: mounting a tmpfs was refused"
  exit 77
else
  echo "small_disk.sh: mounting a tmpfs was refused; the scenarios skip" >&2
fi
if [ -n "$tool" ]; then
  if ! fault_fuse_start "$tool" "$disk" fallocate=refuse; then
    echo "SKIP: the fault layer could not mount (needs /dev/fuse)"
    exit 77
  fi
  trap clean_up EXIT  # in place of fault_fuse_start's own, which it calls
  chmod 0777 "$FAULT_FUSE_MNT"
  drive=$FAULT_FUSE_MNT
fi
if [ -n "$drive" ]; then
  for letter in t u v w x y; do
    if [ ! -e "$WINEPREFIX/dosdevices/$letter:" ] && [ ! -L "$WINEPREFIX/dosdevices/$letter:" ]; then
      link="$WINEPREFIX/dosdevices/$letter:"
      ln -s "$drive" "$link"
      export FILECHAT_SMALL_DISK="${letter^^}:"
      break
    fi
  done
fi
wine "$driver" "$program" --gtest_filter='SmallDisk*:Table/EndToEndTable.Runs/FullDisk*'
