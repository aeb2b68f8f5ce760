#!/usr/bin/env bash
# Reads a PE file's import table and fails when it imports any function of the simulated
# library's control interface (Sim*), from whichever DLL: such a program cannot run without
# the simulator. Usage: check_no_sim_imports.sh OBJDUMP FILE
set -u
objdump=$1 file=$2
table=$("$objdump" -p "$file") || { echo "cannot read $file"; exit 1; }
# One block per DLL, "DLL Name: X" followed by "<hint> <name>" or "<ordinal> <none>" entries.
sims=$(printf '%s\n' "$table" | awk '
  /DLL Name:/ { dll = $3; next }
  dll != "" && /^[[:space:]]*$/ { dll = ""; next }
  dll != "" && /^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+/ && $NF ~ /^Sim[A-Z]/ { print dll ": " $NF }')
if [ -n "$sims" ]; then
  echo "$file imports the simulator's control interface by name:"
  printf '%s\n' "$sims" | sed 's/^/  /'
  exit 1
fi
echo "$file imports no Sim* function"
