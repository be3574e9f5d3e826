#!/usr/bin/env bash
# Counts with callgrind the instructions of decoding the generated app (every
# block, as the loader does, the file mapped) beside a plain checked walk of
# its section table, and of building every section afterwards.
#
#   bench/decode-instructions.sh [BUILD_DIR] [MB...]
set -euo pipefail
build=${1:-build}
shift || true
sizes=${*:-1 5 20}
cmake --build "$build" --target decode_instructions >/dev/null
tool=$build/decode_instructions

# Instructions inside the named function of one run.
count() {
  local out
  out=$(QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    --toggle-collect="$1" "$tool" "$2" "$3" 2>&1 >/dev/null)
  echo "$out" | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

printf '%6s %14s %14s %8s %14s\n' MB walk load load/walk "build all"
for mb in $sizes; do
  walk=$(count countedWalk "$mb" walk)
  load=$(count countedLoad "$mb" load)
  build=$(count countedBuildAll "$mb" build)
  printf '%6s %14s %14s %8s %14s\n' "$mb" "$walk" "$load" \
    "$(awk -v l="$load" -v w="$walk" 'BEGIN {printf "%.2f", l / w}')" "$build"
done
