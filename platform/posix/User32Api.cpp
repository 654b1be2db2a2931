// user32: message-only windows and per-thread message queues.
#include <windows.h>

#include "MessageQueue.h"
#include "WindowRegistry.h"

using zaz_posix::MessageQueue;
using zaz_posix::WindowRegistry;

namespace {

WindowRegistry& Registry() { return WindowRegistry::Instance(); }

// The window's procedure when hwnd is a window of the calling thread.
WNDPROC OwnProc(HWND hwnd) {
  WindowRegistry::WindowView view;
  if (!Registry().Find(hwnd, &view)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Finding the window is not enough: its procedure may run only on the thread that owns it, so a
  // window of another thread gives null with its own error code.
  if (view.thread_id != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return view.proc;
}

// The return value tells only whether the arguments were good. On FALSE the last error is set and
// *result is untouched, so callers must test the return value before they read the result.
BOOL Retrieve(LPMSG msg, HWND hwnd, UINT min, UINT max, bool remove, bool wait,
              MessageQueue::Result* result) {
  // In Win32 this value asks for messages that belong to no window. It names no window itself, so
  // it must skip the OwnProc check below.
  const HWND thread_only = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
  if (msg == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hwnd != nullptr && hwnd != thread_only && OwnProc(hwnd) == nullptr) {
    // Replaces the ERROR_ACCESS_DENIED that OwnProc sets for another thread's window, so the
    // caller sees one code for both cases.
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *result = Registry().CurrentQueue()->Get(msg, hwnd, min, max, remove, wait);
  return TRUE;
}

}  // namespace

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass) {
  // The starting value serves the null pointer case, where RegisterClass is not called and cannot
  // fill in an error.
  DWORD error = ERROR_INVALID_PARAMETER;
  const ATOM atom = lpWndClass != nullptr ? Registry().RegisterClass(*lpWndClass, &error) : 0;
  if (atom == 0) SetLastError(error);
  return atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
  DWORD error = ERROR_SUCCESS;
  if (Registry().UnregisterClass(lpClassName, &error)) return TRUE;
  SetLastError(error);
  return FALSE;
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam) {
  // HWND_MESSAGE is a constant and not a registered window, so IsWindow must not be asked about
  // it. The parent is only checked and reported in the create structure; AddWindow does not
  // receive it.
  if (hWndParent != nullptr && hWndParent != HWND_MESSAGE && !IsWindow(hWndParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  DWORD error = ERROR_SUCCESS;
  WNDPROC proc = nullptr;
  HWND hwnd = Registry().AddWindow(lpClassName, &proc, &error);
  if (hwnd == nullptr) {
    SetLastError(error);
    return nullptr;
  }
  CREATESTRUCTA create{};
  create.lpCreateParams = lpParam;
  create.hInstance = hInstance;
  create.hMenu = hMenu;
  create.hwndParent = hWndParent;
  create.cy = nHeight;
  create.cx = nWidth;
  create.y = Y;
  create.x = X;
  create.style = static_cast<LONG>(dwStyle);
  create.lpszName = lpWindowName;
  create.lpszClass = lpClassName;
  create.dwExStyle = dwExStyle;
  // The window is already registered here, so the procedure can use the handle before the caller
  // has it. An answer of -1 refuses the creation: the window then goes through DestroyWindow, and
  // the caller gets null.
  if (proc(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  // Only the owning thread gets past this; for others OwnProc has set the last error.
  if (OwnProc(hWnd) == nullptr) return FALSE;
  WindowRegistry::WindowView view;
  // A second call from inside WM_DESTROY finds the window on its way out.
  if (!Registry().BeginDestroy(hWnd, &view)) return TRUE;
  // BeginDestroy comes first so that a nested DestroyWindow does not send WM_DESTROY twice, and
  // FinishDestroy waits until the procedure has returned.
  view.proc(hWnd, WM_DESTROY, 0, 0);
  Registry().FinishDestroy(hWnd);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
  WindowRegistry::WindowView view;
  return Registry().Find(hWnd, &view) ? TRUE : FALSE;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  LONG_PTR previous = 0;
  if (nIndex != GWLP_USERDATA) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A return of 0 can be a failure or simply the old value, and success does not clear the last
  // error. A caller who must tell them apart has to clear the error before the call.
  if (!Registry().SetUserData(hWnd, dwNewLong, &previous)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return previous;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
  LONG_PTR value = 0;
  if (nIndex != GWLP_USERDATA) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!Registry().GetUserData(hWnd, &value)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return value;
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // Without a window the message goes to the calling thread's own queue.
  if (hWnd == nullptr) return PostThreadMessageA(GetCurrentThreadId(), Msg, wParam, lParam);
  DWORD error = ERROR_SUCCESS;
  if (Registry().PostToWindow(hWnd, Msg, wParam, lParam, &error)) return TRUE;
  SetLastError(error);
  return FALSE;
}

BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // Called for its effect and not its result, before PostToThread looks for the thread. This can
  // be done only for the caller itself, since CurrentQueue takes no id.
  if (idThread == GetCurrentThreadId()) Registry().CurrentQueue();
  DWORD error = ERROR_SUCCESS;
  if (Registry().PostToThread(idThread, Msg, wParam, lParam, &error)) return TRUE;
  SetLastError(error);
  return FALSE;
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WindowRegistry::WindowView view;
  if (!Registry().Find(hWnd, &view)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (view.thread_id != GetCurrentThreadId()) {
    // Sending across threads is not supported: post instead.
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  // Calls the procedure directly, so the message overtakes any that are still queued and the
  // answer comes straight back.
  return view.proc(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  MessageQueue::Result result;
  // -1 counts as true, so a loop that tests only for nonzero keeps running on bad arguments;
  // callers should test for a value above 0.
  if (!Retrieve(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true, true, &result)) return -1;
  return result == MessageQueue::Result::kQuit ? FALSE : TRUE;
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
  MessageQueue::Result result;
  if (!Retrieve(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0, false,
                &result)) {
    return FALSE;
  }
  // Unlike in GetMessageA, a quit also gives TRUE: only an empty result is FALSE.
  return result == MessageQueue::Result::kNone ? FALSE : TRUE;
}

BOOL WINAPI TranslateMessage(const MSG*) { return TRUE; }

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  if (lpMsg == nullptr || lpMsg->hwnd == nullptr) return 0;
  // The procedure is looked up now and not when the message was posted, so a message for a window
  // destroyed in between is dropped.
  WNDPROC proc = OwnProc(lpMsg->hwnd);
  if (proc == nullptr) return 0;
  return proc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

// The 0 matters for WM_CREATE: it is not -1, so a procedure that passes everything on to here lets
// the creation go ahead.
LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Affects the calling thread's queue only; GetMessageA on that thread returns FALSE once the queue
// reports the quit.
void WINAPI PostQuitMessage(int nExitCode) { Registry().CurrentQueue()->PostQuit(nExitCode); }

// The descriptor belongs to the calling thread's queue, so it must be asked for on the thread that
// will read the messages.
int GetThreadMessageQueueFd(void) { return Registry().CurrentQueue()->Fd(); }

}  // extern "C"
