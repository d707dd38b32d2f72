#!/usr/bin/env bash
# Instructions per call of every scripting_bench case, counted by callgrind
# (repeatable on a loaded machine): the whole script loop, one call per turn.
# usage: bench/callgrind_calls.sh [build dir]
set -eu
bin=${1:-build}/bench/scripting_bench
n=20000
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for fn in run_move run_hand_move run_follow run_hand_follow run_getx run_hand_getx run_spawn run_hand_spawn; do
  ZELKO_BENCH_CALLS=$n ZELKO_BENCH_ONLY=$fn valgrind --tool=callgrind --collect-atstart=no \
    "--toggle-collect=*world::run*" --callgrind-out-file="$out/$fn" "$bin" >/dev/null 2>&1
  ir=$(callgrind_annotate "$out/$fn" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
  printf '%-16s %8.1f instructions per call\n' "$fn" "$(echo "$ir / $n" | bc -l)"
done
