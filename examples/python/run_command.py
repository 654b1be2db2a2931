#!/usr/bin/env python3
"""Runs one command through the zazadive module and prints its events.

Every event is one JSON line, the same as `qkcmd --json` prints: the same
keys in the same order, compact, non-ASCII text as it is. With no window,
the library calls the sink on its worker thread; the main thread waits for
the answer's last part or a status.

    pip install --no-build-isolation --target build/py python/
    PYTHONPATH=build/py python3 examples/python/run_command.py \\
        --lib build/native/libZAZadIve.so -s 127.0.0.1:8080 -b all demo quotes

--lib (or ZAZADIVE_LIBRARY) names the library; without either, the module
looks beside itself, then in the prefix it was installed from.
"""
import argparse
import base64
import json
import os
import sys
import tempfile
import threading

import zazadive


class Events:
    """Every event of every task, as qkcmd --json prints them."""

    def __init__(self):
        self.task = None
        self.lines = []
        self.failed = False
        self.done = threading.Event()
        self.lock = threading.Lock()

    def on_result(self, task_id, seq, total, complete):
        part = self.task.data(seq) if self.task is not None and task_id == self.task.id else None
        data = part or b""
        self._add({"event": "result", "task": task_id, "seq": seq, "total": total,
                   "complete": complete, "fetched": part is not None, "bytes": len(data),
                   "data": base64.b64encode(data).decode()})
        if complete:
            self.done.set()

    def on_status(self, task_id, code, text):
        self._add({"event": "status", "task": task_id, "code": code, "text": text})
        if self.task is not None and task_id == self.task.id:
            self.failed = code != zazadive.UNCHANGED
            self.done.set()

    def _add(self, event):
        line = json.dumps(event, separators=(",", ":"), ensure_ascii=False)
        with self.lock:
            self.lines.append(line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lib", help="the library's file (default: ZAZADIVE_LIBRARY)")
    parser.add_argument("-s", "--server", required=True, help="HOST[:PORT][/PREFIX]")
    parser.add_argument("-d", "--data-dir", help="data directory (default: a fresh one)")
    parser.add_argument("-b", "--body", default="", help="request body")
    parser.add_argument("-k", "--cache-key", help="cache key")
    parser.add_argument("--timeout", type=float, default=30, help="seconds")
    parser.add_argument("module")
    parser.add_argument("command")
    args = parser.parse_args()
    if args.lib:
        os.environ["ZAZADIVE_LIBRARY"] = args.lib

    events = Events()
    with tempfile.TemporaryDirectory() as fresh, \
            zazadive.Service(args.data_dir or fresh, server=args.server) as service, \
            service.sink(events.on_result, events.on_status), \
            service.task(args.module, args.command, body=args.body.encode(),
                         cache_key=args.cache_key, timeout=args.timeout) as task:
        events.task = task
        task.start()
        # The task's own timeout ends it with a status; this is the last resort.
        ended = events.done.wait(args.timeout + 30)
    for line in events.lines:
        print(line)
    if not ended:
        print("no end of the answer", file=sys.stderr)
        return 2
    return 1 if events.failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (zazadive.Error, OSError) as e:
        print(e, file=sys.stderr)
        sys.exit(3)
