#!/usr/bin/env bash
# The data-exchange library's functions in the built tables, against the build's list of
# them (ordinal<TAB>name<TAB>bytes per line, from tembrix3_functions.h):
#   pe:  QorBVN.dll imports exactly the listed ordinals from Tembrix3.dll, none by name, and
#        the simulated Tembrix3.dll exports each listed name at its ordinal; its other
#        exports are the control functions (Sim*).
#   elf: libTembrix3.so defines each listed name, and what libqorbvn.so takes from it (its
#        undefined symbols that libTembrix3.so defines) is exactly the listed names.
# Usage: check_tembrix3_tables.sh pe OBJDUMP DRIVER_DLL TEMBRIX3_DLL FUNCTION_LIST
#        check_tembrix3_tables.sh elf DRIVER_SO TEMBRIX3_SO FUNCTION_LIST
set -u
export LC_ALL=C
fail=0
say() { echo "$*"; fail=1; }
# Two sorted lists of lines compared; what only one side holds is named.
same() {
  local what=$1 want=$2 got=$3
  local missing extra
  missing=$(comm -23 <(printf '%s\n' "$want") <(printf '%s\n' "$got") | tr '\n' ' ')
  extra=$(comm -13 <(printf '%s\n' "$want") <(printf '%s\n' "$got") | tr '\n' ' ')
  [ -z "$missing" ] || say "$what: missing $missing"
  [ -z "$extra" ] || say "$what: not in the list $extra"
}

mode=$1
shift
if [ "$mode" = pe ]; then
  objdump=$1 driver=$2 library=$3 list=$4
  functions=$(awk -F'\t' '{print $1, $2}' "$list" | sort)
  ordinals=$(awk -F'\t' '{print $1}' "$list" | sort)

  driver_table=$("$objdump" -p "$driver") || { echo "cannot read $driver"; exit 1; }
  # objdump prints "<vma> <ordinal> <none>" for an import by ordinal, "<vma> <hint> <name>" otherwise.
  imports=$(printf '%s\n' "$driver_table" | awk '
    /DLL Name:/ { dll = tolower($3); next }
    /^[[:space:]]*$/ { dll = ""; next }
    dll == "tembrix3.dll" && /^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+/ { print $2, $3 }')
  named=$(printf '%s\n' "$imports" | awk 'NF && $2 != "<none>"')
  [ -z "$named" ] || say "QorBVN imports from Tembrix3.dll by name: $named"
  same "QorBVN's ordinals from Tembrix3.dll" "$ordinals" "$(printf '%s\n' "$imports" | awk 'NF {print $1}' | sort)"

  library_table=$("$objdump" -p "$library") || { echo "cannot read $library"; exit 1; }
  # "[index] name" rows; the ordinal is the index plus the table's ordinal base.
  exports=$(printf '%s\n' "$library_table" | awk '
    /Export Address Table -- Ordinal Base/ { base = $NF }
    /\[Ordinal\/Name Pointer\] Table/ { rows = 1; next }
    rows && /^[[:space:]]*$/ { rows = 0 }
    rows && /^[[:space:]]+\[/ { gsub(/[][]/, " "); print $1 + base, $2 }')
  same "Tembrix3.dll's functions at their ordinals" "$functions" \
    "$(printf '%s\n' "$exports" | awk '$2 !~ /^Sim/' | sort)"
elif [ "$mode" = elf ]; then
  driver=$1 library=$2 list=$3
  names=$(awk -F'\t' '{print $2}' "$list" | sort)
  undefined=$(nm -D --undefined-only "$driver" | awk '{sub(/@.*/, "", $2); print $2}' | sort -u)
  defined=$(nm -D --defined-only "$library" | awk '$2 == "T" {print $3}' | sort -u)
  same "what libqorbvn takes from libTembrix3" "$names" "$(comm -12 <(printf '%s\n' "$undefined") <(printf '%s\n' "$defined"))"
  missing=$(comm -23 <(printf '%s\n' "$names") <(printf '%s\n' "$defined") | tr '\n' ' ')
  [ -z "$missing" ] || say "libTembrix3 does not define $missing"
else
  echo "unknown mode $mode"
  exit 2
fi
[ $fail = 0 ] && echo "Tembrix3 functions as listed: $(wc -l < "${!#}") functions"
exit $fail
