#!/usr/bin/env bash
# A shared chat folder on the loopback, as two machines see it: a file server
# of our own (Samba's smbd or OpenSSH's sshd, each with a private config, keys
# and a port of its own) and two client mounts of its share, one for each
# "machine". Everything lives in one state folder and is stopped from there.
#
#   shares.sh check ENGINE          exit 0 when this machine can run the engine,
#                                   else 77 with the reason on stderr
#   shares.sh up ENGINE DIR         starts the server and mounts DIR/a and DIR/b;
#                                   the server's own folder is DIR/export
#   shares.sh stop-server DIR       stops the server (its sessions too), as a
#                                   server that goes away does
#   shares.sh start-server DIR      starts it again on the same port and config
#   shares.sh remount DIR           unmounts both and mounts them again, as a
#                                   person does after a client ended
#   shares.sh down DIR              unmounts both and stops the server
#   shares.sh partition DIR         the link between the clients and the server
#                                   stops passing anything on (a delayed link only)
#   shares.sh heal DIR              the link passes everything on again
#   shares.sh options ENGINE        the names of the engine's mount option sets,
#                                   the one used by default first
#
# Two variables shape `up` (and what `remount` mounts again):
#   SHARES_DELAY_MS=D   the clients reach the server through a link that holds
#                       every chunk D ms each way (tests/shares/delay_relay.py,
#                       on 127.0.0.2, a port the kernel picks); 0 or unset: the
#                       clients connect to the server directly
#   SHARES_OPTIONS=SET  one of the engine's mount option sets (see mount_one)
#   SHARES_MOUNTS="a b c"  the machines mounted (default a and b), DIR/NAME each
#
# ENGINE is one of
#   rclone-smb    smbd, mounted twice by rclone's SMB back end (FUSE)
#   rclone-sftp   sshd, mounted twice by rclone's SFTP back end (FUSE)
#   sshfs         sshd, mounted twice by sshfs (FUSE)
#
# The mount options bound a hang: a server that does not answer fails a file
# step within seconds instead of the clients' default minutes (see
# docs/protocol.md); the caches are off, or kept short, so that one machine
# sees the other's line within about a second and whole.
set -euo pipefail

die() { echo "shares: $*" >&2; exit 1; }
skip() { echo "shares: skipped: $*" >&2; exit 77; }

engines="rclone-smb rclone-sftp sshfs"

# A TCP port on the loopback, from $1 up, that nobody listens on and no other
# state folder has claimed; claimed for the state folder $2 (under a lock, so
# that benches running side by side never pick the same one, nor one whose
# server is stopped for a while). A claim goes with its state folder.
claim_port() {
  python3 - "$1" "$2" "${TMPDIR:-/tmp}/filechat-shares.ports" <<'EOF'
import fcntl, os, socket, sys
start, folder, claims_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
with open(claims_path + ".lock", "a") as lock:
    fcntl.flock(lock, fcntl.LOCK_EX)
    claims = []
    if os.path.exists(claims_path):
        with open(claims_path) as f:
            claims = [line.split(" ", 1) for line in f.read().splitlines() if " " in line]
    claims = [(port, owner) for port, owner in claims if os.path.exists(os.path.join(owner, "engine"))]
    taken = {int(port) for port, _ in claims}
    for port in range(start, 65000):
        if port in taken:
            continue
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
        finally:
            s.close()
        claims.append((str(port), folder))
        with open(claims_path, "w") as f:
            f.write("".join(f"{p} {o}\n" for p, o in claims))
        print(port)
        break
EOF
}

# Waits until something listens on the port (up to 10 s).
wait_listening() {
  for _ in $(seq 100); do
    if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', int(sys.argv[1])), 1).close()" "$1" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Waits until the folder is a mount point of a FUSE file system (up to 20 s).
wait_mounted() {
  for _ in $(seq 200); do
    if grep -q " $1 fuse" /proc/self/mounts; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# The process and all processes it started, by id, children first.
descendants() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do descendants "$child"; done
  echo "$1"
}

# Ends the process of the pid file and everything it started; waits for them.
stop_pidfile() {
  local file=$1 pid pids
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  rm -f "$file"
  [ -n "$pid" ] && [ -d /proc/"$pid" ] || return 0
  pids=$(descendants "$pid")
  kill $pids 2>/dev/null || true
  for _ in $(seq 50); do
    local alive=
    for p in $pids; do
      if [ -d /proc/"$p" ] && ! grep -q '^State:.*Z' /proc/"$p"/status 2>/dev/null; then alive=1; fi
    done
    [ -z "$alive" ] && return 0
    sleep 0.1
  done
  kill -KILL $pids 2>/dev/null || true
}

check() {
  local engine=$1
  case " $engines " in *" $engine "*) ;; *) die "unknown engine \"$engine\" (one of: $engines)" ;; esac
  [ -c /dev/fuse ] || skip "no /dev/fuse on this machine"
  [ -r /dev/fuse ] && [ -w /dev/fuse ] || skip "/dev/fuse may not be opened by this user"
  command -v fusermount3 >/dev/null || skip "fusermount3 is missing (fuse3)"
  case $engine in
    rclone-*) command -v rclone >/dev/null || skip "rclone is missing" ;;
    sshfs) command -v sshfs >/dev/null || skip "sshfs is missing" ;;
  esac
  case $engine in
    rclone-smb)
      command -v smbd >/dev/null && command -v smbpasswd >/dev/null || skip "smbd is missing (samba)"
      [ "$(id -u)" = 0 ] || skip "smbd needs root"
      ;;
    *)
      [ -x /usr/sbin/sshd ] || skip "sshd is missing (openssh-server)"
      command -v ssh-keygen >/dev/null || skip "ssh-keygen is missing"
      ;;
  esac
}

# Starts the server of the state folder DIR (its pid in DIR/server.pid) and
# waits until it listens on its port. Each runs in a session of its own: on
# its way out smbd signals its whole process group, which must not be ours.
start_server_process() {
  local dir=$1 log
  case $(cat "$dir/engine") in
    rclone-smb)
      log=$dir/smb/smbd.out
      setsid "$(command -v smbd)" --foreground --no-process-group -s "$dir/smb/smb.conf" --debug-stdout \
        >>"$log" 2>&1 </dev/null &
      ;;
    *)
      log=$dir/ssh/sshd.out
      setsid /usr/sbin/sshd -D -e -f "$dir/ssh/sshd_config" >>"$log" 2>&1 </dev/null &
      ;;
  esac
  echo $! >"$dir/server.pid"
  wait_listening "$(cat "$dir/port")" || die "the server did not listen (see $log)"
}

setup_smbd() {
  local dir=$1 s=$1/smb port
  port=$(claim_port 14450 "$dir")
  echo "$port" >"$dir/port"
  mkdir -p "$s"/{private,lock,state,cache,pid,ncalrpc,log}
  cat >"$s/smb.conf" <<EOF
[global]
  server role = standalone server
  smb ports = $port
  interfaces = 127.0.0.1
  bind interfaces only = yes
  disable netbios = yes
  server min protocol = SMB2
  private dir = $s/private
  lock directory = $s/lock
  state directory = $s/state
  cache directory = $s/cache
  pid directory = $s/pid
  ncalrpc dir = $s/ncalrpc
  log file = $s/log/smbd.log
  passdb backend = tdbsam:$s/private/passdb.tdb
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
[chat]
  path = $dir/export
  read only = no
EOF
  # The share's user is the one running the tests, with a throw-away password.
  printf 'chat\nchat\n' | smbpasswd -c "$s/smb.conf" -s -a "$(id -un)" >/dev/null
  start_server_process "$dir"
}

setup_sshd() {
  local dir=$1 s=$1/ssh port
  port=$(claim_port 14460 "$dir")
  echo "$port" >"$dir/port"
  mkdir -p "$s"
  chmod 700 "$s"
  ssh-keygen -q -t ed25519 -N '' -f "$s/host_key"
  ssh-keygen -q -t ed25519 -N '' -f "$s/user_key"
  cp "$s/user_key.pub" "$s/authorized_keys"
  cat >"$s/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $s/host_key
PidFile none
AuthorizedKeysFile $s/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
AllowUsers $(id -un)
Subsystem sftp internal-sftp
EOF
  # sshd insists on its privilege separation folder.
  if [ "$(id -u)" = 0 ]; then mkdir -p /run/sshd; fi
  start_server_process "$dir"
}

# The mount option sets of an engine, the default first. Each was measured
# (the tables in docs/protocol.md); the default is the one the project gives.
option_sets() {
  case $1 in
    sshfs) echo "direct direct-kept nocache cached" ;;
    rclone-*) echo "plain chunkless minimal writes" ;;
    *) die "unknown engine \"$1\"" ;;
  esac
}

# Starts the delayed link of the state folder DIR in front of its server, if
# it has a delay; its pid in DIR/relay.pid, its port in DIR/relay.port.
start_relay() {
  local dir=$1 delay
  delay=$(cat "$dir/delay")
  [ "$delay" != 0 ] || return 0
  rm -f "$dir/relay.port"
  setsid python3 "$(dirname "$0")/../tests/shares/delay_relay.py" --to "$(cat "$dir/port")" \
    --delay-ms "$delay" --port-file "$dir/relay.port" >"$dir/relay.out" 2>&1 </dev/null &
  echo $! >"$dir/relay.pid"
  for _ in $(seq 100); do
    [ -s "$dir/relay.port" ] && return 0
    sleep 0.1
  done
  die "the delayed link did not start (see $dir/relay.out)"
}

signal_relay() {
  local dir
  dir=$(cd "$2" && pwd)
  [ -s "$dir/relay.pid" ] || die "$dir has no delayed link (SHARES_DELAY_MS at its up)"
  kill -"$1" "$(cat "$dir/relay.pid")"
}

# Where the clients reach the server: through the delayed link, or directly.
server_address() {
  local dir=$1
  if [ -s "$dir/relay.port" ]; then echo "127.0.0.2 $(cat "$dir/relay.port")"; else echo "127.0.0.1 $(cat "$dir/port")"; fi
}

# Mounts the share on DIR/NAME in the background; its pid in DIR/NAME.pid.
mount_one() {
  local engine=$1 dir=$2 name=$3 host port options
  read -r host port <<<"$(server_address "$dir")"
  options=$(cat "$dir/options")
  mkdir -p "$dir/$name"
  case $engine in
    rclone-smb | rclone-sftp)
      local remote extra=()
      if [ "$engine" = rclone-smb ]; then
        remote=":smb,host=$host,port=$port,user=$(id -un),pass=$(rclone obscure chat):chat"
      else
        remote=":sftp,host=$host,port=$port,user=$(id -un),key_file=$dir/ssh/user_key,known_hosts_file=$dir/ssh/known_hosts,disable_hashcheck=true:$dir/export"
        ssh-keyscan -p "$port" "$host" 2>/dev/null >"$dir/ssh/known_hosts" || true
      fi
      : >"$dir/rclone.conf"
      # plain: no file cache, each open reaches the server. Nor are folder
      # listings and sizes kept: with even a second of them, a line shorter
      # than the one before, written from the other machine, fails every read
      # here with EIO for 15 s and more (the size known is too large). No
      # checksums: the server's checksum of a file, once known, fails every
      # later read of a new line of the same length with EIO ("corrupted on
      # transfer"). chunkless: besides, a file is read in one request to its
      # end rather than in ranges of a size known beforehand. minimal and
      # writes: rclone's file cache for opens (minimal) or for every write.
      case $options in
        plain) extra=(--vfs-cache-mode off) ;;
        chunkless) extra=(--vfs-cache-mode off --vfs-read-chunk-size 0 --max-read-ahead 0) ;;
        minimal) extra=(--vfs-cache-mode minimal --cache-dir "$dir/$name.cache") ;;
        writes) extra=(--vfs-cache-mode writes --cache-dir "$dir/$name.cache") ;;
        *) die "no option set \"$options\" for $engine (one of: $(option_sets "$engine"))" ;;
      esac
      # A server that does not answer fails a call after 5 s (connect) or
      # 10 s (no progress), tried twice at most.
      rclone mount "$remote" "$dir/$name" --config "$dir/rclone.conf" "${extra[@]}" \
        --dir-cache-time 0s --attr-timeout 0s --poll-interval 0 --no-checksum \
        --contimeout 5s --timeout 10s --low-level-retries 2 --retries 1 \
        --log-file "$dir/$name.log" </dev/null >/dev/null 2>&1 &
      echo $! >"$dir/$name.pid"
      ;;
    sshfs)
      # cached: the kernel keeps a file's size and names for 1 s, sshfs its
      # own folder cache as long; a line longer than the one before is then
      # read cut at the old length. nocache: neither keeps anything.
      # direct: besides, every read goes to the server (direct_io), never
      # stopping at a size the kernel knew. direct-kept: direct_io with the
      # sizes and names kept for 1 s (a look then costs two round trips
      # instead of four; a size looked at may be a second old).
      local caches
      case $options in
        cached) caches=cache_timeout=1,attr_timeout=1,entry_timeout=1,negative_timeout=1 ;;
        nocache) caches=dir_cache=no,attr_timeout=0,entry_timeout=0,negative_timeout=0 ;;
        direct) caches=dir_cache=no,attr_timeout=0,entry_timeout=0,negative_timeout=0,direct_io ;;
        direct-kept) caches=dir_cache=no,attr_timeout=1,entry_timeout=1,negative_timeout=0,direct_io ;;
        *) die "no option set \"$options\" for $engine (one of: $(option_sets "$engine"))" ;;
      esac
      # reconnect: a connection lost is made again at the next call; the
      # keep-alives notice a server that stopped answering within 3 s.
      sshfs -f "$(id -un)@$host:$dir/export" "$dir/$name" -p "$port" \
        -o IdentityFile="$dir/ssh/user_key",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,LogLevel=ERROR \
        -o reconnect,ServerAliveInterval=1,ServerAliveCountMax=3,ConnectTimeout=5 \
        -o "$caches" \
        </dev/null >"$dir/$name.log" 2>&1 &
      echo $! >"$dir/$name.pid"
      ;;
  esac
  wait_mounted "$dir/$name" || die "$engine did not mount $dir/$name (see $dir/$name.log)"
}

up() {
  local engine=$1 dir
  check "$engine"
  mkdir -p "$2"
  dir=$(cd "$2" && pwd)
  [ ! -e "$dir/engine" ] || die "$dir is in use; shares.sh down $dir first"
  echo "$engine" >"$dir/engine"
  echo "${SHARES_DELAY_MS:-0}" >"$dir/delay"
  read -r default _ <<<"$(option_sets "$engine")"
  echo "${SHARES_OPTIONS:-$default}" >"$dir/options"
  mkdir -p "$dir/export"
  case $engine in
    rclone-smb) setup_smbd "$dir" ;;
    *) setup_sshd "$dir" ;;
  esac
  start_relay "$dir"
  echo "${SHARES_MOUNTS:-a b}" >"$dir/mounts"
  for name in $(cat "$dir/mounts"); do mount_one "$engine" "$dir" "$name"; done
}

unmount_one() {
  local dir=$1 name=$2
  if grep -q " $dir/$name fuse" /proc/self/mounts; then
    fusermount3 -u "$dir/$name" 2>/dev/null || fusermount3 -uz "$dir/$name" 2>/dev/null || true
  fi
  stop_pidfile "$dir/$name.pid"
}

down() {
  local dir
  dir=$(cd "$1" && pwd)
  for name in $(cat "$dir/mounts" 2>/dev/null || echo a b); do unmount_one "$dir" "$name"; done
  stop_pidfile "$dir/relay.pid"
  stop_pidfile "$dir/server.pid"
  rm -f "$dir/engine"
}

remount() {
  local dir engine
  dir=$(cd "$1" && pwd)
  engine=$(cat "$dir/engine")
  for name in $(cat "$dir/mounts"); do
    unmount_one "$dir" "$name"
    mount_one "$engine" "$dir" "$name"
  done
}

start_server() {
  local dir
  dir=$(cd "$1" && pwd)
  [ ! -f "$dir/server.pid" ] || die "the server runs already"
  start_server_process "$dir"
}

case ${1:-} in
  options) option_sets "${2:?engine}" ;;
  partition) signal_relay USR1 "${2:?folder}" ;;
  heal) signal_relay USR2 "${2:?folder}" ;;
  check) check "${2:?engine}" ;;
  up) up "${2:?engine}" "${3:?folder}" ;;
  down) down "${2:?folder}" ;;
  remount) remount "${2:?folder}" ;;
  stop-server) stop_pidfile "$(cd "${2:?folder}" && pwd)/server.pid" ;;
  start-server) start_server "${2:?folder}" ;;
  *) sed -n '2,38p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
