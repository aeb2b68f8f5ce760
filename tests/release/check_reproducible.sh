#!/usr/bin/env bash
# The same commit gives the same bytes in another folder: copies the sources into a folder of
# another length, builds the package there (the shipped targets only, no tests) with this
# build's settings and time stamp, and compares its QorBVN.dll, qorhost.exe, package and
# symbols archive byte for byte with this build's.
#   check_reproducible.sh SOURCE_DIR BUILD_DIR WORK EPOCH PACKAGE SYMBOLS [CMAKE_ARG...]
set -uo pipefail
source=$1 build=$2 work=$3 epoch=$4 package=$5 symbols=$6
shift 6
copy=$work/a-folder-of-another-length/source
other=$work/a-folder-of-another-length/build
start=$SECONDS
rm -rf "$work"
mkdir -p "$copy"

# The sources as they stand (committed or not), without build folders or ignored files.
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$source" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
     tar --null -T - -cf -) | tar -xf - -C "$copy" || exit 1
else
  (cd "$source" && tar --exclude=./build -cf - .) | tar -xf - -C "$copy" || exit 1
fi

export SOURCE_DATE_EPOCH=$epoch
log=$work/build.log
if ! { cmake -S "$copy" -B "$other" -G Ninja -DQOR_TESTS=OFF "$@" &&
       cmake --build "$other" --target package -j 2; } >"$log" 2>&1; then
  echo "the second build failed:"; tail -n 30 "$log"; exit 1
fi
echo "second build in $other: $((SECONDS - start)) s"

fail=0
name=$(basename "$package")
unpack() {  # ARCHIVE INTO
  mkdir -p "$2"
  case "$1" in *.zip) unzip -q "$1" -d "$2" ;; *) tar -xzf "$1" -C "$2" ;; esac
}
unpack "$package" "$work/first"
unpack "$other/package/$name" "$work/second"
compare() {  # WHAT A B
  if cmp -s "$2" "$3"; then echo "same bytes: $1"; else echo "FAILED  $1 differs"; cmp "$2" "$3" | head -n 3; fail=1; fi
}
compare "$name" "$package" "$other/package/$name"
compare "$(basename "$symbols")" "$symbols" "$other/package/$(basename "$symbols")"
for file in $(cd "$work/first" && find . -type f \( -iname '*.dll' -o -iname '*.exe' -o -name '*.so' -o -name qorhost \) | sort); do
  compare "${file#./} (as shipped)" "$work/first/$file" "$work/second/$file"
done
# The unstripped build output too: its debug information names no folder either.
for file in $(cd "$build/bin" && ls QorBVN.dll qorhost.exe libqorbvn.so qorhost 2>/dev/null); do
  compare "bin/$file (unstripped)" "$build/bin/$file" "$other/bin/$file"
done
[ $fail = 0 ] && echo "reproducible: $((SECONDS - start)) s in all"
exit $fail
