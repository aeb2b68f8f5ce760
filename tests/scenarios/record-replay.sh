#!/usr/bin/env bash
# Records a live session with --record, replays the recording on the simulator, and checks that
# both pass with the same requests, failures and messages.
#   record-replay.sh RECORDING -- QORHOST [LIVE OPTIONS AND SCENARIO]
# The replay runs QORHOST's first words (the program, and its emulator) with RECORDING alone.
set -uo pipefail
recording=$1
shift 2
live=("$@")
replay=()
for word in "$@"; do
  case $word in --*) break ;; esac
  replay+=("$word")
done
counts() { grep -E '^  (requests|messages) ' <<<"$1"; }

recorded=$("${live[@]}" --record "$recording" --force 2>&1)
status=$?
printf '%s\n' "$recorded"
[ "$status" = 0 ] || { echo "record-replay.sh: the live session exited $status"; exit 1; }
replayed=$("${replay[@]}" -q "$recording" 2>&1)
status=$?
printf '%s\n' "$replayed"
[ "$status" = 0 ] || { echo "record-replay.sh: the replay exited $status"; exit 1; }
grep -q '(simulated)' <<<"$replayed" || { echo "record-replay.sh: the replay did not run on the simulator"; exit 1; }
if [ "$(counts "$recorded")" != "$(counts "$replayed")" ]; then
  echo "record-replay.sh: the replay's requests and messages differ from the session's"
  exit 1
fi
