// kernel32: threads, thread ids, the last error, clocks and small helpers.
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <thread>

#include "HandleTable.h"
#include "ThreadObject.h"

using zaz_posix::HandleTable;
using zaz_posix::ThreadObject;

namespace {

// One copy per thread, so a failure in one thread cannot overwrite the code that another is about
// to read. The functions in this file leave it alone when they succeed, so it means something only
// right after a call has reported failure.
thread_local DWORD t_last_error = ERROR_SUCCESS;

// Not an entry in HandleTable but a fixed value meaning "whichever thread is asking". That is why
// the functions that accept it compare against it before they do any lookup.
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
// The priority of threads that did not come from CreateThread.
thread_local int t_priority = THREAD_PRIORITY_NORMAL;

// Uses the steady clock because the wall clock can be set back, which would make elapsed times
// negative. The starting point is arbitrary, so only differences between two readings carry
// meaning.
ULONGLONG MonotonicMilliseconds() {
  return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
}

}  // namespace

extern "C" {

DWORD WINAPI GetLastError(void) { return t_last_error; }

void WINAPI SetLastError(DWORD dwErrCode) { t_last_error = dwErrCode; }

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                           DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (lpStartAddress == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<ThreadObject>(lpStartAddress, lpParameter,
                                               (dwCreationFlags & CREATE_SUSPENDED) != 0);
  // The handle is made only after the launch has worked, so a failure leaves nothing in the table
  // to undo. The new thread may already be running, or even be done, before the handle exists; the
  // shared pointer keeps the object valid meanwhile.
  if (!ThreadObject::Launch(thread, dwStackSize, lpThreadId)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return HandleTable::Instance().Insert(std::move(thread));
}

DWORD WINAPI ResumeThread(HANDLE hThread) {
  auto thread = HandleTable::Instance().FindAs<ThreadObject>(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    // This is 0xFFFFFFFF, which cannot be mistaken for a suspend count: those are 0 or 1 here.
    return static_cast<DWORD>(-1);
  }
  return thread->Resume();
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A thread that asks about itself is still running, so the answer needs no lookup.
  if (hThread == kCurrentThread) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto thread = HandleTable::Instance().FindAs<ThreadObject>(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpExitCode = thread->ExitCode();
  return TRUE;
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  if (hThread == kCurrentThread) {
    t_priority = nPriority;
    return TRUE;
  }
  auto thread = HandleTable::Instance().FindAs<ThreadObject>(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The priority is only stored, for GetThreadPriority to give back; it is not passed on to the
  // system's scheduler.
  thread->SetPriority(nPriority);
  return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread) {
  if (hThread == kCurrentThread) return t_priority;
  auto thread = HandleTable::Instance().FindAs<ThreadObject>(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return thread->Priority();
}

// Ends no thread. The handle is looked up only to choose the error: an unknown one gives
// ERROR_INVALID_HANDLE, a good one ERROR_NOT_SUPPORTED.
BOOL WINAPI TerminateThread(HANDLE hThread, DWORD) {
  if (hThread != kCurrentThread && !HandleTable::Instance().FindAs<ThreadObject>(hThread)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

DWORD WINAPI GetCurrentThreadId(void) {
  // Unique among live threads, and the same in every module of the process.
  return ThreadObject::CurrentId();
}

HANDLE WINAPI GetCurrentThread(void) { return kCurrentThread; }

DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

void WINAPI Sleep(DWORD dwMilliseconds) {
  // Zero means giving up the processor once, not a wait of no length.
  if (dwMilliseconds == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
  }
}

// Keeps the low 32 bits, so it wraps to 0 about every 49.7 days. Unsigned subtraction still works
// across the wrap: from 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms.
DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(MonotonicMilliseconds()); }

ULONGLONG WINAPI GetTickCount64(void) { return MonotonicMilliseconds(); }

void WINAPI OutputDebugStringA(LPCSTR) {}

int WINAPI lstrlenA(LPCSTR lpString) {
  return lpString == nullptr ? 0 : static_cast<int>(strlen(lpString));
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  // Only a null name, which asks for the program itself, succeeds; every lookup by name reports
  // that the module was not found.
  if (lpModuleName != nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Any stable nonzero value will do: it only names the program.
  static char program;
  return reinterpret_cast<HMODULE>(&program);
}

}  // extern "C"
