#!/usr/bin/env bash
# Every .dll and .exe of the unpacked package carries version information (read by
# version_info_check under the emulator); DESCRIBED pairs, FILE=TEXT with FILE relative to
# the package, name a text the file's description must hold.
#   check_versions.sh PACKAGE_DIR DRIVER_FILE VERSION PRODUCT CHECKER [FILE=TEXT...] -- [EMULATOR...]
set -uo pipefail
dir=$1 driver=$2 version=$3 product=$4 checker=$5
shift 5
declare -A wanted
while [ $# -gt 0 ] && [ "$1" != -- ]; do wanted[${1%%=*}]=${1#*=}; shift; done
[ $# -gt 0 ] && shift
emulator=("$@")

args=("$dir/$driver")
count=0
declare -A seen  # a file's checksum: a second copy of one binary (the tap in test-tools/ and trace/) is checked once
while IFS= read -r name; do
  count=$((count + 1))
  [ "$name" = "$driver" ] && continue
  sum=$(sha256sum "$dir/$name" | cut -d' ' -f1)
  if [ -n "${seen[$sum]:-}" ] && [ -z "${wanted[$name]:-}" ]; then continue; fi
  seen[$sum]=1
  args+=("$dir/$name${wanted[$name]:+=${wanted[$name]}}")
  unset "wanted[$name]"
done < <(cd "$dir" && find . -type f \( -iname '*.dll' -o -iname '*.exe' \) | sed 's|^\./||' | sort)
for name in "${!wanted[@]}"; do echo "FAILED  the package lacks $name"; exit 1; done
echo "$count PE files in the package"
"${emulator[@]}" "$checker" "$version" "$product" "${args[@]}"
