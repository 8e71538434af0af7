#!/usr/bin/env bash
# The shared-folder bench in its long form: each engine of scripts/shares.sh
# (smbd and sshd on the loopback, each share mounted twice as two machines)
# with the window program and filechat-cli on both mounts, a server stopped
# for 30 s, 20 s of load for each kind of reader; then the table of what was
# measured into docs/protocol.md. Some minutes; run it by hand after a change
# to the exchange or the runtime's file layer, and commit the table.
#   shares-bench.sh [ENGINE...]     default: every engine
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux
build=build/linux
engines=("$@")
[ ${#engines[@]} -gt 0 ] || engines=(rclone-smb rclone-sftp sshfs)
results=()
for engine in "${engines[@]}"; do
  out="$build/shares-$engine.json"
  echo "shares-bench: $engine"
  python3 tests/shares/share_bench.py measure "$engine" "$PWD/$out" --program "$build/filechat" \
    --cli "$build/filechat-cli" --worker "$build/tests/shares/share_worker" --scripts scripts \
    --torn-seconds 20 --outage-seconds 30 >"$build/shares-$engine.log" 2>&1 || true
  if [ -s "$out" ]; then results+=("$out"); else echo "shares-bench: $engine gave no figures (see $build/shares-$engine.log)" >&2; fi
done
[ ${#results[@]} -gt 0 ] || exit 1
# The table has every engine measured, the ones not run now as last measured.
all=()
for engine in rclone-smb rclone-sftp sshfs; do
  [ -s "$build/shares-$engine.json" ] && all+=("$build/shares-$engine.json")
done
python3 tests/shares/share_bench.py table docs/protocol.md "${all[@]}"
echo "shares-bench: the table in docs/protocol.md is new"
