#!/usr/bin/env python3
"""Runs qorhost with --report FILE.html and --format jsonl, opens the report in headless
Chromium, takes a screenshot and checks the browser's DOM (--dump-dom): every gate the run read
has its row in the gate table, every watched gate its trend chart, and the verdict is the run's.

  check-report.py --report FILE.html --screenshot FILE.png -- QORHOST [ARGS...]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
from html.parser import HTMLParser

parser = argparse.ArgumentParser()
parser.add_argument("--report", required=True)
parser.add_argument("--screenshot")
parser.add_argument("--no-browser", action="store_true", help="read the file itself (the Windows build, under Wine)")
parser.add_argument("command", nargs=argparse.REMAINDER)
args = parser.parse_args()
command = args.command[1:] if args.command[:1] == ["--"] else args.command

for stale in (args.report, args.screenshot):
    if stale and os.path.exists(stale):
        os.remove(stale)
run = subprocess.run(command + ["--format", "jsonl", "--report", args.report], capture_output=True)
read, watched, verdict = set(), set(), None
for raw in run.stdout.splitlines():
    event = json.loads(raw.decode("utf-8"))
    if event["event"] in ("gate", "watch") or (event["event"] == "value" and event.get("request") == 5):
        read.add(event["gate"])
    if event["event"] == "watch":
        watched.add(event["gate"])
    if event["event"] == "summary":
        verdict = event["verdict"]
failures = []
if not read:
    failures.append("the run read no gate: " + run.stderr.decode("utf-8", "replace"))
if not os.path.exists(args.report):
    sys.exit("check-report.py: no report written: " + run.stderr.decode("utf-8", "replace"))
report_bytes = os.path.getsize(args.report)



def browse(report, screenshot):
    """Headless Chromium: a screenshot of the report, and the DOM it built from it."""
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        sys.exit("check-report.py: no chromium (scripts/setup.sh installs it)")
    url = "file://" + os.path.abspath(report)
    options = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--no-first-run"]
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run([chromium] + options + ["--user-data-dir=" + profile, "--window-size=1000,1600",
                                               "--screenshot=" + os.path.abspath(screenshot), url],
                       capture_output=True, timeout=120)
    with tempfile.TemporaryDirectory() as profile:
        return subprocess.run([chromium] + options + ["--user-data-dir=" + profile, "--dump-dom", url],
                              capture_output=True, timeout=120).stdout.decode("utf-8")


dom = open(args.report, encoding="utf-8").read() if args.no_browser else browse(args.report, args.screenshot)


class Dom(HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows, self.charts, self.verdict, self.scripts, self.external = set(), set(), None, 0, []
        self.in_mark = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        if tag == "tr" and "gate" in classes:
            self.rows.add(a["data-gate"])
        if tag == "svg" and "trend" in classes:
            self.charts.add(a["data-gate"])
        if tag == "script":
            self.scripts += 1
        for key in ("src", "href"):
            if a.get(key):
                self.external.append(a[key])
        self.in_mark = a.get("id") == "verdict-mark"

    def handle_data(self, data):
        if self.in_mark:
            self.verdict = data.strip()
            self.in_mark = False


page = Dom()
page.feed(dom)
for gate in sorted(read - page.rows):
    failures.append(f"gate {gate} has no row in the report's table")
for gate in sorted(watched - page.charts):
    failures.append(f"watched gate {gate} has no trend chart")
if page.verdict != verdict:
    failures.append(f"the report says {page.verdict}, the run {verdict}")
if page.scripts or page.external:
    failures.append(f"the report is not self-contained: {page.scripts} script(s), links {page.external}")
if not args.no_browser and (not os.path.exists(args.screenshot) or
                            open(args.screenshot, "rb").read(8) != b"\x89PNG\r\n\x1a\n"):
    failures.append("no screenshot")
print(f"check-report.py: report {report_bytes} bytes, {len(page.rows)} gate row(s), {len(page.charts)} chart(s), "
      f"verdict {page.verdict}; screenshot {args.screenshot}")
for failure in failures:
    print("check-report.py: " + failure)
sys.exit(1 if failures else 0)
