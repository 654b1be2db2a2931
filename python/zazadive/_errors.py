"""What the library refuses and what a run fails with, as exceptions."""
from collections import namedtuple

OK = 0
E_ARG = -1
E_STATE = -2
E_REFUSED = -3
E_NODATA = -4
E_NOMEM = -5
E_FAILED = -6

_CODE_NAMES = {
    E_ARG: "bad argument",
    E_STATE: "not possible now",
    E_REFUSED: "refused",
    E_NODATA: "no data",
    E_NOMEM: "out of memory",
    E_FAILED: "failed inside the library",
}

# Why a run failed: its class (kind, one of FAIL_*), its short name, the
# WinInet error, HTTP status or server code, and for a cut answer the parts
# that came of those announced.
Failure = namedtuple("Failure", "kind name code part total text")


class Error(Exception):
    """A call the library refused: code is its ZAZ_E_* value."""

    def __init__(self, function, code):
        super().__init__(f"{function}: {_CODE_NAMES.get(code, 'unknown error')} ({code})")
        self.function = function
        self.code = code


class TaskFailed(Exception):
    """A run that ended with a failure status.

    status and text are what the sinks got; failure is the run's Failure,
    or None when the library does not tell one.
    """

    def __init__(self, task_id, status, text, failure=None):
        what = f"task {task_id} failed with status {status}: {text}"
        if failure is not None:
            what += f" ({failure.name})"
        super().__init__(what)
        self.task_id = task_id
        self.status = status
        self.text = text
        self.failure = failure

    @property
    def kind(self):
        """The failure class (FAIL_*), None when unknown."""
        return None if self.failure is None else self.failure.kind


def check(function, rc):
    if rc != OK:
        raise Error(function, rc)


# The failure classes of ZAZadIve_c.h (ZAZ_FAIL_*).
(FAIL_NONE, FAIL_REFUSED, FAIL_UNKNOWN_HOST, FAIL_CONNECT_TIMEOUT, FAIL_SEND_TIMEOUT,
 FAIL_SILENCE_TIMEOUT, FAIL_HEAD_TIMEOUT, FAIL_RUN_TIMEOUT, FAIL_TOO_SLOW, FAIL_TLS_UNTRUSTED,
 FAIL_TLS_NAME, FAIL_TLS_EXPIRED, FAIL_TLS, FAIL_PROXY_AUTH, FAIL_PROXY, FAIL_HTTP_STATUS, FAIL_CUT,
 FAIL_DAMAGED, FAIL_TOO_LARGE, FAIL_SERVER_STATUS, FAIL_BAD_HEAD, FAIL_ENCODING, FAIL_CONNECTION,
 FAIL_LOCAL) = range(24)
