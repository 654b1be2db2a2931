// kernel32: critical sections, events, waits and CloseHandle.
#include <windows.h>

#include <memory>
#include <vector>

#include "EventObject.h"
#include "HandleTable.h"
#include "KernelObject.h"

using zaz_posix::EventObject;
using zaz_posix::HandleTable;
using zaz_posix::WaitableObject;

extern "C" {

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // The owning thread may enter again without blocking itself, as Win32 allows; each successful
  // enter then needs its own leave.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->Mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

// The spin count is ignored: a contended enter is left to the pthread mutex.
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(&cs->Mutex); }

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  return pthread_mutex_trylock(&cs->Mutex) == 0 ? TRUE : FALSE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(&cs->Mutex); }

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_destroy(&cs->Mutex); }

// The security attributes and the name are unused, so each call makes a separate event.
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR) {
  auto event = std::make_shared<EventObject>(bManualReset != FALSE, bInitialState != FALSE);
  return HandleTable::Instance().Insert(std::move(event));
}

// Signals do not add up: two calls before a wait on an auto-reset event release one wait, not two.
BOOL WINAPI SetEvent(HANDLE hEvent) {
  auto event = HandleTable::Instance().FindAs<EventObject>(hEvent);
  // Null for a handle that is not open and also for one that names another kind of object, such as
  // a thread.
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  zaz_posix::MutexLock lock(WaitableObject::DispatcherMutex());
  event->SignalLocked();
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
  auto event = HandleTable::Instance().FindAs<EventObject>(hEvent);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  zaz_posix::MutexLock lock(WaitableObject::DispatcherMutex());
  event->ResetLocked();
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds) {
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Refused even for a single handle, before any handle is looked up.
  if (bWaitAll) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  // The references keep every object alive while we wait, even if another
  // thread closes a handle meanwhile.
  std::vector<std::shared_ptr<WaitableObject>> objects;
  objects.reserve(nCount);
  for (DWORD i = 0; i < nCount; ++i) {
    auto object = HandleTable::Instance().FindAs<WaitableObject>(lpHandles[i]);
    // One bad handle fails the whole call before the wait begins, so no signal has been consumed.
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  const int index = zaz_posix::WaitForAny(objects, dwMilliseconds);
  // A negative index can only mean that the time ran out, since bad arguments were refused above.
  // Index 2 gives WAIT_OBJECT_0 + 2, the position in lpHandles; when several are signalled, the
  // lowest position wins.
  return index < 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0 + static_cast<DWORD>(index);
}

BOOL WINAPI CloseHandle(HANDLE hObject) {
  // The pseudo handle has no entry in the table, so closing it succeeds and changes nothing.
  if (hObject == GetCurrentThread()) return TRUE;
  // Released here, outside the table's lock.
  std::shared_ptr<zaz_posix::KernelObject> object = HandleTable::Instance().Remove(hObject);
  // A second close of the same handle ends here, as the first one removed the entry. Otherwise the
  // object is destroyed on return, unless a wait or a running thread still holds a reference.
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
