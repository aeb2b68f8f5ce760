#!/usr/bin/env python3
"""Makes the release package from a build folder: the same bytes for the same commit.

  make_package.py CONFIG [--out DIR] [--sign-cert PEM --sign-key PEM [--sign-password-file F]]

CONFIG is package.json, written by cmake/packaging.cmake. Steps:
1. installs the package's components into a staging folder, as the install rules lay them out;
2. moves the debug information of every binary into NAME-symbols.zip (.tar.gz on Linux),
   one FILE.debug per binary at the same place, strips the binary and ties it to its
   FILE.debug with a GNU debug link (the file's name and its CRC-32);
3. signs every PE file with Authenticode (osslsigncode) when a certificate and key are given,
   at the commit's time, and says in INSTALL.txt whether the package is signed;
4. writes SHA256SUMS of every other file;
5. archives it all in a fixed order, every entry with the commit's time, no owner.
The certificate and key come from the options, else from the environment variables
QOR_SIGN_CERT, QOR_SIGN_KEY and QOR_SIGN_PASSWORD_FILE, else from the CMake cache variables of
the same names. Without them the package is unsigned.
"""
import argparse
import gzip
import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import tarfile
import time
import zipfile


def run(command, **options):
    result = subprocess.run(command, capture_output=True, text=True, **options)
    if result.returncode != 0:
        sys.exit("make_package.py: %s failed:\n%s%s" % (" ".join(command), result.stdout, result.stderr))
    return result.stdout


def kind(path):
    with open(path, "rb") as binary:
        magic = binary.read(4)
    if magic[:2] == b"MZ":
        return "pe"
    if magic == b"\x7fELF":
        return "elf"
    return None


def files_under(top):
    """Every file below top, as sorted relative paths with forward slashes."""
    found = []
    for folder, _, names in os.walk(top):
        for name in names:
            found.append(os.path.relpath(os.path.join(folder, name), top).replace(os.sep, "/"))
    return sorted(found)


def signing_key(options, config):
    def pick(name):
        given = getattr(options, name.lower().replace("qor_", ""), None)
        return given or os.environ.get(name.upper()) or config.get(name.lower(), "")
    cert, key, password = pick("QOR_SIGN_CERT"), pick("QOR_SIGN_KEY"), pick("QOR_SIGN_PASSWORD_FILE")
    if bool(cert) != bool(key):
        sys.exit("make_package.py: signing needs both a certificate and a key (QOR_SIGN_CERT, QOR_SIGN_KEY)")
    return tuple(os.path.abspath(path) if path else "" for path in (cert, key, password)) if cert else None


def separate_symbols(config, stage, symbols):
    """Debug information out into symbols/, the binary stripped and linked to it."""
    binaries = [(name, kind(os.path.join(stage, name))) for name in files_under(stage)]
    binaries = [(name, what) for name, what in binaries if what]
    for name, _ in binaries:
        binary = os.path.join(stage, name)
        debug = os.path.join(symbols, name + ".debug")
        os.makedirs(os.path.dirname(debug), exist_ok=True)
        run([config["objcopy"], "--only-keep-debug", binary, debug])
        run([config["strip"], "--strip-all", binary])
        # The link names the file without its folder; run beside it.
        run([config["objcopy"], "--add-gnu-debuglink=" + os.path.basename(debug), os.path.abspath(binary)],
            cwd=os.path.dirname(debug))
    return binaries


def sign(config, key, stage, binaries, epoch):
    cert, private_key, password = key
    for name, what in binaries:
        if what != "pe":
            continue
        binary = os.path.join(stage, name)
        command = [config["osslsigncode"], "sign", "-certs", cert, "-key", private_key, "-h", "sha256",
                   "-n", config["product"], "-time", str(epoch), "-in", binary, "-out", binary + ".signed"]
        if password:
            command[2:2] = ["-readpass", password]
        run(command)
        os.replace(binary + ".signed", binary)


def mark_signed(config, stage, signed):
    """INSTALL.txt says whether the package is signed: the unsigned note is the configured one."""
    install = os.path.join(stage, "INSTALL.txt")
    if not signed or not os.path.exists(install):
        return
    unsigned_note = open(config["unsigned_note"], encoding="utf-8").read().rstrip("\n")
    signed_note = open(config["signed_note"], encoding="utf-8").read().rstrip("\n")
    text = open(install, encoding="utf-8").read()
    if unsigned_note not in text:
        sys.exit("make_package.py: INSTALL.txt lacks the note on signing")
    with open(install, "w", encoding="utf-8", newline="\n") as out:
        out.write(text.replace(unsigned_note, signed_note))


def write_checksums(stage):
    lines = []
    for name in files_under(stage):
        digest = hashlib.sha256(open(os.path.join(stage, name), "rb").read()).hexdigest()
        lines.append("%s  %s\n" % (digest, name))
    with open(os.path.join(stage, "SHA256SUMS"), "w", encoding="ascii", newline="\n") as out:
        out.writelines(lines)


def executable(path):
    return kind(path) is not None or path.endswith(".sh")


def entries(top):
    """Folders and files below top, each folder before what it holds, in a fixed order."""
    names = files_under(top)
    folders = sorted({"/".join(name.split("/")[:depth]) for name in names
                      for depth in range(1, name.count("/") + 1)})
    return sorted([(folder + "/", None) for folder in folders] +
                  [(name, os.path.join(top, name)) for name in names])


def write_zip(top, archive, epoch):
    # DOS time counts from 1980 in local time: the commit's time as UTC, no earlier than 1980.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(archive, "w") as out:
        for name, path in entries(top):
            info = zipfile.ZipInfo(name, stamp)
            info.create_system = 3  # Unix, so that the permissions below are kept
            if path is None:
                info.external_attr = (0o40755 << 16) | 0x10
                out.writestr(info, b"")
            else:
                info.external_attr = (0o100755 if executable(path) else 0o100644) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                out.writestr(info, open(path, "rb").read(), compresslevel=9)


def write_tgz(top, archive, epoch):
    with open(archive, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=epoch) as zipped, \
            tarfile.open(fileobj=zipped, mode="w", format=tarfile.PAX_FORMAT) as out:
        for name, path in entries(top):
            info = tarfile.TarInfo(name.rstrip("/"))
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            if path is None:
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                out.addfile(info)
            else:
                data = open(path, "rb").read()
                info.size = len(data)
                info.mode = 0o755 if executable(path) else 0o644
                out.addfile(info, io.BytesIO(data))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("config")
    parser.add_argument("--out", help="where the archives go (default: the configured folder)")
    parser.add_argument("--sign-cert")
    parser.add_argument("--sign-key")
    parser.add_argument("--sign-password-file")
    options = parser.parse_args()
    config = json.load(open(options.config))
    epoch = int(config["epoch"])
    # binutils stamp the PE files they rewrite with this time, as the linker did.
    os.environ["SOURCE_DATE_EPOCH"] = str(epoch)
    out = os.path.abspath(options.out or config["out"])
    work = os.path.join(out, config["name"] + ".work")
    stage, symbols = os.path.join(work, "package"), os.path.join(work, "symbols")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(stage)
    os.makedirs(symbols)

    for component in config["components"]:
        run([config["cmake"], "--install", config["build"], "--prefix", stage, "--component", component])
    binaries = separate_symbols(config, stage, symbols)
    key = signing_key(options, config)
    if key and any(what == "pe" for _, what in binaries):
        sign(config, key, stage, binaries, epoch)
        mark_signed(config, stage, True)
    write_checksums(stage)

    write = write_zip if config["format"] == "zip" else write_tgz
    package = os.path.join(out, config["name"] + "." + config["format"])
    symbols_archive = os.path.join(out, config["name"] + "-symbols." + config["format"])
    write(stage, package, epoch)
    write(symbols, symbols_archive, epoch)
    shutil.rmtree(work)
    print("package: %s (%s)" % (package, "signed" if key else "unsigned"))
    print("symbols: %s" % symbols_archive)


if __name__ == "__main__":
    main()
