#!/usr/bin/env bash
# Times the player from process start to its start section's first frame (the
# offscreen screenshot, after which the player ends), on the demo and on the
# generated app of MB megabytes (5 by default), beside a bare Qt program that
# opens a window, paints it once and writes the same kind of PNG. Medians of
# ROUNDS runs, interleaved.
#
#   bench/start-time.sh [BUILD_DIR] [ROUNDS] [MB]
#
# PLAYER=path times another player binary on the same bundles.
set -euo pipefail
build=${1:-build}
rounds=${2:-15}
megabytes=${3:-5}
cmake --build "$build" --target player bare_window large_app_generator demo_bundle >/dev/null
player=${PLAYER:-$build/player}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/large_app_generator" "$work/large" "$megabytes"
export QT_QPA_PLATFORM=offscreen

# Milliseconds one run of the command takes.
run_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

declare -A times
for ((i = 0; i < rounds; i++)); do
  times[bare]+=" $(run_ms "$build/bare_window" "$work/bare.png")"
  rm -rf "$work/home"
  times[demo]+=" $(run_ms "$player" --bundle "$build/demo" --home "$work/home" --offscreen --screenshot "$work/demo.png")"
  rm -rf "$work/home"
  times[large]+=" $(run_ms "$player" --bundle "$work/large" --home "$work/home" --offscreen --screenshot "$work/large.png")"
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
bare=$(echo "${times[bare]}" | median)
ring=200 # the launch ring's last turn to 100 %, which the app waits for as specified
printf '%-28s %6s ms\n' "bare Qt window, painted once" "$bare"
for name in demo large; do
  t=$(echo "${times[$name]}" | median)
  printf '%-28s %6s ms   %s x bare; without the ring'"'"'s %s ms: %s x\n' "player, $name" "$t" \
    "$(awk -v t="$t" -v b="$bare" 'BEGIN {printf "%.2f", t / b}')" "$ring" \
    "$(awk -v t="$t" -v b="$bare" -v r="$ring" 'BEGIN {printf "%.2f", (t - r) / b}')"
done
