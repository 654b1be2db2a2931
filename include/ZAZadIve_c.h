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

/* One command; owned by the library. Valid from zaz_task_create until
 * zaz_task_release or zaz_fini. */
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
/* server: host[:port][/prefix]; cookie may be null. ZAZ_E_REFUSED for a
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

/* Frees a buffer the library handed out; null is ignored. */
ZAZ_C_API void ZAZ_CALL zaz_free(void* buffer);

#ifdef __cplusplus
}
#endif

#endif /* ZAZADIVE_C_H_ */
