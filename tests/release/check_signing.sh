#!/usr/bin/env bash
# Signs the package with a throwaway certificate made here, twice, and checks it: every PE
# file's signature verifies against that certificate (osslsigncode verify), the package's
# checks hold for the signed package (check_package.py), a signed file changed by one byte
# no longer verifies, and the two signed packages are the same bytes (a fixed signing time).
#   check_signing.sh WORK CONFIG PACKAGE_NAME -- MAKE_PACKAGE... -- CHECK_PACKAGE...
set -uo pipefail
work=$1 config=$2 name=$3
shift 3; [ "$1" = -- ] && shift
make=() check=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do make+=("$1"); shift; done
shift; check=("$@")
fail=0
say() { echo "FAILED  $*"; fail=1; }

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
        -subj "/CN=QorBVN throwaway test signer" -addext "extendedKeyUsage=codeSigning" 2>/dev/null ||
  { echo "openssl could not make a certificate"; exit 1; }

for round in 1 2; do
  "${make[@]}" "$config" --out "$work/out$round" --sign-cert cert.pem --sign-key key.pem || exit 1
done
cmp "out1/$name.zip" "out2/$name.zip" || say "two signed packages of the same build differ"

mkdir -p package symbols
unzip -q "out1/$name.zip" -d package && unzip -q "out1/$name-symbols.zip" -d symbols || exit 1
pe_files=$(cd package && find . -type f \( -iname '*.dll' -o -iname '*.exe' \) | sed 's|^\./||' | sort)
for file in $pe_files; do
  if result=$(osslsigncode verify -CAfile cert.pem -in "package/$file" 2>&1) &&
     grep -q "Signature verification: ok" <<<"$result"; then
    echo "$file: signed, $(grep -m1 -oE 'Signing time: .*' <<<"$result")"
  else
    say "$file: the signature does not verify"; echo "$result" | tail -n 5
  fi
done
[ -n "$pe_files" ] || say "no PE file in the package"

# The signature covers the file: one byte changed in the code, and it no longer verifies.
first=$(head -n 1 <<<"$pe_files")
cp "package/$first" tampered
printf '\xcc' | dd of=tampered bs=1 seek=1100 conv=notrunc status=none
osslsigncode verify -CAfile cert.pem -in tampered >/dev/null 2>&1 && say "a changed $first still verifies"

"${check[@]}" "$work/package" "$work/symbols" || say "the signed package fails the package's checks"
[ $fail = 0 ] && echo "signed package as expected"
exit $fail
