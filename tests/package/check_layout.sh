#!/usr/bin/env bash
# Installs the package's components into a scratch folder, as the package target lays
# them out, and checks the layout: the driver with its install note and the integrator's
# guide at the top, the test tools and qorhost's guide in test-tools/, no simulated library
# beside the driver, the field trace's drop-ins in trace/, and every document that the
# package's texts name present.
#   check_layout.sh CMAKE BUILD_DIR SCRATCH_DIR DRIVER_FILE QORHOST_FILE
set -uo pipefail
cmake=$1 build=$2 dir=$3 driver=$4 qorhost=$5
rm -rf "$dir"
for component in Driver TestTools Trace; do
  "$cmake" --install "$build" --prefix "$dir" --component "$component" >/dev/null || {
    echo "cmake --install of $component failed"; exit 1; }
done
cd "$dir" || exit 1
fail=0
for f in "$driver" INSTALL.txt GUIDE.txt test-tools/TEST-TOOLS.txt test-tools/SCENARIOS.txt trace/TRACE.txt "trace/$driver" \
         "test-tools/$qorhost" test-tools/examples/demo.qsc test-tools/examples/check-gate.qsc; do
  [ -f "$f" ] || { echo "missing: $f"; fail=1; }
done
for f in *; do
  case "$f" in
    "$driver"|INSTALL.txt|GUIDE.txt|test-tools|trace) ;;
    *) echo "unexpected at the top of the package: $f"; fail=1 ;;
  esac
done
stray=$(find . -name '*.md')
[ -z "$stray" ] || { echo "developer documents in the package: $stray"; fail=1; }
# Each document a text of the package names (GUIDE.txt, SCENARIOS.txt, ...) is in it.
for named in $(cat INSTALL.txt GUIDE.txt test-tools/*.txt | grep -oE '\b[A-Za-z][A-Za-z-]*\.(txt|md)\b' | sort -u); do
  [ -n "$(find . -name "$named")" ] || { echo "a text names $named, which the package lacks"; fail=1; }
done
[ $fail = 0 ] && echo "package layout as expected:" && find . -type f | sort
exit $fail
