#!/usr/bin/env bash
# Sets up, builds and runs every test: native, native under AddressSanitizer
# and UndefinedBehaviorSanitizer, and Windows under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
for preset in linux asan win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

# The desktop tests need a display; the Windows ones make their Wine prefix
# themselves (the CTest fixture wine_prefix).
source scripts/xvfb.sh

passed=0 failed=0 skipped=0 status=0
for preset in linux asan win32; do
  log="build/ctest-$preset.log"
  ctest --preset "$preset" 2>&1 | tee "$log" || status=1
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$line" ]; then status=1; continue; fi
  total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  # CTest counts a skipped test as passed; here it is told apart, by name,
  # so that a part of the bench that could not run here does not pass unseen.
  skips=$(grep -E '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)
  if [ -n "$skips" ]; then
    echo "skipped in $preset:"; echo "$skips"
    skipped=$((skipped + $(wc -l <<<"$skips")))
  fi
  passed=$((passed + total - bad)) failed=$((failed + bad))
done
passed=$((passed - skipped))
echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && exit "$status" || exit 1
