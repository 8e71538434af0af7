#!/usr/bin/env bash
# The shared-folder bench in its long form: each engine of scripts/shares.sh
# (smbd and sshd on the loopback, each share mounted twice as two machines)
# with the window program and filechat-cli on both mounts, and then the
# tables of what was measured into docs/protocol.md. Run it by hand after a
# change to the exchange, the runtime's file layer or the mount options, and
# commit the tables. Three parts, each an hour's fraction:
#   - the server stopped for 30 s and 20 s of load for each kind of reader,
#     on the loopback (the first table);
#   - a conversation: two machines taking turns, a line every 1.5 s from
#     alternate windows, 20 lines, then two sends at once five times; with
#     the engine's own mount options, the clients reaching the server
#     through a link that holds every chunk D ms each way, D = 0, 10, 50 and
#     150 (the chat table);
#   - the same conversation at D = 50 ms with each of the engine's option
#     sets (the options table).
#   shares-bench.sh [--chat-only] [ENGINE...]     default: every engine
set -euo pipefail
cd "$(dirname "$0")/.."
chat_only=
if [ "${1:-}" = --chat-only ]; then chat_only=1; shift; fi
scripts/setup.sh
cmake --preset linux >/dev/null
cmake --build --preset linux
build=build/linux
all_engines=(sshfs rclone-sftp rclone-smb)
engines=("$@")
[ ${#engines[@]} -gt 0 ] || engines=("${all_engines[@]}")
paths=(--program "$build/filechat" --cli "$build/filechat-cli" --worker "$build/tests/shares/share_worker"
       --scripts scripts)
mkdir -p "$build/shares"

if [ -z "$chat_only" ]; then
  for engine in "${engines[@]}"; do
    out="$build/shares-$engine.json"
    echo "shares-bench: $engine, outage and load"
    python3 tests/shares/share_bench.py measure "$engine" "$PWD/$out" "${paths[@]}" \
      --torn-seconds 20 --outage-seconds 30 >"$build/shares-$engine.log" 2>&1 || true
    [ -s "$out" ] || echo "shares-bench: $engine gave no figures (see $build/shares-$engine.log)" >&2
  done
  # The table has every engine measured, the ones not run now as last measured.
  all=()
  for engine in rclone-smb rclone-sftp sshfs; do
    [ -s "$build/shares-$engine.json" ] && all+=("$build/shares-$engine.json")
  done
  [ ${#all[@]} -eq 0 ] || python3 tests/shares/share_bench.py table docs/protocol.md "${all[@]}"
fi

# One conversation of the engine, ended after $limit s: a mount that hangs
# (rclone-smb once hung in one for 17 minutes) is a result, written as such,
# not a bench that waits. run_chat ENGINE OUT OPTIONS DELAY
limit=${SHARES_BENCH_LIMIT:-900}
run_chat() {
  local engine=$1 out=$2 options=$3 delay=$4 started
  started=$SECONDS
  rm -f "$out"
  timeout --kill-after=60 "$limit" python3 tests/shares/share_bench.py chat "$engine" "$out" "${paths[@]}" \
    --delays "$delay" --options "$options" >"${out%.json}.log" 2>&1 || true
  if [ ! -s "$out" ]; then
    python3 - "$out" "$engine" "$options" "$delay" $((SECONDS - started)) <<'EOF'
import json, sys
out, engine, options, delay, seconds = sys.argv[1:]
json.dump([{"engine": engine, "delay_ms": int(delay), "options": options, "gap_s": 1.5,
            "bench_failed": f"no result after {seconds} s", "hung_s": int(seconds)}], open(out, "w"))
EOF
  fi
}

# The engines side by side, each on servers, mounts and a display of its
# own; within an engine one conversation at a time. The default option set
# at 50 ms is the chat table's 50 ms column.
conversations() {
  local engine=$1 default delay options
  read -r default _ <<<"$(scripts/shares.sh options "$engine")"
  for delay in 0 10 50 150; do
    echo "shares-bench: $engine, a conversation at $delay ms"
    run_chat "$engine" "$build/shares/chat-$engine-$delay.json" "$default" "$delay"
  done
  cp "$build/shares/chat-$engine-50.json" "$build/shares/options-$engine-$default.json"
  for options in $(scripts/shares.sh options "$engine"); do
    [ "$options" != "$default" ] || continue
    echo "shares-bench: $engine, a conversation at 50 ms with the option set $options"
    run_chat "$engine" "$build/shares/options-$engine-$options.json" "$options" 50
  done
}
for engine in "${engines[@]}"; do conversations "$engine" & done
wait
chat=() options=()
for engine in "${all_engines[@]}"; do
  for delay in 0 10 50 150; do
    [ -s "$build/shares/chat-$engine-$delay.json" ] && chat+=("$build/shares/chat-$engine-$delay.json")
  done
  for set in $(scripts/shares.sh options "$engine"); do
    [ -s "$build/shares/options-$engine-$set.json" ] && options+=("$build/shares/options-$engine-$set.json")
  done
done
[ ${#chat[@]} -eq 0 ] || python3 tests/shares/share_bench.py chat-table docs/protocol.md "chat table" "${chat[@]}"
[ ${#options[@]} -eq 0 ] || python3 tests/shares/share_bench.py chat-table docs/protocol.md "options table" "${options[@]}"
echo "shares-bench: the tables in docs/protocol.md are new"
