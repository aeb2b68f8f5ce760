#!/usr/bin/env python3
"""qorhost over many gates, against the simulated library (bench preset build):

1. `qorhost --gates` over 10,000 gates (word tags, each with a range), as text, JSON Lines and
   with a CSV log, beside a bare loop that makes the same requests (request 3 and 5 per gate)
   by calling QorMain directly (bench/gatelist_bare.cpp). Both are timed from the first
   request to the last check: qorhost's own figure, which its `checked` line gives (the tags'
   loading and the list's reading before it do not count), and the bare loop's around its
   loop. Elapsed time, the best of RUNS rounds, each round running every case once in turn
   (the best is the run least disturbed by the other work on the shared cores).
2. A watch of 1,000 gates every 100 ms for a minute (600 rounds; `trend` of a gate list, as a
   watch line holds fewer gates), JSON Lines to a pipe and a CSV log: the rounds it held, the rounds it missed (a round that started a period or more
   after its time), and how long a round took.

  bench/gatelist.py [BUILD_DIR] [--gates N] [--runs N] [--watch-seconds S] [--no-watch]
Prints Markdown tables.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default="build/bench")
parser.add_argument("--gates", type=int, default=10000)
parser.add_argument("--runs", type=int, default=9)
parser.add_argument("--watch-gates", type=int, default=1000)
parser.add_argument("--watch-seconds", type=int, default=60)
parser.add_argument("--no-watch", action="store_true")
args = parser.parse_args()
qorhost = os.path.join(args.build, "bin", "qorhost")
bare = os.path.join(args.build, "bin", "qorbvn_gatelist_bare")
work = tempfile.mkdtemp(prefix="qorhost-bench-")


def write(name, text):
    path = os.path.join(work, name)
    with open(path, "w") as out:
        out.write(text)
    return path


n = args.gates
tags = write("gates.tags", "".join(f"tag G{i:05d} word = {i % 100}\n" for i in range(n)))
full = write("gates.csv", "name,type,min,max\n" + "".join(f"G{i:05d},word,0,100\n" for i in range(n)))


def checked_ms(command):
    """How long qorhost's gate list took, from its `checked` line (text) or event (JSON Lines)."""
    run = subprocess.run(command, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"gatelist.py: {' '.join(command)} exited {run.returncode}")
    for line in run.stdout.splitlines():
        if line.startswith("{"):
            event = json.loads(line)
            if event.get("label") == "checked":
                return event["elapsedMs"]
        elif line.lstrip().startswith("checked"):
            return float(re.search(r"in ([0-9.]+) ms", line).group(1))
    sys.exit("gatelist.py: qorhost gave no checked line")


def bare_rate(*extra):
    return float(subprocess.run([bare, str(n), "1", *extra], capture_output=True, text=True, check=True).stdout)


outputs = {
    "text": [],
    "JSON Lines": ["--format", "jsonl"],
    "text and CSV log": ["--csv", os.path.join(work, "log.csv"), "--force"],
}
# Rounds of every run in turn, so that a busy moment on the shared cores falls on all of them
# alike; the best of each over the rounds.
best_ms = {name: float("inf") for name in outputs}
best_bare = 0.0
best_bare_csv = 0.0
for _ in range(args.runs):
    best_bare = max(best_bare, bare_rate())
    # The bare loop writing and flushing a CSV row per gate: the floor of --csv's row-by-row log.
    best_bare_csv = max(best_bare_csv, bare_rate(os.path.join(work, "bare.csv")))
    for name, options in outputs.items():
        best_ms[name] = min(best_ms[name], checked_ms([qorhost, "-t", tags, "--gates", full] + options))
print(f"Gate list of {n} gates (activate, read, range check), elapsed time, best of {args.runs} rounds\n")
print("| output | qorhost gates/s | bare loop gates/s | ratio | target >= 0.5 |")
print("|---|---|---|---|---|")
for name in outputs:
    rate = n / (best_ms[name] / 1000)
    ratio = rate / best_bare
    print(f"| {name} | {rate:,.0f} | {best_bare:,.0f} | {ratio:.3f} | {'yes' if ratio >= 0.5 else 'no'} |")
csv_rate = n / (best_ms["text and CSV log"] / 1000)
print(f"\nThe bare loop writing and flushing a CSV row per gate: {best_bare_csv:,.0f} gates/s "
      f"({best_bare_csv / best_bare:.3f} of the bare loop's rate); qorhost with the CSV log runs at "
      f"{csv_rate / best_bare_csv:.3f} of it")

if args.no_watch:
    sys.exit(0)
m = args.watch_gates
rounds = args.watch_seconds * 10
watch_tags = write("watch.tags", "".join(f"tag W{i:04d} word = {i % 100}\n" for i in range(m)))
write("watch-gates.csv", "name,type\n" + "".join(f"W{i:04d},word\n" for i in range(m)))
scenario = write("watch.qsc", f"tags watch.tags\ncheck watch-gates.csv\ntrend watch-gates.csv every 100 for {rounds}\n")
run = subprocess.run([qorhost, "--format", "jsonl", "--csv", os.path.join(work, "watch.csv"), scenario],
                     capture_output=True)
watched = None
for raw in run.stdout.splitlines():
    event = json.loads(raw)
    if event["event"] == "note" and event.get("label") == "watched":
        watched = event
if watched is None:
    sys.exit("gatelist.py: the watch gave no summary")
print(f"\nWatch of {m} gates every 100 ms for {rounds} rounds ({args.watch_seconds} s), JSON Lines to a pipe and a CSV log\n")
print("| rounds | missed (started a period or more late) | longest round ms | mean round ms | elapsed ms | CSV rows |")
print("|---|---|---|---|---|---|")
rows = sum(1 for _ in open(os.path.join(work, "watch.csv"))) - 1
print(f"| {watched['rounds']} | {watched['missed']} | {watched['longestRound']:.1f} | {watched['meanRound']:.1f} | "
      f"{watched['elapsed']} | {rows} |")
