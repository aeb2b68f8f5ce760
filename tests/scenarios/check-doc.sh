#!/usr/bin/env bash
# Checks that the tables of forms in each document are the ones qorhost prints.
#   check-doc.sh DOCUMENT... -- COMMAND [ARGS...]    (COMMAND --forms-markdown prints the tables)
set -uo pipefail
docs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do docs+=("$1"); shift; done
shift
if [ ${#docs[@]} -eq 0 ] || [ $# -eq 0 ]; then echo "usage: check-doc.sh DOCUMENT... -- COMMAND [ARGS...]"; exit 2; fi
printed=$("$@" --forms-markdown | tr -d '\r')
if [ -z "$printed" ]; then echo "check-doc.sh: $* --forms-markdown printed nothing"; exit 1; fi
status=0
for doc in "${docs[@]}"; do
  documented=$(sed -n '/^<!-- forms: begin/,/^<!-- forms: end/p' "$doc" | sed '1d;$d')
  if [ -z "$documented" ]; then echo "check-doc.sh: $doc has no forms section"; status=1; continue; fi
  diff -u --label "$doc" --label "qorhost --forms-markdown" <(printf '%s\n' "$documented") \
       <(printf '%s\n' "$printed") || status=1
done
exit $status
