#!/usr/bin/env bash
# qorhost as an integrator runs it: from test-tools/ of the package as installed (the ZIP's
# layout, installed by the Package.layout test), against a plant's library from elsewhere.
# The package's own example check of a gate (activate, read, watch) passes; a scenario that
# writes is refused without --allow-writes and passes with it.
#   from-package.sh PACKAGE_DIR PLANT_LIBRARY WRITE_SCENARIO [EMULATOR...]
set -uo pipefail
unpacked=$1 plant=$2 writes=$3
shift 3
emulator=("$@")

qorhost=$(ls "$unpacked"/test-tools/qorhost "$unpacked"/test-tools/qorhost.exe 2>/dev/null | head -1)
[ -n "$qorhost" ] || { echo "from-package.sh: no qorhost in $unpacked/test-tools"; exit 1; }

failed=0
run() {  # expected status, then qorhost's arguments
  local want=$1
  shift
  output=$(cd "$unpacked/test-tools" && "${emulator[@]}" "$qorhost" "$@" 2>&1 </dev/null)
  local got=$?
  printf '%s\n' "$output"
  if [ "$got" != "$want" ]; then echo "from-package.sh: exit status $got, expected $want"; failed=1; fi
}
expect_in_output() {
  grep -Eq -- "$1" <<<"$output" || { echo "from-package.sh: output lacks /$1/"; failed=1; }
}
lacks_in_output() {
  if grep -Eq -- "$1" <<<"$output"; then echo "from-package.sh: output has /$1/"; failed=1; fi
}

run 0 --library "$plant" -D GATE=FLOW -D TYPE=word -D EVERY=10 -D ROUNDS=2 examples/check-gate.qsc
expect_in_output "driver .*layout[/\\\\]test-tools[/\\\\]\\.\\.[/\\\\](QorBVN.dll|libqorbvn.so)"
expect_in_output "data-exchange library: .*plant.(lib)?Tembrix3[^ ]* \\(live\\)"
expect_in_output "ReadTagWord\\(\"FLOW\"\\) +-> 0"
expect_in_output "verdict +PASS"

run 2 --library "$plant" "$writes"
expect_in_output "refused in live mode without --allow-writes"
lacks_in_output "ActivateGate"

run 0 --library "$plant" --allow-writes "$writes"
expect_in_output "WriteTagWord\\(\"FLOW\", 300\\) +-> 0"
expect_in_output "verdict +PASS"
exit $failed
