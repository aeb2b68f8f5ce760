#!/usr/bin/env python3
"""Runs qorhost with --csv FILE and reads the file back as a spreadsheet would: Python's csv
module, UTF-8, every row seven fields, every time ISO 8601 in UTC with milliseconds.

  check-csv.py --csv FILE --status N [--row GATE,STATUS[,VALUE]]... [--rows N]
               [--kill-after SECONDS] -- QORHOST [ARGS...]

--row: a row for GATE with that status (and value) must be there. --kill-after: the run is
killed with SIGKILL after that long; then every row in the file must be whole.
"""
import argparse
import csv
import datetime
import io
import os
import re
import signal
import subprocess
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("--csv", required=True)
parser.add_argument("--status", type=int)
parser.add_argument("--row", action="append", default=[])
parser.add_argument("--rows", type=int)
parser.add_argument("--kill-after", type=float)
parser.add_argument("command", nargs=argparse.REMAINDER)
args = parser.parse_args()
command = args.command[1:] if args.command[:1] == ["--"] else args.command
command = command + ["--csv", args.csv]
if os.path.exists(args.csv):
    os.remove(args.csv)  # an earlier run's: qorhost keeps a file that is there already

if args.kill_after is None:
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    print(run.stdout.decode("utf-8", "replace"))
    if run.returncode != args.status:
        sys.exit(f"check-csv.py: exit status {run.returncode}, expected {args.status}")
else:
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(args.kill_after)
    process.send_signal(signal.SIGKILL)
    process.wait()

raw = open(args.csv, "rb").read()
text = raw.decode("utf-8")  # strict: whatever the run held that was not UTF-8 is escaped
failures = []
if args.kill_after is not None and not raw.endswith(b"\r\n"):
    failures.append(f"the killed run left a part of a row: {raw[-80:]!r}")
rows = list(csv.reader(io.StringIO(text, newline="")))
if rows[0] != ["time", "gate", "type", "result", "value", "status", "message"]:
    failures.append(f"header {rows[0]}")
rows = rows[1:]
iso = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")
for number, row in enumerate(rows, start=2):
    if len(row) != 7:
        failures.append(f"row {number}: {len(row)} fields: {row}")
        continue
    if not iso.match(row[0]):
        failures.append(f"row {number}: time {row[0]!r} is not ISO 8601 UTC with milliseconds")
    else:
        when = datetime.datetime.fromisoformat(row[0].replace("Z", "+00:00"))
        if when.tzinfo is None or when.utcoffset() != datetime.timedelta(0):
            failures.append(f"row {number}: time {row[0]!r} is not UTC")
    int(row[3])  # the result is a number
for wanted in args.row:
    parts = wanted.split(",", 2)
    if not any(row[1] == parts[0] and row[5] == parts[1] and (len(parts) < 3 or row[4] == parts[2]) for row in rows):
        failures.append(f"no row for {wanted}")
if args.rows is not None and len(rows) != args.rows:
    failures.append(f"{len(rows)} rows, expected {args.rows}")
if args.kill_after is not None and len(rows) < 2:
    failures.append(f"only {len(rows)} rows before the kill")
print(f"check-csv.py: {len(rows)} rows read back from {args.csv}")
for failure in failures:
    print("check-csv.py: " + failure)
sys.exit(1 if failures else 0)
