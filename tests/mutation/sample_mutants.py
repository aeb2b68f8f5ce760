#!/usr/bin/env python3
"""Seeded random single-point mutants of the driver's sources, each built and run against the
linux preset's unit, host and serial tests. Not run by CI: it takes minutes per hundred mutants.

The mutants are made in a throwaway copy of the work tree (never in the tree itself), built in
one build folder, and the mutated file is put back after every mutant. A mutant whose object
file, without debug information, is byte-identical to the original's is left out: it is the
same program. A mutant that does not compile is left out too.

    tests/mutation/sample_mutants.py --count 120 driver gates host serial --exclude serial/comm_posix.cpp
    tests/mutation/sample_mutants.py --count 60 serial/comm_posix.cpp
"""

import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
# The test programs whose tests judge a mutant: unit, host and serial.
TEST_PROGRAMS = ("qorbvn_unit_tests", "qorbvn_host_tests", "serial_pty_tests")

RELATIONAL = ["<", "<=", ">", ">=", "==", "!="]
# Operators stand between spaces in this code base; that keeps templates, includes, ->, << out.
OPERATOR = re.compile(r"(?<= )(<=|>=|==|!=|<|>|\+|-|&&|\|\|)(?= )")
NUMBER = re.compile(r"(?<![\w.])(0x[0-9A-Fa-f]+|\d+)(u|U)?(?![\w.])")
BOOLEAN = re.compile(r"\b(true|false)\b")


def mutants_of(path, text):
    """Every single-point mutant of one file: (path, line number, description, new line)."""
    found = []
    in_comment = False
    for number, line in enumerate(text.split("\n"), start=1):
        stripped = line.strip()
        if in_comment:
            in_comment = "*/" not in stripped
            continue
        if stripped.startswith("/*"):
            in_comment = "*/" not in stripped
            continue
        if not stripped or stripped.startswith(("//", "#", "static_assert")):
            continue
        code = line.split("//")[0]
        for match in OPERATOR.finditer(code):
            op = match.group(1)
            if op in RELATIONAL:
                others = [o for o in RELATIONAL if o != op]
            else:
                others = [{"+": "-", "-": "+", "&&": "||", "||": "&&"}[op]]
            for other in others:
                new = line[: match.start()] + other + line[match.end():]
                found.append((path, number, f"{op} -> {other}", new))
        for match in NUMBER.finditer(code):
            digits, suffix = match.group(1), match.group(2) or ""
            value = int(digits, 0)
            for delta in (1, -1):
                if value + delta < 0:
                    continue
                shown = hex(value + delta) if digits.startswith("0x") else str(value + delta)
                new = line[: match.start()] + shown + suffix + line[match.end():]
                found.append((path, number, f"{digits} -> {shown}", new))
        for match in BOOLEAN.finditer(code):
            other = "false" if match.group(1) == "true" else "true"
            new = line[: match.start()] + other + line[match.end():]
            found.append((path, number, f"{match.group(1)} -> {other}", new))
        if stripped.endswith(";"):
            found.append((path, number, "statement deleted", ""))
    return found


def run(command, cwd=None, timeout=None):
    return subprocess.run(command, cwd=cwd, timeout=timeout, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)


def stripped_object(build, obj):
    """The object's bytes without debug information (line numbers move with every edit)."""
    with tempfile.NamedTemporaryFile(suffix=".o") as out:
        run(["objcopy", "--strip-debug", str(build / obj), out.name])
        return Path(out.name).read_bytes()


def object_of(build, source):
    """The object file ninja builds from a source: FOLDER/CMakeFiles/TARGET.dir/REST.o."""
    folder, rest = source.split("/", 1)
    for line in run(["ninja", "-C", str(build), "-t", "targets", "all"]).stdout.splitlines():
        target = line.split(":")[0]
        if target.startswith(folder + "/CMakeFiles/") and target.endswith(".dir/" + rest + ".o"):
            return target
    return None  # not built on this platform (dll_main.cpp)


def test_indices(build):
    """ctest's numbers of the tests that the unit, host and serial programs run."""
    shown = json.loads(run(["ctest", "--test-dir", str(build), "--show-only=json-v1"]).stdout)
    numbers = []
    for index, test in enumerate(shown["tests"], start=1):
        command = test.get("command") or [""]
        if any(Path(part).name in TEST_PROGRAMS for part in command):
            numbers.append(str(index))
    return numbers


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("paths", nargs="+", help="files or folders of the driver's sources")
    parser.add_argument("--exclude", action="append", default=[])
    parser.add_argument("--count", type=int, default=120)
    parser.add_argument("--seed", type=int, default=13)
    parser.add_argument("--build", default=str(ROOT / "build" / "h3-mut"))
    parser.add_argument("--copy", default="/tmp/qorbvn-mutation-tree")
    parser.add_argument("--timeout", type=int, default=60, help="seconds per test")
    parser.add_argument("--report", help="JSON lines of every mutant's outcome")
    parser.add_argument("--match", help="only mutants whose new line matches this regular expression")
    parser.add_argument("--omit", action="append", default=[],
                        help="a folder left out of the copy (work in progress that does not configure)")
    args = parser.parse_args()

    # A throwaway copy of the tree: the work tree itself is never mutated.
    copy = Path(args.copy)
    if copy.exists():
        shutil.rmtree(copy)
    shutil.copytree(ROOT, copy, ignore=shutil.ignore_patterns("build", ".git"))
    for folder in args.omit:
        shutil.rmtree(copy / folder, ignore_errors=True)
    build = Path(args.build)

    sources = []
    for name in args.paths:
        path = copy / name
        files = sorted(path.rglob("*.cpp")) if path.is_dir() else [path]
        for file in files:
            relative = str(file.relative_to(copy))
            if relative not in args.exclude and relative != "driver/dll_main.cpp" and "win32" not in relative:
                sources.append(relative)

    candidates = []
    for source in sources:
        candidates += mutants_of(source, (copy / source).read_text())
    if args.match:
        candidates = [c for c in candidates if c[3] and re.search(args.match, c[3])]
    rng = random.Random(args.seed)
    rng.shuffle(candidates)
    print(f"{len(candidates)} mutants in {len(sources)} files; sampling until {args.count} are judged",
          flush=True)

    # Warnings do not make a mutant fail to build: -Werror would turn many real faults away.
    configure = run(["cmake", "--preset", "linux", "-S", str(copy), "-B", str(build), "-DQOR_WERROR=OFF"],
                    cwd=copy)
    if configure.returncode != 0:
        sys.exit(configure.stdout)
    targets = ["--target", *TEST_PROGRAMS]
    base = run(["cmake", "--build", str(build), "-j2", *targets])
    if base.returncode != 0:
        sys.exit(base.stdout)
    indices = test_indices(build)
    ctest = ["ctest", "--test-dir", str(build), "-j2", "--timeout", str(args.timeout), "--stop-on-failure",
             "-I", "0,0,0," + ",".join(indices)]
    if run(ctest).returncode != 0:
        sys.exit("the tests fail without a mutant")
    objects = {s: object_of(build, s) for s in sources}
    sources = [s for s in sources if objects[s] is not None]
    originals = {s: stripped_object(build, objects[s]) for s in sources}

    outcome = {"caught": 0, "survived": 0, "equivalent": 0, "uncompilable": 0}
    survivors = []
    report = open(args.report, "w") if args.report else None
    judged = 0
    for source, line, what, new in candidates:
        if judged >= args.count:
            break
        path = copy / source
        original = path.read_text()
        lines = original.split("\n")
        mutated = "\n".join(lines[: line - 1] + ([new] if new else []) + lines[line:])
        try:
            path.write_text(mutated)
            compiled = run(["cmake", "--build", str(build), "--target", objects[source]])
            if compiled.returncode != 0:
                verdict = "uncompilable"
            elif stripped_object(build, objects[source]) == originals[source]:
                verdict = "equivalent"
            elif run(["cmake", "--build", str(build), "-j2", *targets]).returncode != 0:
                verdict = "uncompilable"
            else:
                verdict = "caught" if run(ctest).returncode != 0 else "survived"
        finally:
            path.write_text(original)
        outcome[verdict] += 1
        if verdict in ("caught", "survived"):
            judged += 1
        entry = {"file": source, "line": line, "mutation": what, "verdict": verdict,
                 "was": lines[line - 1].strip(), "now": new.strip()}
        if verdict == "survived":
            survivors.append(entry)
        if report:
            report.write(json.dumps(entry) + "\n")
            report.flush()
        print(f"{verdict:12} {source}:{line} {what}: {new.strip() or lines[line - 1].strip()}", flush=True)

    # Leave the build matching the unmutated copy.
    run(["cmake", "--build", str(build), "-j2", *targets])
    total = outcome["caught"] + outcome["survived"]
    share = 100.0 * outcome["caught"] / total if total else 0.0
    print(f"\ncaught {outcome['caught']} of {total} ({share:.1f}%); left out: "
          f"{outcome['equivalent']} with the same object code, {outcome['uncompilable']} not compiling")
    for entry in survivors:
        print(f"survived: {entry['file']}:{entry['line']} {entry['mutation']}: {entry['was']}  =>  {entry['now']}")


if __name__ == "__main__":
    main()
