#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, -m32, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for a bounded time on its seed corpus: the driver's requests for two thirds
# of the time, the scenario and tag-list reader for the rest. Any crash or broken invariant
# fails the run; the input that caused it is left in the build folder (crash-*) for a
# regression test.
# Usage: scripts/fuzz-smoke.sh [SECONDS]   (default 60; build folder: $FUZZ_BUILD_DIR or build/fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=${FUZZ_BUILD_DIR:-build/fuzz}
cmake --preset fuzz -B "$dir" >/dev/null
cmake --build "$dir" --target qorbvn_fuzz qorhost_scenario_fuzz
cd "$dir"
run() {  # target, seconds, folder of its corpus and seeds
  mkdir -p "$3/corpus"
  echo "--- $1 ($2 s)"
  "bin/$1" -max_total_time="$2" -timeout=10 -print_final_stats=1 "$3/corpus" "$3/seeds"
}
scenario_seconds=$(( seconds / 3 > 0 ? seconds / 3 : 1 ))
run qorbvn_fuzz $(( seconds - scenario_seconds > 0 ? seconds - scenario_seconds : 1 )) tests/fuzz
run qorhost_scenario_fuzz "$scenario_seconds" tests/scenario_fuzz
