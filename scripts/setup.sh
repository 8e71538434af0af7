#!/usr/bin/env bash
# Installs, on a Debian 12 machine, the packages that are missing; quiet when
# nothing is missing, so that it needs no root then.
#   setup.sh           everything the builds, the tests and the packages need
#   setup.sh program   only what building and running the Linux program needs
set -euo pipefail

program=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-wayland fonts-dejavu-core
  librsvg2-bin
  # attention on Wayland: libwayland-client, wayland-scanner, the activation
  # protocol, and Qt's platform headers for the window's Wayland surface
  libwayland-dev libwayland-bin wayland-protocols qt6-base-private-dev
)
# Installed without what they recommend: KWin's packages recommend a whole
# Plasma desktop, which the tests never start.
bare=(kwin-wayland)
packages=(
  "${program[@]}"
  make googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  xvfb xauth xdotool x11-utils imagemagick strace openbox inotify-tools
  weston mutter sway
  dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
  xdg-desktop-portal xdg-desktop-portal-gtk  # the folder dialog on the compositors: the desktop portal, GTK's back end
  icoutils
  samba openssh-server rclone sshfs fuse3  # the shared-folder bench: servers of its own, on ports of its own
  libfuse3-dev e2fsprogs xfsprogs btrfs-progs dosfstools mount  # the storage table: the fault layer, loop-mounted disks
  exfatprogs exfat-fuse fusefat  # the storage table's FAT sticks, through FUSE where the kernel has no vfat or exfat
  dpkg-dev file unzip python3 lintian desktop-file-utils appstream man-db libglib2.0-bin debootstrap
  stress-ng  # the flake hunt's load (scripts/test.sh --hunt)
)
if [ "${1:-}" = program ]; then packages=("${program[@]}") bare=(); fi

sudo=()
if [ "$(id -u)" != 0 ]; then sudo=(sudo); fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=() missing_bare=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
for package in "${bare[@]}"; do
  installed "$package" || missing_bare+=("$package")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_bare[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]} ${missing_bare[*]}"
if [ "$(id -u)" != 0 ] && ! command -v sudo >/dev/null; then
  echo "setup: this needs root: apt-get install ${missing[*]} ${missing_bare[*]}" >&2
  exit 1
fi
# Wine's 32-bit half needs the i386 architecture.
if [[ " ${missing[*]} " == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get update -q
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
fi
if [ ${#missing_bare[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing_bare[@]}"
fi
