#!/usr/bin/env bash
# Reads the hardening back from built files.
# Windows (pe): every image is ASLR, NX and NO_SEH; every program is large-address-aware;
# the driver's code checks a stack canary; GUIDE.txt names every DLL the driver imports.
# Linux (elf): read-only relocations, bound at load, no executable stack; the driver's code
# checks a stack canary.
#   check_hardening.sh pe OBJDUMP GUIDE DRIVER FILE...
#   check_hardening.sh elf OBJDUMP - DRIVER FILE...
set -u
format=$1 objdump=$2 guide=$3 driver=$4
shift 3
fail=0
say() { echo "FAILED  $*"; fail=1; }

for file in "$@"; do
  name=$(basename "$file")
  if [ "$format" = pe ]; then
    table=$("$objdump" -p "$file") || { say "cannot read $file"; continue; }
    dll=$(awk '/^DllCharacteristics/ {print $2}' <<<"$table")
    characteristics=$(awk '/^Characteristics/ {print $2}' <<<"$table")
    echo "$name: DllCharacteristics 0x$dll, Characteristics $characteristics"
    for bit in 0x40:DYNAMIC_BASE 0x100:NX_COMPAT 0x400:NO_SEH; do
      (( 0x$dll & ${bit%%:*} )) || say "$name is not ${bit#*:}"
    done
    case "$name" in
      *.exe) (( characteristics & 0x20 )) || say "$name is not large-address-aware" ;;
    esac
  else
    headers=$(readelf -lW "$file") dynamic=$(readelf -dW "$file")
    echo "$name: $(grep -E 'GNU_(RELRO|STACK)' <<<"$headers" | awk '{printf "%s %s, ", $1, $(NF-1)}')$(grep -oE 'Flags: .*' <<<"$dynamic")"
    grep -q GNU_RELRO <<<"$headers" || say "$name has no read-only relocations (GNU_RELRO)"
    grep -E 'GNU_STACK' <<<"$headers" | grep -qE ' RWE ' && say "$name has an executable stack"
    grep -qE 'BIND_NOW|FLAGS.*\bNOW\b' <<<"$dynamic" || say "$name is not bound at load (BIND_NOW)"
  fi
done

# The canary: the driver's functions that keep arrays on the stack call the protector's
# failure routine when it is overwritten.
calls=$("$objdump" -d "$driver" | grep -cE 'call.*<_*stack_chk_fail')
echo "$(basename "$driver"): $calls calls of the stack protector's failure routine"
[ "$calls" -gt 0 ] || say "the driver's code checks no stack canary"

if [ "$format" = pe ]; then
  for imported in $("$objdump" -p "$driver" | awk '/DLL Name:/ {print $3}'); do
    grep -qi -- "$imported" "$guide" || say "GUIDE.txt does not name $imported, which the driver imports"
  done
fi
[ $fail = 0 ] && echo "hardening as expected"
exit $fail
