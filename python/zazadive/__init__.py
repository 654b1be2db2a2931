"""The ZAZadIve command service library, through its C interface.

    with zazadive.Service(data_dir, server="127.0.0.1:8080") as service:
        parts = service.run("demo", "quotes", body=b"all")

Calls the library refuses raise Error (its ZAZ_E_* code in .code); a run
that ends with a failure status raises TaskFailed, with the status, its
text and the failure class (.kind, one of FAIL_*) when the library tells it.
"""
from ._errors import *  # noqa: F401,F403 (the codes and failure classes)
from ._errors import Error, Failure, TaskFailed
from ._service import (RUN_ONCE, RUN_PERIODIC, RUN_REFRESH, UNCHANGED, Part, Service, Sink, Task,
                       set_log_keep_days, version)

__all__ = ["Error", "Failure", "TaskFailed", "Service", "Sink", "Task", "Part", "version",
           "set_log_keep_days", "RUN_ONCE", "RUN_PERIODIC", "RUN_REFRESH", "UNCHANGED"]
