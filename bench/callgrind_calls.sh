#!/usr/bin/env bash
# Instructions per call of every scripting_bench case, counted by callgrind
# (repeatable on a loaded machine): the whole script loop, one call per turn,
# and for the bound calls the part spent inside ffi_call (the thunk and the
# engine function included). ratio = (bound - ffi_call) / hand-written.
# usage: bench/callgrind_calls.sh [build dir]
set -eu
bin=${1:-build}/bench/scripting_bench
n=20000
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
count() {
  ZELKO_BENCH_CALLS=$n ZELKO_BENCH_ONLY=$1 valgrind --tool=callgrind --collect-atstart=no \
    "--toggle-collect=*world::run*" --callgrind-out-file="$out/$1" "$bin" >/dev/null 2>&1
}
total() { callgrind_annotate "$out/$1" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}'; }
in_ffi() {
  callgrind_annotate --inclusive=yes "$out/$1" 2>/dev/null |
    awk '/:ffi_call \[/ {gsub(",", "", $1); print $1; exit}'
}
printf '%-28s %9s %9s %9s %7s\n' "case (instructions per call)" hand ffi_call bound ratio
for c in "member call (float, float):move" "one engine-object argument:follow" \
         "getter returning a number:getx" "owned object result:spawn"; do
  label=${c%%:*}
  fn=${c##*:}
  count "run_$fn"
  count "run_hand_$fn"
  b=$(total "run_$fn")
  h=$(total "run_hand_$fn")
  f=$(in_ffi "run_$fn")
  printf '%-28s %9.0f %9.0f %9.0f %7.2f\n' "$label" "$(echo "$h / $n" | bc -l)" \
    "$(echo "$f / $n" | bc -l)" "$(echo "$b / $n" | bc -l)" "$(echo "($b - $f) / $h" | bc -l)"
done
