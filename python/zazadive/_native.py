"""Loads the library and declares the C interface's functions to ctypes."""
import ctypes
import os
import sys
import threading

_WINDOWS = sys.platform == "win32"
_NAMES = ("ZAZadIve.dll",) if _WINDOWS else ("libZAZadIve.so.0", "libZAZadIve.so")

c_int32 = ctypes.c_int32
c_size_t = ctypes.c_size_t
c_void_p = ctypes.c_void_p
c_char_p = ctypes.c_char_p
_bytes_p = ctypes.POINTER(ctypes.c_ubyte)

# The callbacks are __cdecl on 32-bit Windows and the platform's default
# elsewhere: CFUNCTYPE on both.
RESULT_FN = ctypes.CFUNCTYPE(None, c_void_p, c_int32, c_int32, c_int32, c_int32)
STATUS_FN = ctypes.CFUNCTYPE(None, c_void_p, c_int32, c_int32, ctypes.POINTER(ctypes.c_char),
                             c_size_t)


class FailureRecord(ctypes.Structure):
    _fields_ = [("kind", c_int32), ("code", c_int32), ("part", c_int32), ("total", c_int32),
                ("text", ctypes.c_char * 160)]


# name: (restype, argtypes); functions returning int give ZAZ_OK or ZAZ_E_*.
_SIGNATURES = {
    "zaz_init": (ctypes.c_int, [c_void_p, c_char_p, c_char_p, c_char_p]),
    "zaz_connect": (ctypes.c_int, [c_char_p, c_char_p]),
    "zaz_disconnect": (None, []),
    "zaz_fini": (None, []),
    "zaz_set_server_time": (ctypes.c_int, [c_int32, c_int32]),
    "zaz_set_log_keep_days": (ctypes.c_int, [c_int32]),
    "zaz_add_sink": (ctypes.c_int, [RESULT_FN, STATUS_FN, c_void_p, ctypes.POINTER(c_int32)]),
    "zaz_remove_sink": (ctypes.c_int, [c_int32]),
    "zaz_task_create": (ctypes.c_int, [ctypes.POINTER(c_void_p)]),
    "zaz_task_get_id": (ctypes.c_int, [c_void_p, ctypes.POINTER(c_int32)]),
    "zaz_task_set_run_mode": (ctypes.c_int, [c_void_p, c_int32]),
    "zaz_task_set_module": (ctypes.c_int, [c_void_p, c_char_p]),
    "zaz_task_set_command": (ctypes.c_int, [c_void_p, c_char_p]),
    "zaz_task_set_cache_key": (ctypes.c_int, [c_void_p, c_char_p]),
    "zaz_task_set_user_id": (ctypes.c_int, [c_void_p, c_char_p]),
    "zaz_task_set_body": (ctypes.c_int, [c_void_p, c_char_p, c_size_t]),
    "zaz_task_set_interval": (ctypes.c_int, [c_void_p, c_int32]),
    "zaz_task_set_timeout": (ctypes.c_int, [c_void_p, c_int32]),
    "zaz_task_get_command": (ctypes.c_int, [c_void_p, ctypes.POINTER(c_void_p),
                                            ctypes.POINTER(c_size_t)]),
    "zaz_task_get_cache_key": (ctypes.c_int, [c_void_p, ctypes.POINTER(c_void_p),
                                              ctypes.POINTER(c_size_t)]),
    "zaz_task_start": (ctypes.c_int, [c_void_p]),
    "zaz_task_stop": (ctypes.c_int, [c_void_p]),
    "zaz_task_cancel": (ctypes.c_int, [c_void_p]),
    "zaz_task_is_cancelled": (ctypes.c_int, [c_void_p, ctypes.POINTER(c_int32)]),
    "zaz_task_release": (ctypes.c_int, [c_void_p]),
    "zaz_task_get_data": (ctypes.c_int, [c_void_p, c_int32, c_int32, ctypes.POINTER(_bytes_p),
                                         ctypes.POINTER(c_size_t)]),
    "zaz_free": (None, [c_void_p]),
    "zaz_version": (c_char_p, []),
}
# Newer functions: bound when the library has them.
_OPTIONAL = {
    "zaz_task_last_failure": (ctypes.c_int, [c_int32, ctypes.POINTER(FailureRecord)]),
    "zaz_failure_name": (c_char_p, [c_int32]),
    "zaz_task_set_run_deadline": (ctypes.c_int, [c_void_p, c_int32]),
    "zaz_task_set_min_speed": (ctypes.c_int, [c_void_p, c_int32, c_int32]),
    "zaz_set_ca_file": (ctypes.c_int, [c_char_p]),
    "zaz_set_proxy_credentials": (ctypes.c_int, [c_char_p, c_char_p]),
    "zaz_set_max_transfers": (ctypes.c_int, [c_int32]),
}


def _candidates():
    chosen = os.environ.get("ZAZADIVE_LIBRARY")
    if chosen:
        return [chosen]
    here = os.path.dirname(os.path.abspath(__file__))
    found = [os.path.join(here, name) for name in _NAMES]
    try:
        from . import _installed  # written by cmake --install

        found += [os.path.join(_installed.LIBRARY_DIR, name) for name in _NAMES]
    except ImportError:
        pass
    return found + list(_NAMES)


def _open():
    tried = []
    for path in _candidates():
        if os.sep in path and not os.path.exists(path):
            tried.append(f"{path}: no such file")
            continue
        try:
            return ctypes.CDLL(path)
        except OSError as e:
            tried.append(f"{path}: {e}")
    raise OSError("the ZAZadIve library could not be loaded (set ZAZADIVE_LIBRARY to its file): "
                  + "; ".join(tried))


def _bind(lib):
    for name, (restype, argtypes) in _SIGNATURES.items():
        fn = getattr(lib, name)
        fn.restype, fn.argtypes = restype, argtypes
    for name, (restype, argtypes) in _OPTIONAL.items():
        fn = getattr(lib, name, None)
        if fn is not None:
            fn.restype, fn.argtypes = restype, argtypes
    return lib


_lib = None
_lib_lock = threading.Lock()


def lib():
    """The library, loaded and declared on first use."""
    global _lib
    with _lib_lock:
        if _lib is None:
            _lib = _bind(_open())
        return _lib


def has(name):
    return hasattr(lib(), name)


def function(name):
    """A function of the library; NotImplementedError when this one has none."""
    fn = getattr(lib(), name, None)
    if fn is None:
        raise NotImplementedError(f"{name}: not in this version of the library")
    return fn


def bytes_p():
    return _bytes_p()
