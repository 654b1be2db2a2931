"""Compares two runs' JSON event lines, task ids aside.

Usage: same_events.py [--same-lines] EXPECTED ACTUAL; exit status 0 when
they match. --same-lines: also the same text, line for line (key order,
spacing, escapes), task ids aside.
"""
import json
import re
import sys


def events(path):
    out = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            event = json.loads(line)
            event.pop("task", None)
            out.append(event)
    return out


def lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return [re.sub(r'"task":[0-9]+', '"task":ID', line.rstrip("\r\n")) for line in f if line.strip()]


args = sys.argv[1:]
same_lines = args[:1] == ["--same-lines"]
if same_lines:
    args = args[1:]
expected, actual = events(args[0]), events(args[1])
if not expected:
    print(f"no events in {args[0]}")
    sys.exit(1)
if expected != actual:
    print(f"expected: {expected}\n  actual: {actual}")
    sys.exit(1)
if same_lines and lines(args[0]) != lines(args[1]):
    print(f"expected lines: {lines(args[0])}\n  actual lines: {lines(args[1])}")
    sys.exit(1)
