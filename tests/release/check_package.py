#!/usr/bin/env python3
"""The package as unpacked and its symbols archive unpacked apart:

- SHA256SUMS names every other file of the package, each with its right checksum;
- every binary is stripped (no debug sections) and carries a GNU debug link naming its
  FILE.debug, which the symbols archive holds at the same place, with the CRC-32 the link
  records;
- the symbols alone resolve the driver's QorMain, taken from the shipped library's own
  export table, to its function and a line of driver/qor_main.cpp;
- no file of either archive names the folder the build ran in;
- INSTALL.txt says whether the package is signed, and it is so: every PE file or none.

  check_package.py OBJDUMP ADDR2LINE DRIVER_FILE BUILD_DIR SOURCE_DIR PACKAGE_DIR SYMBOLS_DIR
"""
import hashlib
import os
import re
import subprocess
import sys
import zlib

objdump, addr2line, driver, build_dir, source_dir, package, symbols = sys.argv[1:8]
failures = []


def fail(text):
    failures.append(text)
    print("FAILED  " + text)


def files_under(top):
    return sorted(os.path.relpath(os.path.join(folder, name), top).replace(os.sep, "/")
                  for folder, _, names in os.walk(top) for name in names)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def is_binary(path):
    head = read(path)[:4]
    return head[:2] == b"MZ" or head == b"\x7fELF"


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


# Checksums.
listed = {}
for line in read(os.path.join(package, "SHA256SUMS")).decode("ascii").splitlines():
    digest, name = line.split("  ", 1)
    listed[name] = digest
present = [name for name in files_under(package) if name != "SHA256SUMS"]
if sorted(listed) != present:
    fail("SHA256SUMS lists %s, the package holds %s" % (sorted(listed), present))
for name in present:
    if name in listed and hashlib.sha256(read(os.path.join(package, name))).hexdigest() != listed[name]:
        fail("%s does not match its checksum in SHA256SUMS" % name)
print("SHA256SUMS: %d files" % len(listed))

# Stripped, and tied to the symbols by a debug link.
binaries = [name for name in present if is_binary(os.path.join(package, name))]
if driver not in binaries:
    fail("no %s among the package's binaries %s" % (driver, binaries))
for name in binaries:
    path = os.path.join(package, name)
    sections = output(objdump, "-h", path)
    if ".debug_" in sections:
        fail("%s keeps debug sections" % name)
    if ".gnu_debuglink" not in sections:
        fail("%s has no debug link" % name)
        continue
    dump = output(objdump, "-s", "-j", ".gnu_debuglink", path)
    # " ADDRESS 8 hex digits x4  text": the hex digits sit in the 35 columns after the address.
    rows = [re.match(r"^ [0-9a-f]+ ", line) for line in dump.splitlines()]
    data = b"".join(bytes.fromhex(row.string[row.end():row.end() + 35].replace(" ", ""))
                    for row in rows if row)
    link_name = data[:data.index(b"\0")].decode()
    crc = int.from_bytes(data[-4:], "little")
    debug = os.path.join(symbols, os.path.dirname(name), link_name)
    if link_name != os.path.basename(name) + ".debug" or not os.path.exists(debug):
        fail("%s links to %s, which the symbols archive lacks" % (name, link_name))
    elif zlib.crc32(read(debug)) != crc:
        fail("%s: the CRC of %s is not the one its link records" % (name, link_name))
    else:
        print("%s -> %s (CRC %08x)" % (name, link_name, crc))
extra = set(files_under(symbols)) - {name + ".debug" for name in binaries}
if extra:
    fail("the symbols archive holds files of no binary: %s" % sorted(extra))

# QorMain's address, from the shipped library alone, resolved by its symbols alone.
shipped = os.path.join(package, driver)
table = output(objdump, "-p", shipped) if read(shipped)[:2] == b"MZ" else ""
if table:
    base = int(re.search(r"^ImageBase\s+([0-9a-f]+)", table, re.M).group(1), 16)
    rva = int(re.search(r"\+base\[\s*1\]\s+([0-9a-f]+)", table).group(1), 16)  # the one export
    address = base + rva
else:
    dynamic = output(objdump, "-T", shipped)
    address = int(re.search(r"^([0-9a-f]+)\s.*\sQorMain$", dynamic, re.M).group(1), 16)
lines = output(addr2line, "-f", "-e", os.path.join(symbols, driver + ".debug"), "0x%x" % address).splitlines()
print("QorMain at 0x%x: %s" % (address, " ".join(lines)))
if not lines or not re.match(r"^QorMain(@4)?$", lines[0]):
    fail("the symbols name the function at QorMain's address %r" % lines[:1])
if len(lines) < 2 or not re.match(r"^(\./)?driver/qor_main\.cpp:[1-9][0-9]*", lines[1]):
    fail("the symbols place QorMain at %r, not at a line of driver/qor_main.cpp" % lines[1:2])

# No build folder anywhere.
for top in (package, symbols):
    for name in files_under(top):
        data = read(os.path.join(top, name))
        for folder in {os.path.realpath(build_dir), os.path.realpath(source_dir)}:
            if folder.encode() in data:
                fail("%s names the folder %s" % (name, folder))

# Signed or not, as INSTALL.txt says: a signed PE file has a certificate table.
signed = [name for name in binaries if read(os.path.join(package, name))[:2] == b"MZ" and
          not re.search(r"Entry 4 0+ 0+ Security Directory", output(objdump, "-p", os.path.join(package, name)))]
install = read(os.path.join(package, "INSTALL.txt")).decode()
print("signed: %s" % (", ".join(signed) or "none"))
if signed and (len(signed) != sum(read(os.path.join(package, n))[:2] == b"MZ" for n in binaries) or
               "This package is signed" not in install):
    fail("a signed package has every PE file signed and INSTALL.txt saying so")
if not signed and "NOT SIGNED" not in install:
    fail("INSTALL.txt of an unsigned package does not say it is not signed")

print("package as expected" if not failures else "%d check(s) failed" % len(failures))
sys.exit(1 if failures else 0)
