#!/usr/bin/env bash
# check_includes.sh ROOT: every quoted include of the project's sources names
# the file it means. A header is found
#   - beside the file that includes it ("harness.h"), unless its name begins
#     with a layer's, or
#   - under src/ by its layer's name ("rtl/…", "exchange/…", "ui/…", "app/…",
#     "cli/…"), where each layer includes only itself and the layers below it:
#     rtl ← exchange ← ui ← app, and cli on exchange and rtl, or
#   - for the tests and benchmarks only: under tests/ as "support/…",
#     "program/…", "e2e/…", under tests/ui/ as "contract/…", "qt/…" (the
#     window-system contract and the Qt player), and, for the benchmarks,
#     under bench/.
# Prints each include that breaks this and exits 1 if there is one.
set -euo pipefail
cd "$1"
declare -A below=(
  [rtl]="rtl"
  [exchange]="rtl exchange"
  [ui]="rtl exchange ui"
  [app]="rtl exchange ui app"
  [cli]="rtl exchange cli"
)
bad=0
while IFS= read -r file; do
  dir=$(dirname "$file")
  while IFS= read -r name; do
    first=${name%%/*}
    # A layer's name always means src/, even where a folder beside has it.
    case "$first" in
      rtl | exchange | ui | app | cli) ;;
      *) [ -f "$dir/$name" ] && continue ;;
    esac
    case "$file" in
      src/*)
        layer=$(cut -d/ -f2 <<<"$file")
        if [[ " ${below[$layer]:-} " == *" $first "* ]] && [ -f "src/$name" ]; then continue; fi ;;
      tests/* | bench/*)
        case "$first" in
          rtl | exchange | ui | app | cli) [ -f "src/$name" ] && continue ;;
          support | program | e2e) [ -f "tests/$name" ] && continue ;;
          contract | qt) [ -f "tests/ui/$name" ] && continue ;;
        esac
        if [[ "$file" == bench/* ]] && [ -f "bench/$name" ]; then continue; fi ;;
    esac
    echo "$file: #include \"$name\" does not name a file it may include" >&2
    bad=1
  done < <(sed -n -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/p' "$file")
done < <(find src tests bench -name '*.h' -o -name '*.cpp' | sort)
exit $bad
