/* ZAZadIve: the C interface.
 *
 * The same service as ZAZadIve.h, for hosts built with any C or C++
 * compiler and for other languages (ctypes, P/Invoke, FFI): plain C types
 * only, exported by name (zaz_*), with fixed ordinals in the DLL.
 *
 * Calling convention: every function and callback is __cdecl on 32-bit
 * Windows (ZAZ_CALL), the platform's default elsewhere.
 * Strings: UTF-8, zero-terminated; bytes that may hold zeros come with a
 * length. Every buffer the library hands out is freed with zaz_free.
 * Errors: every function that can fail returns ZAZ_OK or a negative ZAZ_E_*
 * code; nothing is thrown.
 *
 * Typical use, all on the host's UI thread:
 *   zaz_init(hwnd, data_dir, app_name, "");
 *   zaz_connect("host:8080", cookie);
 *   zaz_add_sink(on_result, on_status, user, &sink_id);
 *   zaz_task_create(&task);
 *   zaz_task_set_module(task, "mod"); zaz_task_set_command(task, "cmd");
 *   zaz_task_set_body(task, body, body_len);
 *   zaz_task_start(task);
 *   // in the window procedure, for uMsg == ZAZ_WM_NOTIFY:
 *   //   zaz_dispatch_notify(wParam, lParam);   // calls the sinks here
 *   zaz_task_release(task);
 *   zaz_remove_sink(sink_id); zaz_disconnect(); zaz_fini();
 *
 * With a null window the sinks are called on the library's worker thread
 * and nothing is posted.
 *
 * Both interfaces drive one service: a host may mix them in one process.
 * zaz_fini and zaZadIveFini are the same and end every task and sink.
 */
#ifndef ZAZADIVE_C_H_
#define ZAZADIVE_C_H_

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define ZAZ_CALL __cdecl
#if defined(ZAZADIVE_BUILDING)
#define ZAZ_C_API /* exported by the module definition */
#else
#define ZAZ_C_API __declspec(dllimport)
#endif
#else
#define ZAZ_CALL
#define ZAZ_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Posted to the host's window for every record waiting in the channel
 * (WM_USER + 0x66, the same message as WM_CMDSVC_NOTIFY). */
#define ZAZ_WM_NOTIFY 0x0466

/* Return codes. */
#define ZAZ_OK 0
#define ZAZ_E_ARG (-1)     /* a null, unknown or malformed argument */
#define ZAZ_E_STATE (-2)   /* not possible now: already started, not started */
#define ZAZ_E_REFUSED (-3) /* the service refused: a bad server or cookie, a bad time */
#define ZAZ_E_NODATA (-4)  /* no such part, or no record behind the message */
#define ZAZ_E_NOMEM (-5)   /* out of memory */
#define ZAZ_E_FAILED (-6)  /* the library failed inside */

/* Notification kinds (zaz_notify.type). */
#define ZAZ_NOTIFY_RESULT 0 /* a part of a command's answer is ready */
#define ZAZ_NOTIFY_STATUS 1 /* a command reports a status code with a text */

/* Run modes (zaz_task_set_run_mode). */
#define ZAZ_RUN_ONCE 0     /* runs when started */
#define ZAZ_RUN_PERIODIC 1 /* and again every interval */
#define ZAZ_RUN_REFRESH 2  /* and again whenever its answer has expired */

/* Why a task's last run failed: its class (ZAZ_FAIL_*), beside the fixed
 * status text the sinks get. */
#define ZAZ_FAIL_NONE 0            /* the last run did not fail (or none ended yet) */
#define ZAZ_FAIL_REFUSED 1         /* the server refused the connection */
#define ZAZ_FAIL_UNKNOWN_HOST 2    /* the server's name could not be resolved */
#define ZAZ_FAIL_CONNECT_TIMEOUT 3 /* no connection within the time-out */
#define ZAZ_FAIL_SEND_TIMEOUT 4    /* the request could not be sent within the time-out */
#define ZAZ_FAIL_SILENCE_TIMEOUT 5 /* the answer stayed silent for longer than the time-out */
#define ZAZ_FAIL_HEAD_TIMEOUT 6    /* the answer's head was not in within its deadline */
#define ZAZ_FAIL_RUN_TIMEOUT 7     /* the run's whole-run deadline passed */
#define ZAZ_FAIL_TOO_SLOW 8        /* the answer came slower than the progress bound */
#define ZAZ_FAIL_TLS_UNTRUSTED 9   /* the server's certificate is not trusted */
#define ZAZ_FAIL_TLS_NAME 10       /* the certificate does not name the server */
#define ZAZ_FAIL_TLS_EXPIRED 11    /* the certificate has expired or is not valid yet */
#define ZAZ_FAIL_TLS 12            /* another TLS failure */
#define ZAZ_FAIL_PROXY_AUTH 13     /* the proxy needs authentication (407) */
#define ZAZ_FAIL_PROXY 14          /* the proxy could not be reached */
#define ZAZ_FAIL_HTTP_STATUS 15    /* code: the HTTP status, neither 200 nor 304 */
#define ZAZ_FAIL_CUT 16            /* the answer ended after part `part` of `total` */
#define ZAZ_FAIL_DAMAGED 17        /* a frame failed its check or could not be read */
#define ZAZ_FAIL_TOO_LARGE 18      /* the answer passed a size or part limit */
#define ZAZ_FAIL_SERVER_STATUS 19  /* the server answered with a status: code is its code */
#define ZAZ_FAIL_BAD_HEAD 20       /* the answer's head is not a valid HTTP/1.x head */
#define ZAZ_FAIL_ENCODING 21       /* a Content-Encoding that could not be decoded */
#define ZAZ_FAIL_CONNECTION 22     /* the connection failed or was cut (code: WinInet's) */
#define ZAZ_FAIL_LOCAL 23          /* nothing could be sent: no session, a bad URL, memory */

/* A task's last failure (zaz_task_last_failure). */
typedef struct zaz_failure {
  int32_t kind;   /* ZAZ_FAIL_* */
  int32_t code;   /* the WinInet error, the HTTP status or the server's code; 0: none */
  int32_t part;   /* ZAZ_FAIL_CUT: the parts that came; else 0 */
  int32_t total;  /* ZAZ_FAIL_CUT: the parts the answer announced; else 0 */
  char text[160]; /* a short English text, zero-terminated */
} zaz_failure;

/* One command; owned by the library. Valid from zaz_task_create until
 * zaz_task_release or zaz_fini. A handle is an opaque value, not an
 * address, and never handed out twice in a process: a stale one is
 * refused (ZAZ_E_ARG), never taken for a newer task. */
typedef struct zaz_task zaz_task;

/* Called for every part of an answer: fetch it with zaz_task_get_data. */
typedef void(ZAZ_CALL* zaz_result_fn)(void* user, int32_t task_id, int32_t seq_no, int32_t total_no,
                                      int32_t complete);
/* Called for a status; text is text_len bytes (plus a zero byte), valid
 * only during the call. */
typedef void(ZAZ_CALL* zaz_status_fn)(void* user, int32_t task_id, int32_t code, const char* text,
                                      size_t text_len);

/* One record fetched from a ZAZ_WM_NOTIFY message. */
typedef struct zaz_notify {
  int32_t type; /* ZAZ_NOTIFY_RESULT or ZAZ_NOTIFY_STATUS */
  int32_t task_id;
  int32_t seq_no;   /* result: part number */
  int32_t total_no; /* result: number of parts */
  int32_t complete; /* result: 1 for the last part */
  int32_t code;     /* status: status code */
  char* text;       /* status: the text, zero-terminated, freed with zaz_free; else null */
  size_t text_len;  /* status: its length in bytes */
} zaz_notify;

/* Starts the service. window: the host's HWND, or null for delivery on
 * the worker thread. lang may be null. ZAZ_E_STATE when already started. */
ZAZ_C_API int ZAZ_CALL zaz_init(void* window, const char* data_dir, const char* app_name,
                                const char* lang);
/* server: [http://|https://]host[:port][/prefix], as zaZadIveConnect takes
 * it (https: TLS on any port; no scheme: TLS on port 443); cookie may be null. ZAZ_E_REFUSED for a
 * malformed server or a cookie with a control character or a space; the
 * library is then disconnected. */
ZAZ_C_API int ZAZ_CALL zaz_connect(const char* server, const char* cookie);
ZAZ_C_API void ZAZ_CALL zaz_disconnect(void);
/* Stops everything; every task handle and sink is gone afterwards. */
ZAZ_C_API void ZAZ_CALL zaz_fini(void);
/* date = yyyymmdd, time = hhmmss, the server's local time. ZAZ_E_REFUSED
 * for a value out of range, which changes nothing. */
ZAZ_C_API int ZAZ_CALL zaz_set_server_time(int32_t date, int32_t time);
/* How many days of log files to keep: when the log opens (at init), the
 * day files dated more than days before today are removed; 0 keeps them
 * all. 14 unless set. Takes effect at the next init. ZAZ_E_ARG when
 * negative. */
ZAZ_C_API int ZAZ_CALL zaz_set_log_keep_days(int32_t days);

/* Registers a sink (either callback may be null) and gives its id. After
 * zaz_remove_sink returns, its callbacks are never called again (one in
 * progress on another thread has returned); a sink may remove itself from
 * inside its own callback. */
ZAZ_C_API int ZAZ_CALL zaz_add_sink(zaz_result_fn on_result, zaz_status_fn on_status, void* user,
                                    int32_t* sink_id);
ZAZ_C_API int ZAZ_CALL zaz_remove_sink(int32_t sink_id);

/* Fetches the record behind one ZAZ_WM_NOTIFY message (its wParam and
 * lParam), without calling any sink. ZAZ_E_NODATA when there is none (the
 * task was released meanwhile): *record is then zeroed. */
ZAZ_C_API int ZAZ_CALL zaz_get_notify(uintptr_t wparam, intptr_t lparam, zaz_notify* record);
/* Calls the sinks on this thread with a fetched record; the record is left
 * as it is (free its text with zaz_free). */
ZAZ_C_API int ZAZ_CALL zaz_fire_notify(const zaz_notify* record);
/* Both: what a window procedure calls for ZAZ_WM_NOTIFY. */
ZAZ_C_API int ZAZ_CALL zaz_dispatch_notify(uintptr_t wparam, intptr_t lparam);

ZAZ_C_API int ZAZ_CALL zaz_task_create(zaz_task** task);
ZAZ_C_API int ZAZ_CALL zaz_task_get_id(zaz_task* task, int32_t* task_id);
ZAZ_C_API int ZAZ_CALL zaz_task_set_run_mode(zaz_task* task, int32_t mode);
ZAZ_C_API int ZAZ_CALL zaz_task_set_module(zaz_task* task, const char* module);
ZAZ_C_API int ZAZ_CALL zaz_task_set_command(zaz_task* task, const char* command);
ZAZ_C_API int ZAZ_CALL zaz_task_set_cache_key(zaz_task* task, const char* cache_key);
ZAZ_C_API int ZAZ_CALL zaz_task_set_user_id(zaz_task* task, const char* user_id);
ZAZ_C_API int ZAZ_CALL zaz_task_set_body(zaz_task* task, const void* data, size_t length);
ZAZ_C_API int ZAZ_CALL zaz_task_set_interval(zaz_task* task, int32_t milliseconds);
ZAZ_C_API int ZAZ_CALL zaz_task_set_timeout(zaz_task* task, int32_t milliseconds);
/* The command and cache key as set, zero-terminated, freed with zaz_free. */
ZAZ_C_API int ZAZ_CALL zaz_task_get_command(zaz_task* task, char** text, size_t* length);
ZAZ_C_API int ZAZ_CALL zaz_task_get_cache_key(zaz_task* task, char** text, size_t* length);
/* ZAZ_E_REFUSED when the task cannot start. */
ZAZ_C_API int ZAZ_CALL zaz_task_start(zaz_task* task);
ZAZ_C_API int ZAZ_CALL zaz_task_stop(zaz_task* task);
ZAZ_C_API int ZAZ_CALL zaz_task_cancel(zaz_task* task);
ZAZ_C_API int ZAZ_CALL zaz_task_is_cancelled(zaz_task* task, int32_t* cancelled);
/* The handle is gone afterwards. */
ZAZ_C_API int ZAZ_CALL zaz_task_release(zaz_task* task);
/* A copy of part seq_no plus one zero byte that *length does not count,
 * freed with zaz_free. ZAZ_E_NODATA when the part is not there (or has
 * expired, unless ignore_expiry). */
ZAZ_C_API int ZAZ_CALL zaz_task_get_data(zaz_task* task, int32_t seq_no, int32_t ignore_expiry,
                                         unsigned char** data, size_t* length);

/* The last failure of the task with this id (zaz_task_get_id, or
 * ICmdTask::GetTaskId from C++): kind ZAZ_FAIL_NONE when its last run did not
 * fail. A run's failure is kept before its status is reported, and a new
 * run clears it when it starts. ZAZ_E_ARG for an unknown id or null. */
ZAZ_C_API int ZAZ_CALL zaz_task_last_failure(int32_t task_id, zaz_failure* failure);
/* A short name of a failure class ("refused", "unknown host", ...); "unknown"
 * for a value that is not one. Static: never freed. */
ZAZ_C_API const char* ZAZ_CALL zaz_failure_name(int32_t kind);

/* The HTTP exchange of the last run of the task with this id: the request
 * line and headers as sent (the QK-COOKIE value always "***"), the answer's
 * status line and headers as received, each line ended by CRLF, and the
 * milliseconds from the send to the answer's head (-1: no head came). The
 * heads are read when the answer's head is in (both "" when none came),
 * and only while zaz_set_keep_exchange is on (off by default; else both
 * are ""), at most 64 KiB of each: of a longer one, only the status line
 * (the answer's) and a line saying so. Kept before the run's first report;
 * a run answered from the cache leaves the exchange of the last run that
 * went out. Both strings are freed with zaz_free. ZAZ_E_ARG for an unknown id or null. */
ZAZ_C_API int ZAZ_CALL zaz_task_last_exchange(int32_t task_id, char** request_head,
                                              char** response_head, int32_t* ms_to_head);
/* Whether runs that reach their head from now on keep its text (0: no). */
ZAZ_C_API int ZAZ_CALL zaz_set_keep_exchange(int32_t on);

/* Bounds beside the time-out (zaz_task_set_timeout, the longest silence).
 * The head deadline is on by default: status line and headers within two
 * time-outs of the send. A whole-run deadline (0: none, the default) ends a
 * run that has not ended that many milliseconds after its send. A progress
 * bound (0: none, the default) ends a run whose answer brings fewer than
 * bytes_per_second over a span of `seconds` seconds, spans counted one
 * after another from the send. Take effect at the next run. task may also
 * be a C++ host's ICmdTask* of the same service, cast to zaz_task*.
 * ZAZ_E_ARG for a negative value. */
ZAZ_C_API int ZAZ_CALL zaz_task_set_run_deadline(zaz_task* task, int32_t milliseconds);
ZAZ_C_API int ZAZ_CALL zaz_task_set_min_speed(zaz_task* task, int32_t bytes_per_second,
                                              int32_t seconds);

/* The library's version, "MAJOR.MINOR.PATCH", static. */
ZAZ_C_API const char* ZAZ_CALL zaz_version(void);

/* Trust for TLS: a PEM file of CA certificates that is trusted beside the
 * system's store (Linux; under Windows the system store alone decides, and
 * ZAZ_E_REFUSED is returned for a file). Null or "": the system store alone (and
 * $SSL_CERT_FILE, when set, is that file). ZAZ_E_ARG for a file that cannot
 * be read. Takes effect for runs that start afterwards. */
ZAZ_C_API int ZAZ_CALL zaz_set_ca_file(const char* path);
/* Credentials for a proxy that asks for them (407); null user: none. The
 * password is kept in memory only and never logged. */
ZAZ_C_API int ZAZ_CALL zaz_set_proxy_credentials(const char* user, const char* password);
/* How many runs may be on the network at once in this process (default 64);
 * the rest wait in start order. ZAZ_E_ARG below 1. */
ZAZ_C_API int ZAZ_CALL zaz_set_max_transfers(int32_t count);

/* Frees a buffer the library handed out; null is ignored. */
ZAZ_C_API void ZAZ_CALL zaz_free(void* buffer);

#ifdef __cplusplus
}
#endif

#endif /* ZAZADIVE_C_H_ */
