#!/usr/bin/env bash
# Checks that the tables of forms in the documentation are the ones qorhost prints.
#   check-doc.sh DOCUMENT -- COMMAND [ARGS...]    (COMMAND --forms-markdown prints the tables)
set -uo pipefail
doc=$1
shift 2
documented=$(sed -n '/^<!-- forms: begin/,/^<!-- forms: end/p' "$doc" | sed '1d;$d')
printed=$("$@" --forms-markdown | tr -d '\r')
if [ -z "$documented" ]; then echo "check-doc.sh: $doc has no forms section"; exit 1; fi
diff -u --label "$doc" --label "qorhost --forms-markdown" <(printf '%s\n' "$documented") <(printf '%s\n' "$printed")
