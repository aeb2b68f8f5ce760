#!/usr/bin/env bash
# Makes the package (the package target) and unpacks it and its symbols archive, each into a
# folder of its own, for the tests that read them.
#   unpack_package.sh CMAKE BUILD_DIR PACKAGE SYMBOLS DEST   (DEST/package, DEST/symbols)
set -euo pipefail
cmake=$1 build=$2 package=$3 symbols=$4 dest=$5
"$cmake" --build "$build" --target package
rm -rf "$dest"
mkdir -p "$dest/package" "$dest/symbols"
for pair in "$package:$dest/package" "$symbols:$dest/symbols"; do
  archive=${pair%%:*} into=${pair#*:}
  case "$archive" in
    *.zip) unzip -q "$archive" -d "$into" ;;
    *) tar -xzf "$archive" -C "$into" ;;
  esac
done
echo "unpacked into $dest:"
(cd "$dest" && find . -type f | sort)
