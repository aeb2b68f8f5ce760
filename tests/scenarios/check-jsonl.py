#!/usr/bin/env python3
"""Runs qorhost twice on one scenario, as text and as JSON Lines, and checks that every line
of the JSON Lines run is one JSON object with the stable keys, and that its summary event
holds the same counts and verdict as the text run's summary.
   check-jsonl.py COMMAND [ARGS...]   (the command gets -q, or --format jsonl, before its arguments)"""
import json
import re
import subprocess
import sys

command = sys.argv[1:]
# The program, and its emulator before it, come first; the options go after them.
split = next(i for i, word in enumerate(command) if word.startswith("-") or word.endswith(".qsc"))
program, rest = command[:split], command[split:]

text = subprocess.run(program + ["-q"] + rest, capture_output=True, text=True, errors="replace")
jsonl = subprocess.run(program + ["--format", "jsonl"] + rest, capture_output=True)
failed = False


def fail(what):
    global failed
    print("check-jsonl.py: " + what)
    failed = True


events = []
for number, raw in enumerate(jsonl.stdout.splitlines(), 1):
    try:
        event = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, json.JSONDecodeError) as error:
        fail(f"line {number} is no JSON object: {error}: {raw[:120]!r}")
        continue
    for key in ("event", "time", "where", "failed", "text"):
        if key not in event:
            fail(f"line {number} lacks the key {key}: {raw[:120]!r}")
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", event.get("time", "")):
        fail(f"line {number}: time {event.get('time')!r} is not ISO 8601 UTC with milliseconds")
    events.append(event)

summaries = [e for e in events if e.get("event") == "summary"]
if len(summaries) != 1:
    fail(f"{len(summaries)} summary events, expected 1")
else:
    summary = summaries[0]
    found = re.search(r"requests +(\d+) sent, (\d+) reported", text.stdout)
    held = re.search(r"expectations +(\d+) held, (\d+) failed", text.stdout)
    messages = re.search(r"messages +(\d+) through err", text.stdout)
    verdict = re.search(r"verdict +(PASS|FAIL)", text.stdout)
    if not (found and held and messages and verdict):
        fail("the text run has no whole summary:\n" + text.stdout[-2000:])
    else:
        pairs = [("requests", int(found.group(1))), ("failedRequests", int(found.group(2))),
                 ("messages", int(messages.group(1))), ("held", int(held.group(1))),
                 ("failedExpectations", int(held.group(2))), ("verdict", verdict.group(1))]
        for key, value in pairs:
            if summary.get(key) != value:
                fail(f"summary {key}: JSON Lines {summary.get(key)!r}, text {value!r}")
    requests = sum(1 for e in events if e.get("event") == "request")
    if requests != summary.get("requests"):
        fail(f"{requests} request events, but the summary counts {summary.get('requests')}")
if text.returncode != jsonl.returncode:
    fail(f"exit status: text {text.returncode}, JSON Lines {jsonl.returncode}")
print(f"check-jsonl.py: {len(events)} events, exit status {jsonl.returncode}")
sys.exit(1 if failed else 0)
