"""The service, its sinks and its tasks."""
import ctypes
import threading
from collections import namedtuple

from . import _native
from ._errors import E_NODATA, FAIL_NONE, Failure, TaskFailed, check

RUN_ONCE = 0
RUN_PERIODIC = 1
RUN_REFRESH = 2

# A status code that is no failure: the answer is unchanged since the last.
UNCHANGED = 304

# One part of an answer; data is None when it could not be fetched.
Part = namedtuple("Part", "seq total complete data")


# Counts the library's stops: a task or sink made before the last one went
# with it, and closing it later has nothing left to release.
_stops = 0


def _text(value):
    return None if value is None else value.encode("utf-8")


def version():
    """The library's version, "MAJOR.MINOR.PATCH"."""
    return _native.lib().zaz_version().decode("ascii")


def set_log_keep_days(days):
    """Days of log files kept (0: all), from the next start of a service."""
    check("zaz_set_log_keep_days", _native.lib().zaz_set_log_keep_days(days))


class Sink:
    """A pair of callbacks for every task's events, registered until closed.

    on_result(task_id, seq, total, complete) and on_status(task_id, code,
    text) are called on the library's worker thread; an exception they raise
    is printed and dropped, since it cannot cross into the library.
    """

    def __init__(self, on_result=None, on_status=None):
        self._lib = _native.lib()
        # Kept alive for as long as the library may call them.
        self._result_fn = _native.RESULT_FN(
            lambda _user, task, seq, total, complete: on_result(task, seq, total, bool(complete))
        ) if on_result else _native.RESULT_FN()
        self._status_fn = _native.STATUS_FN(
            lambda _user, task, code, text, length: on_status(
                task, code, ctypes.string_at(text, length).decode("utf-8", "replace"))
        ) if on_status else _native.STATUS_FN()
        sink_id = ctypes.c_int32()
        check("zaz_add_sink",
              self._lib.zaz_add_sink(self._result_fn, self._status_fn, None, ctypes.byref(sink_id)))
        self.id = sink_id.value
        self._open = True
        self._made_after = _stops

    def close(self):
        """After this returns the callbacks are never called again."""
        if self._open:
            self._open = False
            if self._made_after == _stops:
                check("zaz_remove_sink", self._lib.zaz_remove_sink(self.id))

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


class Task:
    """One command; released when closed (or with the service)."""

    def __init__(self, module, command, body=b"", cache_key=None, user_id=None, timeout=None,
                 run_mode=RUN_ONCE, interval=None, run_deadline=None, min_speed=None):
        self._lib = _native.lib()
        handle = ctypes.c_void_p()
        check("zaz_task_create", self._lib.zaz_task_create(ctypes.byref(handle)))
        self._handle = handle
        self._made_after = _stops
        try:
            self._set("zaz_task_set_module", _text(module))
            self._set("zaz_task_set_command", _text(command))
            if body:
                body = bytes(body)
                self._set("zaz_task_set_body", body, len(body))
            if cache_key is not None:
                self._set("zaz_task_set_cache_key", _text(cache_key))
            if user_id is not None:
                self._set("zaz_task_set_user_id", _text(user_id))
            if timeout is not None:
                self._set("zaz_task_set_timeout", int(timeout * 1000))
            self._set("zaz_task_set_run_mode", run_mode)
            if interval is not None:
                self._set("zaz_task_set_interval", int(interval * 1000))
            if run_deadline is not None:
                self._set("zaz_task_set_run_deadline", int(run_deadline * 1000))
            if min_speed is not None:
                bytes_per_second, seconds = min_speed
                self._set("zaz_task_set_min_speed", bytes_per_second, seconds)
            task_id = ctypes.c_int32()
            self._set("zaz_task_get_id", ctypes.byref(task_id))
            self.id = task_id.value
        except BaseException:
            self.close()
            raise

    def _set(self, function, *args):
        check(function, _native.function(function)(self._handle, *args))

    def _string(self, function):
        text = ctypes.c_void_p()
        length = ctypes.c_size_t()
        self._set(function, ctypes.byref(text), ctypes.byref(length))
        try:
            return ctypes.string_at(text, length.value).decode("utf-8", "replace")
        finally:
            self._lib.zaz_free(text)

    @property
    def command(self):
        return self._string("zaz_task_get_command")

    @property
    def cache_key(self):
        return self._string("zaz_task_get_cache_key")

    def start(self):
        self._set("zaz_task_start")

    def stop(self):
        self._set("zaz_task_stop")

    def cancel(self):
        self._set("zaz_task_cancel")

    @property
    def cancelled(self):
        flag = ctypes.c_int32()
        self._set("zaz_task_is_cancelled", ctypes.byref(flag))
        return bool(flag.value)

    def data(self, seq, ignore_expiry=False):
        """Part seq of the answer as bytes; None when it is not there."""
        data = _native.bytes_p()
        length = ctypes.c_size_t()
        rc = self._lib.zaz_task_get_data(self._handle, seq, int(ignore_expiry), ctypes.byref(data),
                                         ctypes.byref(length))
        if rc == E_NODATA:  # no such part, or expired
            return None
        check("zaz_task_get_data", rc)
        try:
            return ctypes.string_at(data, length.value)
        finally:
            self._lib.zaz_free(data)

    def last_failure(self):
        """Why the last run failed, a Failure; None when it did not, or
        when the library does not tell."""
        return _last_failure(self._lib, self.id)

    def close(self):
        if self._handle is not None:
            handle, self._handle = self._handle, None
            if self._made_after == _stops:
                check("zaz_task_release", self._lib.zaz_task_release(handle))

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


def _last_failure(lib, task_id):
    if not _native.has("zaz_task_last_failure"):
        return None
    record = _native.FailureRecord()
    if lib.zaz_task_last_failure(task_id, ctypes.byref(record)) != 0 or record.kind == FAIL_NONE:
        return None
    name = lib.zaz_failure_name(record.kind).decode("ascii", "replace")
    return Failure(record.kind, name, record.code, record.part, record.total,
                   record.text.decode("utf-8", "replace"))


class Service:
    """The library's one service: started on entering, stopped on leaving.

    Without a window the sinks are called on the library's worker thread.
    """

    def __init__(self, data_dir, app_name="python", lang="", server=None, cookie=None):
        self._args = (str(data_dir), app_name, lang)
        self._server = (server, cookie)

    def __enter__(self):
        lib = _native.lib()
        data_dir, app_name, lang = self._args
        check("zaz_init", lib.zaz_init(None, _text(data_dir), _text(app_name), _text(lang)))
        try:
            if self._server[0] is not None:
                self.connect(*self._server)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *_):
        global _stops
        lib = _native.lib()
        lib.zaz_disconnect()
        lib.zaz_fini()
        _stops += 1

    def connect(self, server, cookie=None):
        """server: HOST[:PORT][/PREFIX]."""
        check("zaz_connect", _native.lib().zaz_connect(_text(server), _text(cookie)))

    def disconnect(self):
        _native.lib().zaz_disconnect()

    def set_server_time(self, date, time):
        """The server's local time: date yyyymmdd, time hhmmss."""
        check("zaz_set_server_time", _native.lib().zaz_set_server_time(date, time))

    def set_ca_file(self, path):
        """A PEM file of CA certificates trusted beside the system's; None: none."""
        check("zaz_set_ca_file", _native.function("zaz_set_ca_file")(_text(path)))

    def set_proxy_credentials(self, user, password):
        """For a proxy that asks (407); user None: none. Kept in memory only."""
        check("zaz_set_proxy_credentials",
              _native.function("zaz_set_proxy_credentials")(_text(user), _text(password)))

    def set_max_transfers(self, count):
        """How many runs may be on the network at once in this process."""
        check("zaz_set_max_transfers", _native.function("zaz_set_max_transfers")(count))

    def sink(self, on_result=None, on_status=None):
        return Sink(on_result, on_status)

    def task(self, module, command, **settings):
        """A Task; settings: body, cache_key, user_id, timeout (seconds, the
        longest silence), run_mode, interval (seconds), run_deadline
        (seconds), min_speed ((bytes_per_second, seconds))."""
        return Task(module, command, **settings)

    def run(self, module, command, body=b"", cache_key=None, timeout=30.0, wait=None, **settings):
        """Runs one command and gives its answer's parts, or None when the
        answer is unchanged (status 304). A failure status raises
        TaskFailed; an answer that has not ended after wait seconds (the
        task's timeout plus 30 unless given) raises TimeoutError. Further
        settings are those of task()."""
        run = _Run()
        with Sink(run.on_result, run.on_status), \
                Task(module, command, body=body, cache_key=cache_key, timeout=timeout,
                     **settings) as task:
            run.task = task
            task.start()
            if not run.done.wait(timeout + 30 if wait is None else wait):
                raise TimeoutError(f"no end of the answer to {module}/{command}")
            with run.lock:
                status = run.status
                parts = list(run.parts)
            if status is not None and status[0] != UNCHANGED:
                raise TaskFailed(task.id, status[0], status[1], task.last_failure())
            return None if status is not None else parts


class _Run:
    """The events of one task, gathered on the worker thread."""

    def __init__(self):
        self.task = None
        self.lock = threading.Lock()
        self.done = threading.Event()
        self.parts = []
        self.status = None

    def on_result(self, task_id, seq, total, complete):
        if self.task is None or task_id != self.task.id:
            return
        part = Part(seq, total, complete, self.task.data(seq))
        with self.lock:
            self.parts.append(part)
        if complete:
            self.done.set()

    def on_status(self, task_id, code, text):
        if self.task is None or task_id != self.task.id:
            return
        with self.lock:
            self.status = (code, text)
        self.done.set()
