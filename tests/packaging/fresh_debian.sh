#!/usr/bin/env bash
# fresh_debian.sh DEB CACHE: the .deb as a new user gets it, installed into a
# fresh minimal Debian 12 with a file manager (pcmanfm) and xdg-utils, made
# by debootstrap from the mirror this machine's apt uses and kept in CACHE
# for the next run. Checks that installing and removing the package leave
# the program that opens folders as it was (xdg-mime's default for
# inode/directory, and what xdg-open starts for a folder), and the launcher's
# conventions as installed: --help, --version, an unknown option, a folder.
#
# Skipped (exit code 77) when not root (chroot needs it), without
# debootstrap, or when the mirror cannot be reached.
set -euo pipefail
deb=$(realpath "$1")
cache=$2
root="$cache/root"
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || skip "needs root for chroot"
command -v debootstrap >/dev/null || skip "no debootstrap (Debian: debootstrap)"

# The Debian mirror of apt's own sources (one-line or deb822 form).
mirror=$(
  { grep -hE '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      grep -v -- '-security' | awk '{ for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; exit } }'
    grep -hE '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v -- '-security' | awk '{ print $2 }'
  } | head -n 1)
[ -n "$mirror" ] || skip "no Debian mirror in apt's sources"

mounted=""
cleanup() { if [ -n "$mounted" ]; then umount "$root/proc" 2>/dev/null || true; fi; }
trap cleanup EXIT
in_root() {  # a command in the fresh system, with a plain user's environment and no display
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 PATH=/opt/stand-in:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

# The fresh system: debootstrap's minimal one, then what a desktop user has
# besides: a file manager and the freedesktop tools. Made once per cache.
if [ ! -f "$root/.prepared" ]; then
  if [ ! -f "$root/.debootstrapped" ]; then
    rm -rf "$root"
    mkdir -p "$cache"
    echo "debootstrap bookworm from $mirror into $root"
    debootstrap --variant=minbase bookworm "$root" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
      skip "debootstrap could not make the system from $mirror (see $cache/debootstrap.log)"
    touch "$root/.debootstrapped"
  fi
  mount -t proc proc "$root/proc" && mounted=1
  echo "deb $mirror bookworm main" > "$root/etc/apt/sources.list"
  in_root apt-get update -q >"$cache/apt.log" 2>&1 || skip "apt-get update in the fresh system failed (see $cache/apt.log)"
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    pcmanfm xdg-utils file desktop-file-utils shared-mime-info >>"$cache/apt.log" 2>&1 ||
    skip "installing the file manager into the fresh system failed (see $cache/apt.log)"
  touch "$root/.prepared"
fi
[ -n "$mounted" ] || { mount -t proc proc "$root/proc" && mounted=1; }
# A run that stopped half-way may have left the package behind.
in_root dpkg --purge filechat >/dev/null 2>&1 || true

# What xdg-open starts for a folder: the file manager's command, recorded by
# a stand-in of the same name first on PATH (no display here to start it).
mkdir -p "$root/opt/stand-in" "$root/tmp/opened folder"
printf '#!/bin/sh\necho "pcmanfm $*" > /tmp/started\n' > "$root/opt/stand-in/pcmanfm"
chmod +x "$root/opt/stand-in/pcmanfm"
folder_default() { in_root xdg-mime query default inode/directory; }
opened_with() {
  rm -f "$root/tmp/started"
  # A display's name, for xdg-open to pick a desktop program; nothing
  # connects to it.
  in_root DISPLAY=:0 xdg-open "/tmp/opened folder" >/dev/null 2>&1 || true
  cat "$root/tmp/started" 2>/dev/null || echo "nothing (xdg-open failed)"
}

before=$(folder_default)
before_open=$(opened_with)
[ -n "$before" ] || fail "no default for folders in the fresh system, so there is nothing to keep"

cp "$deb" "$root/tmp/filechat.deb"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/filechat.deb >"$cache/install.log" 2>&1 ||
  fail "apt-get install of the package failed: $(tail -n 5 "$cache/install.log")"
installed=$(folder_default)
installed_open=$(opened_with)
cache_lists=$(grep -l "io.github.filechat" "$root/usr/share/applications/mimeinfo.cache" 2>/dev/null || true)

# The launcher as installed. Nothing of this may touch a file in the
# working directory, and none may try for a window (there is no display:
# a try would end with exit code 1).
mkdir -p "$root/tmp/here" "$root/tmp/chat"
launcher_report=()
check_launcher() {  # expected-code output-pattern args...
  local code=$1 pattern=$2 out status
  shift 2
  status=0
  out=$(chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/bin:/bin sh -c 'cd /tmp/here && exec filechat "$@"' sh "$@" 2>&1) || status=$?
  [ "$status" = "$code" ] || fail "filechat $*: exit code $status, not $code: $out"
  grep -qE "$pattern" <<<"$out" || fail "filechat $*: printed '$out', not /$pattern/"
  [ -z "$(ls -A "$root/tmp/here")" ] || fail "filechat $* left files in the working directory: $(ls -A "$root/tmp/here")"
  launcher_report+=("filechat $*: exit $status, $(head -n 1 <<<"$out")")
}
check_launcher 0 '^Usage: filechat \[FOLDER\]' --help
check_launcher 0 '^filechat [0-9]+\.[0-9]+\.[0-9]+$' --version
check_launcher 2 "unknown option '--open'" --open
check_launcher 2 'one folder at most' /tmp/chat /tmp
check_launcher 1 "cannot enter the folder '/tmp/missing'" /tmp/missing

# A folder: the chat is there. The first show writes the box's line (the
# file's first line) back as the file's only line; Qt's offscreen platform
# stands in for a display.
printf 'first\r\nsecond\r\n' > "$root/tmp/chat/bufer"
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen \
  sh -c 'cd /tmp/here && exec filechat /tmp/chat' >"$cache/folder.log" 2>&1 &
program=$!
chatted=""
for _ in $(seq 100); do
  if [ "$(od -An -c "$root/tmp/chat/bufer" | tr -s ' ')" = " f i r s t \r \n" ]; then chatted=1; break; fi
  sleep 0.1
done
kill "$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
[ -n "$chatted" ] || fail "filechat /tmp/chat did not chat in /tmp/chat: bufer holds $(od -An -c "$root/tmp/chat/bufer"); $(cat "$cache/folder.log")"
[ -z "$(ls -A "$root/tmp/here")" ] || fail "filechat /tmp/chat left files in the working directory"
launcher_report+=("filechat /tmp/chat (started in /tmp/here): chats in /tmp/chat, nothing in /tmp/here")

in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q filechat >"$cache/remove.log" 2>&1 ||
  fail "apt-get remove failed: $(tail -n 5 "$cache/remove.log")"
removed=$(folder_default)
removed_open=$(opened_with)

echo "Debian 12 (debootstrap from $mirror) with pcmanfm and xdg-utils:"
printf '  %-18s %-36s %s\n' "" "xdg-mime default inode/directory" "xdg-open on a folder starts"
printf '  %-18s %-36s %s\n' "before install" "$before" "$before_open"
printf '  %-18s %-36s %s\n' "installed" "$installed" "$installed_open"
printf '  %-18s %-36s %s\n' "removed" "$removed" "$removed_open"
echo "mimeinfo.cache names filechat's entry: ${cache_lists:-no}"
printf '  %s\n' "${launcher_report[@]}"

[ "$installed" = "$before" ] || fail "installing changed the folder default from $before to $installed"
[ "$removed" = "$before" ] || fail "removing changed the folder default from $before to $removed"
[ "$installed_open" = "$before_open" ] || fail "installed, xdg-open on a folder starts '$installed_open', not '$before_open'"
[ "$removed_open" = "$before_open" ] || fail "removed, xdg-open on a folder starts '$removed_open', not '$before_open'"
[ -z "$cache_lists" ] || fail "the desktop's type cache offers filechat for a type"
echo "the folder default and xdg-open are as they were"
