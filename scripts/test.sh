#!/usr/bin/env bash
# Runs every test of both builds: Linux i386, Linux i386 under the sanitizers, a bounded
# fuzzing run, and the Windows DLL under Wine, with the ZIP package. Sets the machine up
# first. Ends with a verdict per stage; the exit status is 0 only when every stage passed.
#
# A failed stage does not stop the others: only a failed setup stops everything, and a
# failed build skips its own tests. The fuzzers' output goes to a log
# (build/fuzz/fuzz-smoke.log); when they fail, what went wrong, the log's end and its path
# are shown. ctest's own output is shown in full.
#
# QOR_TEST_STAGES picks stages by a word each, of setup linux linux-asan fuzz windows (all
# by default); the others are reported as skipped: QOR_TEST_STAGES=windows scripts/test.sh
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

fuzz_seconds=60
fuzz_dir=${FUZZ_BUILD_DIR:-build/fuzz}
fuzz_log=$fuzz_dir/fuzz-smoke.log
only=" ${QOR_TEST_STAGES:-setup linux linux-asan fuzz windows} "

stage_names=()
stage_results=()
stage_notes=()
declare -A result_of
note=""  # what a stage has to add to its verdict line

# stage NAME GROUP AFTER COMMAND...: runs COMMAND as the stage NAME, unless its GROUP is not
# among the stages asked for, or the stage AFTER (- for none) did not pass.
stage() {
  local name=$1 group=$2 after=$3
  shift 3
  stage_names+=("$name")
  if [[ "$only" != *" $group "* ]]; then
    stage_results+=("skipped"); stage_notes+=("not asked for"); result_of[$name]=skipped
    return
  fi
  if [ "$after" != - ] && [ "${result_of[$after]:-}" != PASS ]; then
    stage_results+=("not run"); stage_notes+=("$after did not pass"); result_of[$name]="not run"
    return
  fi
  echo
  echo "=== $name"
  note=""
  local start=$SECONDS status
  "$@"
  status=$?
  local took="$((SECONDS - start)) s"
  if [ $status -eq 0 ]; then
    stage_results+=("PASS"); result_of[$name]=PASS
    stage_notes+=("$took${note:+; $note}")
  else
    stage_results+=("FAIL"); result_of[$name]=FAIL
    stage_notes+=("$took; exit status $status${note:+; $note}")
  fi
}

# ctest with its whole output shown; its closing count goes into the verdict line.
run_ctest() {
  local preset=$1 output status
  output=$(mktemp)
  ctest --preset "$preset" 2>&1 | tee "$output"
  status=${PIPESTATUS[0]}
  note=$(grep -E '^[0-9]+% tests passed' "$output" | tail -n 1)
  rm -f "$output"
  return "$status"
}

build_preset() {  # configure and build one preset
  cmake --preset "$1" && cmake --build --preset "$1"
}

linux_package() {  # the linux preset, and its .tar.gz with the symbols archive beside it
  build_preset linux && cmake --build --preset linux --target package || return
  note=$(echo build/linux/package/*.tar.gz)
}

# The fuzzers' chatter goes to the log; on failure, what went wrong and the log's end.
fuzz() {
  local status
  mkdir -p "$fuzz_dir"
  echo "fuzzing for $fuzz_seconds s; the build's and the fuzzers' output: $fuzz_log"
  scripts/fuzz-smoke.sh "$fuzz_seconds" >"$fuzz_log" 2>&1
  status=$?
  # "--- TARGET (N s)" from fuzz-smoke.sh, "Done N runs in S second(s)" from each fuzzer.
  note=$(awk '/^--- / {target = $2} /^Done [0-9]+ runs/ {printf "%s%s %s runs", sep, target, $2; sep = ", "}' "$fuzz_log")
  note="${note:+$note; }log $fuzz_log"
  if [ $status -ne 0 ]; then
    echo "--- the fuzz run failed (exit status $status)"
    grep -E '==[0-9]+==ERROR|^SUMMARY:|runtime error:|deadly signal|Test unit written to|^artifact_prefix|error:' \
      "$fuzz_log" | head -n 20
    echo "--- the last 40 lines of $fuzz_log:"
    tail -n 40 "$fuzz_log"
    echo "--- the whole output: $fuzz_log"
  fi
  return "$status"
}

windows_package() {
  build_preset windows && cmake --build --preset windows --target package || return
  note=$(echo build/windows/package/*.zip)
}

stage "setup" setup - scripts/setup.sh
if [ "${result_of[setup]}" = FAIL ]; then
  # Nothing can build without it.
  for name in "linux build" "linux tests" "linux-asan build" "linux-asan tests" "fuzz (${fuzz_seconds} s)" \
              "windows build and ZIP" "windows tests"; do
    stage_names+=("$name"); stage_results+=("not run"); stage_notes+=("setup did not pass")
  done
else
  stage "linux build" linux - linux_package
  stage "linux tests" linux "linux build" run_ctest linux
  stage "linux-asan build" linux-asan - build_preset linux-asan
  stage "linux-asan tests" linux-asan "linux-asan build" run_ctest linux-asan
  stage "fuzz (${fuzz_seconds} s)" fuzz - fuzz
  stage "windows build and ZIP" windows - windows_package
  stage "windows tests" windows "windows build and ZIP" run_ctest windows
fi

echo
echo "=== verdict"
failed=""
for i in "${!stage_names[@]}"; do
  printf '  %-22s %-8s %s\n' "${stage_names[$i]}" "${stage_results[$i]}" "${stage_notes[$i]}"
  [ "${stage_results[$i]}" != FAIL ] || failed+="${failed:+, }${stage_names[$i]}"
done
if [ -n "$failed" ]; then
  echo "FAILED: $failed"
  exit 1
fi
echo "every stage asked for passed"
