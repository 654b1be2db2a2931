"""Compares two runs' JSON event lines, task ids aside.

Usage: same_events.py EXPECTED ACTUAL; exit status 0 when they match.
"""
import json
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


expected, actual = events(sys.argv[1]), events(sys.argv[2])
if not expected:
    print(f"no events in {sys.argv[1]}")
    sys.exit(1)
if expected != actual:
    print(f"expected: {expected}\n  actual: {actual}")
    sys.exit(1)
