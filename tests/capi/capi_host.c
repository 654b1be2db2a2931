/* A host in plain C99 that knows only ZAZadIve_c.h: it runs one command
 * through its own window and message loop and prints every event as one
 * JSON line, in the shape qkcmd --json gives.
 *
 *   capi_host SERVER DATA_DIR MODULE COMMAND BODY [CACHE_KEY]
 *
 * Exit status 0 when the run ended with its last part or a status and every
 * check held, else 1 (the reason on standard error). */
#include "ZAZadIve_c.h"

#if defined(ZAZ_HOST_BARE)
#include "BareWin32.h"
#else
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#endif

#define APP_NAME "capihost"

/* The window procedure and the callbacks have no other route to run's state than these statics.
   They carry no lock, because the callbacks are expected on the thread that runs the message loop
   and report a failure if they are not. */
static HWND g_window;
static DWORD g_ui_thread;
static zaz_task* g_task;
static int32_t g_task_id;
/* Set by end_run, so that run can tell a finished run from a message loop that stopped for another
   reason. */
static int g_ended;
static int g_failures;

/* Counts the failure and carries on, so one run can report several. A count above zero turns the
   exit status into 1. */
static void fail(const char* what, long value) {
  fprintf(stderr, "capi_host: %s (%ld)\n", what, value);
  ++g_failures;
}

static void expect_rc(const char* what, int rc, int expected) {
  if (rc != expected) fail(what, (long)rc);
}

/* Takes three bytes at a time as one 24-bit number and prints it as four 6-bit digits. An empty
   part prints nothing. */
static void print_base64(const unsigned char* data, size_t length) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i;
  /* Written as i + 2 < length because length - 2 would wrap round for an unsigned length of 0 or
     1. */
  for (i = 0; i + 2 < length; i += 3) {
    unsigned long v =
        ((unsigned long)data[i] << 16) | ((unsigned long)data[i + 1] << 8) | data[i + 2];
    putchar(digits[(v >> 18) & 63]);
    putchar(digits[(v >> 12) & 63]);
    putchar(digits[(v >> 6) & 63]);
    putchar(digits[v & 63]);
  }
  /* One or two bytes are left over; the missing ones count as zero and '=' fills the group up to
     four. "M" (0x4d) gives digits 19 and 16, so "TQ=="; "Ma" gives 19, 22 and 4, so "TWE=". */
  if (i < length) {
    unsigned long v = (unsigned long)data[i] << 16;
    if (i + 1 < length) v |= (unsigned long)data[i + 1] << 8;
    putchar(digits[(v >> 18) & 63]);
    putchar(digits[(v >> 12) & 63]);
    putchar(i + 1 < length ? digits[(v >> 6) & 63] : '=');
    putchar('=');
  }
}

/* A JSON string; bytes below 0x20 and the two that need it escaped. */
static void print_json_string(const char* text, size_t length) {
  size_t i;
  putchar('"');
  for (i = 0; i < length; ++i) {
    /* Unsigned, since a plain char may be signed and a byte from 0x80 up would then be negative
       and pass the < 0x20 test. */
    unsigned char c = (unsigned char)text[i];
    if (c == '"' || c == '\\') {
      printf("\\%c", c);
    } else if (c < 0x20) {
      printf("\\u%04x", (unsigned)c);
    } else {
      putchar(c);
    }
  }
  putchar('"');
}

static void end_run(void) {
  g_ended = 1;
  PostQuitMessage(0);
}

/* Fetches the part from inside the callback and prints it even when a check failed. A failed fetch
   leaves length at 0, so the line then shows "fetched":false and no data. */
static void ZAZ_CALL on_result(void* user, int32_t task_id, int32_t seq_no, int32_t total_no,
                               int32_t complete) {
  unsigned char* data = NULL;
  size_t length = 0;
  int rc;
  /* The address of g_task serves as a unique token here; its value is not read through user. */
  if (user != &g_task) fail("result: not the sink's own user pointer", 0);
  if (GetCurrentThreadId() != g_ui_thread) fail("result: not on the UI thread", (long)seq_no);
  if (task_id != g_task_id) fail("result: another task", (long)task_id);
  rc = zaz_task_get_data(g_task, seq_no, 0, &data, &length);
  if (rc != ZAZ_OK) {
    fail("result: the part cannot be fetched", (long)rc);
  } else if (data[length] != 0) {
    fail("result: the part has no zero byte behind it", (long)seq_no);
  }
  printf(
      "{\"event\":\"result\",\"seq\":%ld,\"total\":%ld,\"complete\":%s,\"fetched\":%s,"
      "\"bytes\":%lu,\"data\":\"",
      (long)seq_no, (long)total_no, complete ? "true" : "false", rc == ZAZ_OK ? "true" : "false",
      (unsigned long)length);
  print_base64(data, length);
  printf("\"}\n");
  zaz_free(data);
  /* Parts before the last leave the run open; only the complete one ends it, after its line is
     printed. */
  if (complete) end_run();
}

static void ZAZ_CALL on_status(void* user, int32_t task_id, int32_t code, const char* text,
                               size_t text_len) {
  if (user != &g_task) fail("status: not the sink's own user pointer", 0);
  if (GetCurrentThreadId() != g_ui_thread) fail("status: not on the UI thread", (long)code);
  if (task_id != g_task_id) fail("status: another task", (long)task_id);
  if (text == NULL || text[text_len] != 0) fail("status: the text has no zero byte behind it", 0);
  printf("{\"event\":\"status\",\"code\":%ld,\"text\":", (long)code);
  print_json_string(text, text_len);
  printf("}\n");
  /* A status ends the run whatever its code, with or without parts before it. */
  end_run();
}

static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == ZAZ_WM_NOTIFY) {
    /* Fetched and fired apart, so that the record's layout is what a host
     * built by any compiler reads. */
    zaz_notify record;
    int rc = zaz_get_notify((uintptr_t)wparam, (intptr_t)lparam, &record);
    if (rc == ZAZ_OK) {
      if ((WPARAM)record.type != wparam)
        fail("record of another kind than its message", record.type);
      if (record.type == ZAZ_NOTIFY_STATUS && record.text == NULL) fail("status without text", 0);
      expect_rc("zaz_fire_notify", zaz_fire_notify(&record), ZAZ_OK);
      /* The text belongs to this host once fetched, and is freed only after the fire call, since
         on_status reads it during that call. */
      zaz_free(record.text);
    } else if (rc != ZAZ_E_NODATA) {
      fail("zaz_get_notify", (long)rc);
    }
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

/* Makes a message-only window, and gives 0 on failure. A second call in one process would fail, as
   the class name is already registered. */
static int create_window(void) {
  WNDCLASSA wc;
  memset(&wc, 0, sizeof(wc));
  wc.lpfnWndProc = window_proc;
  wc.hInstance = GetModuleHandleA(NULL);
  wc.lpszClassName = "ZazCapiHost";
  if (RegisterClassA(&wc) == 0) return 0;
  g_window = CreateWindowExA(0, "ZazCapiHost", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                             GetModuleHandleA(NULL), NULL);
  return g_window != NULL;
}

/* The task's settings read back through the interface, and the handle
 * refused once released. */
static void check_task_text(zaz_task* task, const char* command, const char* cache_key) {
  char* text = NULL;
  size_t length = 0;
  expect_rc("zaz_task_get_command", zaz_task_get_command(task, &text, &length), ZAZ_OK);
  if (text == NULL || length != strlen(command) || strcmp(text, command) != 0) {
    fail("the command reads back otherwise", (long)length);
  }
  zaz_free(text);
  /* Cleared so that a failing call below is not judged by the pointer just freed. */
  text = NULL;
  expect_rc("zaz_task_get_cache_key", zaz_task_get_cache_key(task, &text, &length), ZAZ_OK);
  /* A task without a key must read back as an empty string and not as NULL; run passes "" for a
     key left out. */
  if (text == NULL || strcmp(text, cache_key) != 0) fail("the cache key reads back otherwise", 0);
  zaz_free(text);
}

static int run(const char* server, const char* data_dir, const char* module, const char* command,
               const char* body, const char* cache_key) {
  int32_t sink_id = 0;
  MSG msg;
  g_ui_thread = GetCurrentThreadId();
  if (!create_window()) {
    fail("no window", 0);
    return 1;
  }
  expect_rc("zaz_init", zaz_init(g_window, data_dir, APP_NAME, ""), ZAZ_OK);
  expect_rc("a second zaz_init", zaz_init(g_window, data_dir, APP_NAME, ""), ZAZ_E_STATE);
  expect_rc("zaz_connect with a bad server", zaz_connect("no server", NULL), ZAZ_E_REFUSED);
  expect_rc("zaz_connect", zaz_connect(server, NULL), ZAZ_OK);
  /* The address of g_task is fixed before the task exists, so the sink can be added first and miss
     no event. */
  expect_rc("zaz_add_sink", zaz_add_sink(on_result, on_status, &g_task, &sink_id), ZAZ_OK);
  expect_rc("zaz_task_create", zaz_task_create(&g_task), ZAZ_OK);
  /* Read before the start, because both callbacks compare against it. */
  expect_rc("zaz_task_get_id", zaz_task_get_id(g_task, &g_task_id), ZAZ_OK);
  expect_rc("zaz_task_set_module", zaz_task_set_module(g_task, module), ZAZ_OK);
  expect_rc("zaz_task_set_command", zaz_task_set_command(g_task, command), ZAZ_OK);
  expect_rc("zaz_task_set_body", zaz_task_set_body(g_task, body, strlen(body)), ZAZ_OK);
  expect_rc("zaz_task_set_timeout", zaz_task_set_timeout(g_task, 30000), ZAZ_OK);
  expect_rc("zaz_task_set_run_mode", zaz_task_set_run_mode(g_task, ZAZ_RUN_ONCE), ZAZ_OK);
  /* Refused, so the mode set just above has to stay in force. */
  expect_rc("a bad run mode", zaz_task_set_run_mode(g_task, 7), ZAZ_E_ARG);
  if (cache_key != NULL) {
    expect_rc("zaz_task_set_cache_key", zaz_task_set_cache_key(g_task, cache_key), ZAZ_OK);
  }
  check_task_text(g_task, command, cache_key != NULL ? cache_key : "");
  expect_rc("zaz_task_start", zaz_task_start(g_task), ZAZ_OK);
  /* After a failed setup step no event might ever come, and GetMessageA would wait for good; the
     loop is skipped and the cleanup still runs. */
  if (g_failures == 0) {
    while (!g_ended && GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
  }
  if (!g_ended && g_failures == 0) fail("the message loop ended before the run", 0);
  expect_rc("zaz_task_release", zaz_task_release(g_task), ZAZ_OK);
  expect_rc("a released task", zaz_task_start(g_task), ZAZ_E_ARG);
  expect_rc("zaz_task_release again", zaz_task_release(g_task), ZAZ_E_ARG);
  expect_rc("zaz_remove_sink", zaz_remove_sink(sink_id), ZAZ_OK);
  expect_rc("zaz_remove_sink again", zaz_remove_sink(sink_id), ZAZ_E_ARG);
  zaz_disconnect();
  zaz_fini();
  /* The window goes last, as the library was given its handle at init. */
  DestroyWindow(g_window);
  fflush(stdout);
  return g_failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  /* Five arguments plus the program's name, and an optional cache key. Status 2 tells wrong usage
     from a failed run. */
  if (argc != 6 && argc != 7) {
    fprintf(stderr, "usage: capi_host SERVER DATA_DIR MODULE COMMAND BODY [CACHE_KEY]\n");
    return 2;
  }
  return run(argv[1], argv[2], argv[3], argv[4], argv[5], argc == 7 ? argv[6] : NULL);
}
