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
)
packages=(
  "${program[@]}"
  make googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  xvfb xauth xdotool x11-utils imagemagick strace openbox inotify-tools
  weston mutter sway
  dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
  icoutils
  samba openssh-server rclone sshfs fuse3  # the shared-folder bench: servers of its own, on ports of its own
  libfuse3-dev e2fsprogs xfsprogs btrfs-progs dosfstools mount  # the storage table: the fault layer, loop-mounted disks
  dpkg-dev file unzip python3 lintian desktop-file-utils appstream man-db libglib2.0-bin debootstrap
  stress-ng  # the flake hunt's load (scripts/test.sh --hunt)
)
if [ "${1:-}" = program ]; then packages=("${program[@]}"); fi

sudo=()
if [ "$(id -u)" != 0 ]; then sudo=(sudo); fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" != 0 ] && ! command -v sudo >/dev/null; then
  echo "setup: this needs root: apt-get install ${missing[*]}" >&2
  exit 1
fi
# Wine's 32-bit half needs the i386 architecture.
if [[ " ${missing[*]} " == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
