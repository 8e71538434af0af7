# The fault layer (fault_fuse.cpp) from a shell script; source this file.
#
#   fault_fuse_start TOOL BACKING [SETTING...]   mounts; sets FAULT_FUSE_MNT
#                                                 and FAULT_FUSE_CONTROL
#   fault_fuse_ctl set KEY=VALUE... | release | status | reset
#   fault_fuse_stop                               releases, unmounts, ends it
#
# fault_fuse_start sets an EXIT trap that calls fault_fuse_stop (a trap of
# the script's own should call it too); a reaper outside the script's process
# tree unmounts the layer if the script is killed outright. The settings are
# the tool's (fault_fuse.cpp's head).

fault_fuse_start() {
  FAULT_FUSE_TOOL=$1 FAULT_FUSE_DIR=$(mktemp -d /tmp/filechat-fuse-XXXXXX)
  local backing; backing=$(realpath "$2"); shift 2
  FAULT_FUSE_MNT=$FAULT_FUSE_DIR/mnt FAULT_FUSE_CONTROL=$FAULT_FUSE_DIR/control
  mkdir "$FAULT_FUSE_MNT"
  # The reaper: its standard input is a pipe this shell holds; when the shell
  # is gone, however, it unmounts (setsid, and its parent gone at once, so it
  # is no longer in the script's tree).
  exec {FAULT_FUSE_REAPER}> >(setsid sh -c "cat >/dev/null; umount -l '$FAULT_FUSE_MNT' 2>/dev/null;
    rmdir '$FAULT_FUSE_MNT' 2>/dev/null; rm -f '$FAULT_FUSE_CONTROL'; rmdir '$FAULT_FUSE_DIR'" <&0 &)
  "$FAULT_FUSE_TOOL" mount "$backing" "$FAULT_FUSE_MNT" --control "$FAULT_FUSE_CONTROL" "$@" &
  FAULT_FUSE_PID=$!
  trap fault_fuse_stop EXIT
  "$FAULT_FUSE_TOOL" wait "$FAULT_FUSE_MNT" 20 || return 1
  local i; for i in $(seq 500); do [ -S "$FAULT_FUSE_CONTROL" ] && return 0; sleep 0.02; done
  return 1
}

fault_fuse_ctl() { "$FAULT_FUSE_TOOL" ctl "$FAULT_FUSE_CONTROL" "$@"; }

fault_fuse_stop() {
  [ -n "${FAULT_FUSE_PID:-}" ] || return 0
  fault_fuse_ctl release >/dev/null 2>&1
  umount -l "$FAULT_FUSE_MNT" 2>/dev/null
  kill "$FAULT_FUSE_PID" 2>/dev/null
  wait "$FAULT_FUSE_PID" 2>/dev/null
  FAULT_FUSE_PID=
  exec {FAULT_FUSE_REAPER}>&-
  # The reaper has run once the folder is gone.
  local i; for i in $(seq 500); do [ -e "$FAULT_FUSE_DIR" ] || return 0; sleep 0.02; done
}
