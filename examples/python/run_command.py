#!/usr/bin/env python3
"""Runs one command through the library's C interface and prints its events.

Only the standard library: ctypes loads libZAZadIve.so (or ZAZadIve.dll)
and binds the zaz_* functions of ZAZadIve_c.h. With no window, the library
calls the callbacks on its worker thread; the main thread waits for the
answer's last part or a status. Every event is one JSON line, the same as
`qkcmd --json` prints.

    run_command.py --lib build/libZAZadIve.so -s 127.0.0.1:8080 -b all demo quotes
"""
import argparse
import base64
import ctypes
import json
import sys
import tempfile
import threading

ZAZ_OK = 0

RESULT_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                             ctypes.c_int32, ctypes.c_int32)
STATUS_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                             ctypes.POINTER(ctypes.c_char), ctypes.c_size_t)


class ZazError(Exception):
    pass


def load(path):
    lib = ctypes.CDLL(path)
    signatures = {
        "zaz_init": [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p],
        "zaz_connect": [ctypes.c_char_p, ctypes.c_char_p],
        "zaz_add_sink": [RESULT_FN, STATUS_FN, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int32)],
        "zaz_remove_sink": [ctypes.c_int32],
        "zaz_task_create": [ctypes.POINTER(ctypes.c_void_p)],
        "zaz_task_set_module": [ctypes.c_void_p, ctypes.c_char_p],
        "zaz_task_set_command": [ctypes.c_void_p, ctypes.c_char_p],
        "zaz_task_set_cache_key": [ctypes.c_void_p, ctypes.c_char_p],
        "zaz_task_set_body": [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t],
        "zaz_task_set_timeout": [ctypes.c_void_p, ctypes.c_int32],
        "zaz_task_start": [ctypes.c_void_p],
        "zaz_task_release": [ctypes.c_void_p],
        "zaz_task_get_data": [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32,
                              ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte)),
                              ctypes.POINTER(ctypes.c_size_t)],
    }
    for name, args in signatures.items():
        fn = getattr(lib, name)
        fn.argtypes = args
        fn.restype = ctypes.c_int
    for name in ("zaz_disconnect", "zaz_fini"):
        getattr(lib, name).restype = None
    lib.zaz_free.argtypes = [ctypes.c_void_p]
    lib.zaz_free.restype = None
    return lib


def check(rc, what):
    if rc != ZAZ_OK:
        raise ZazError(f"{what} failed: {rc}")


class Run:
    """One task, its events as qkcmd --json prints them, and its end."""

    def __init__(self, lib, timeout_s):
        self.lib = lib
        self.timeout_s = timeout_s
        self.task = ctypes.c_void_p()
        self.done = threading.Event()
        self.lines = []
        # Kept alive as long as the library may call them.
        self.on_result = RESULT_FN(self._result)
        self.on_status = STATUS_FN(self._status)

    def _result(self, _user, task_id, seq_no, total_no, complete):
        data = ctypes.POINTER(ctypes.c_ubyte)()
        length = ctypes.c_size_t()
        rc = self.lib.zaz_task_get_data(self.task, seq_no, 0, ctypes.byref(data),
                                        ctypes.byref(length))
        event = {"event": "result", "task": task_id, "seq": seq_no, "total": total_no,
                 "complete": bool(complete), "fetched": rc == ZAZ_OK}
        if rc == ZAZ_OK:
            part = ctypes.string_at(data, length.value)
            self.lib.zaz_free(data)
        else:
            part = b""
        event["bytes"] = len(part)
        event["data"] = base64.b64encode(part).decode()
        self.lines.append(event)
        if complete:
            self.done.set()

    def _status(self, _user, task_id, code, text, text_len):
        self.lines.append({"event": "status", "task": task_id, "code": code,
                           "text": ctypes.string_at(text, text_len).decode("utf-8", "replace")})
        self.done.set()

    def run(self, module, command, body, cache_key):
        """True when the answer ended (its last part or a status) in time."""
        lib = self.lib
        sink = ctypes.c_int32()
        check(lib.zaz_add_sink(self.on_result, self.on_status, None, ctypes.byref(sink)),
              "zaz_add_sink")
        try:
            check(lib.zaz_task_create(ctypes.byref(self.task)), "zaz_task_create")
            check(lib.zaz_task_set_module(self.task, module.encode()), "zaz_task_set_module")
            check(lib.zaz_task_set_command(self.task, command.encode()), "zaz_task_set_command")
            check(lib.zaz_task_set_body(self.task, body, len(body)), "zaz_task_set_body")
            check(lib.zaz_task_set_timeout(self.task, int(self.timeout_s * 1000)),
                  "zaz_task_set_timeout")
            if cache_key:
                check(lib.zaz_task_set_cache_key(self.task, cache_key.encode()),
                      "zaz_task_set_cache_key")
            check(lib.zaz_task_start(self.task), "zaz_task_start")
            # The task's own timeout ends it with a status; this is the last resort.
            ended = self.done.wait(self.timeout_s + 30)
            check(lib.zaz_task_release(self.task), "zaz_task_release")
        finally:
            # After this returns the callbacks are never called again.
            lib.zaz_remove_sink(sink.value)
        return ended


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lib", default="libZAZadIve.so", help="the library to load")
    parser.add_argument("-s", "--server", required=True, help="HOST[:PORT][/PREFIX]")
    parser.add_argument("-d", "--data-dir", help="data directory (default: a fresh one)")
    parser.add_argument("-b", "--body", default="", help="request body")
    parser.add_argument("-k", "--cache-key", default="", help="cache key")
    parser.add_argument("--timeout", type=float, default=30, help="seconds")
    parser.add_argument("module")
    parser.add_argument("command")
    args = parser.parse_args()

    lib = load(args.lib)
    with tempfile.TemporaryDirectory() as fresh:
        check(lib.zaz_init(None, (args.data_dir or fresh).encode(), b"python", b""), "zaz_init")
        try:
            check(lib.zaz_connect(args.server.encode(), None), "zaz_connect")
            run = Run(lib, args.timeout)
            ended = run.run(args.module, args.command, args.body.encode(), args.cache_key)
        finally:
            lib.zaz_disconnect()
            lib.zaz_fini()
    for event in run.lines:
        print(json.dumps(event, separators=(",", ":"), sort_keys=True))
    if not ended:
        print("no end of the answer", file=sys.stderr)
        return 2
    return 1 if any(e["event"] == "status" and e["code"] != 304 for e in run.lines) else 0


if __name__ == "__main__":
    sys.exit(main())
