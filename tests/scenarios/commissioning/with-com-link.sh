#!/usr/bin/env bash
# Runs a command with COMn of a Wine prefix linked to a device of the caller's choosing (one
# that is no serial port, say), and removes the link afterwards.
#   with-com-link.sh PREFIX N DEVICE -- COMMAND [ARGS...]
set -euo pipefail
prefix=$1 number=$2 device=$3
shift 3
[ "${1:-}" = "--" ] && shift
mkdir -p "$prefix/dosdevices"  # a prefix made later keeps it
link=$prefix/dosdevices/com$number
ln -s "$device" "$link" || { echo "with-com-link.sh: com$number is taken in $prefix" >&2; exit 125; }
trap 'rm -f "$link"' EXIT
set +e
"$@"
