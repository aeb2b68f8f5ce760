#!/usr/bin/env python3
"""Checks the integrator's guide against the driver as built: every message format in the
library's bytes must stand in the guide verbatim, in double quotes, and every "QorBVN: ..."
text the guide quotes must be one of those formats.

  check_guide_messages.py --at-least N LIBRARY GUIDE

A format is a NUL-terminated run of printable characters that begins "QorBVN: ". Fewer than
N of them means the reading went wrong (or messages were dropped), and fails too.
"""
import argparse
import re
import sys

PREFIX = b"QorBVN: "


def library_formats(data):
    formats = set()
    start = data.find(PREFIX)
    while start != -1:
        end = data.find(b"\0", start)
        text = data[start:end] if end != -1 else b""
        # Only whole printable strings: a prefix inside other bytes is no format.
        if text and all(0x20 <= byte < 0x7F for byte in text):
            formats.add(text.decode("ascii"))
        start = data.find(PREFIX, start + 1)
    return formats


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--at-least", type=int, required=True)
    parser.add_argument("library")
    parser.add_argument("guide")
    args = parser.parse_args()

    with open(args.library, "rb") as f:
        formats = library_formats(f.read())
    with open(args.guide, encoding="utf-8") as f:
        guide = f.read()

    failed = False
    if len(formats) < args.at_least:
        print(f"{args.library}: {len(formats)} message format(s) found, expected at least {args.at_least}")
        failed = True
    for text in sorted(formats):
        if f'"{text}"' not in guide:
            print(f'missing from {args.guide}: "{text}"')
            failed = True
    # A message the guide quotes that the driver no longer sends. (A message as the host
    # shows it, with a name and a number filled in, goes into the guide unquoted.)
    for text in sorted(set(re.findall(r'"(QorBVN: [^"\n]*)"', guide))):
        if text not in formats:
            print(f'{args.guide} quotes "{text}", which {args.library} does not hold')
            failed = True
    if failed:
        return 1
    print(f"{len(formats)} message formats of {args.library}, each quoted in {args.guide}:")
    for text in sorted(formats):
        print(f"  {text}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
