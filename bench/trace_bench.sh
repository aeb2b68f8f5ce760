#!/usr/bin/env bash
# The field trace's cost under Wine: a gate request (a read of a double) untraced, through
# the driver alone, and traced, through the front, the driver and the tap, both against the
# plant-like library. Runs each ROUNDS times, alternating, and prints the medians and ratio.
#   bench/trace_bench.sh [ROUNDS]     (25 by default; builds the windows preset's targets it needs)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/windows
rounds=${1:-25}
cmake --build "$build" -j2 --target trace_bench trace_front QorBVN tembrix3_tap plant_tembrix3 >/dev/null
work=$build/bench/trace
rm -rf "$work"
mkdir -p "$work/plain"
# The untraced host: the bench, the driver and the plant's library side by side, so that the
# driver binds to that library and not to the simulated one beside the built programs.
cp "$build/bin/trace_bench.exe" "$build/bin/hostrt.dll" "$build/bin/QorBVN.dll" "$build/bin/plant/Tembrix3.dll" "$work/plain/"
cp "$build/bin/trace_bench.exe" "$build/bin/hostrt.dll" "$work/"
cmake -DHOST="$work/traced" -DFRONT="$build/bin/trace/QorBVN.dll" -DDRIVER="$build/bin/QorBVN.dll" \
      -DTAP="$build/bin/tap/Tembrix3.dll" -DLIBRARY="$build/bin/plant/Tembrix3.dll" \
      -P "$here/tests/trace/install-drop-ins.cmake"
run() { "$here/cmake/wine-run.sh" "$build/wineprefix" "$2" "$1" 40 | tr -d '\r'; }
plain=() traced=()
for ((i = 0; i < rounds; i++)); do
  plain+=("$(run "$work/plain" "$work/plain/trace_bench.exe")")
  traced+=("$(run "$work/traced" "$work/trace_bench.exe")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
p=$(median "${plain[@]}") t=$(median "${traced[@]}")
echo "untraced ns/request: ${plain[*]}  (median $p)"
echo "traced   ns/request: ${traced[*]}  (median $t)"
awk -v p="$p" -v t="$t" 'BEGIN {printf "traced / untraced: %.2f\n", t / p}'
# Each round's ratio too: the shared machine's speed changes from run to run, and a round's
# two runs are made one after the other.
ratios=()
for ((i = 0; i < rounds; i++)); do
  ratios+=("$(awk -v p="${plain[i]}" -v t="${traced[i]}" 'BEGIN {printf "%.2f", t / p}')")
done
echo "each round's traced / untraced: ${ratios[*]}  (median $(median "${ratios[@]}"))"
lines=$(cat "$work"/traced/qortrace/trace/trace-*.jsonl | grep -c '"seq"' || true)
lost=$(cat "$work"/traced/qortrace/trace/trace-*.jsonl | grep -c '"lost"' || true)
echo "last traced run: $lines request line(s), $lost lost-request note(s)"
