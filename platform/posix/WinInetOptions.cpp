// InternetQueryOptionA and InternetSetOptionA.
#include <string.h>
#include <wininet.h>

#include <memory>
#include <string>

#include "WinInetEngine.h"

using zaz_wininet::Engine;
using zaz_wininet::Object;
using zaz_wininet::Timeouts;

namespace {

// Sets the thread's last error and returns FALSE, so a caller can reject a call in a single return
// statement.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool IsTimeout(DWORD option) {
  return option == INTERNET_OPTION_CONNECT_TIMEOUT || option == INTERNET_OPTION_SEND_TIMEOUT ||
         option == INTERNET_OPTION_RECEIVE_TIMEOUT;
}

// The reference lets the query read and the set write through the same mapping. The default case
// stands for the connect time-out, so callers must check IsTimeout first: any other option would
// silently land on connectMs.
DWORD& TimeoutOf(Timeouts& timeouts, DWORD option) {
  switch (option) {
    case INTERNET_OPTION_SEND_TIMEOUT:
      return timeouts.sendMs;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
      return timeouts.receiveMs;
    default:
      return timeouts.connectMs;
  }
}

// The time-outs that `h` names: the process-wide ones for null, else the
// handle's own; null with the error code for a handle that is not open.
Timeouts* TimeoutsFor(Engine& engine, HINTERNET h, DWORD* error)
    ZAZ_REQUIRES(zaz_wininet::EngineMutex()) {
  // Null is answered before the shutdown test, so the process-wide values can still be read and
  // set after shutdown.
  if (h == nullptr) return &engine.defaultTimeouts();
  if (engine.shutDown()) {
    *error = ERROR_INTERNET_SHUTDOWN;
    return nullptr;
  }
  std::shared_ptr<Object> object = engine.FindAny(h);
  if (object == nullptr) {
    *error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  // The pointer reaches into an object that the engine's table keeps alive, not this function's
  // local reference, so use it only while the caller still holds the lock.
  return &object->timeouts;
}

bool IsPerHandleSetting(DWORD option) {
  return option == INTERNET_OPTION_HTTP_DECODING || option == INTERNET_OPTION_PROXY_USERNAME ||
         option == INTERNET_OPTION_PROXY_PASSWORD;
}

// The decoding switch and the proxy's credentials, kept on the handle.
BOOL SetHandleSetting(HINTERNET h, DWORD option, LPVOID buffer, DWORD length) {
  // These settings live only on a handle; there is no process-wide value that null could name.
  if (h == nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (buffer == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // Only the switch has a fixed size. A name or password may have any length, and zero stores an
  // empty string that still counts as set.
  if (option == INTERNET_OPTION_HTTP_DECODING && length < sizeof(BOOL)) {
    return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
  }
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  if (engine.shutDown()) return Fail(ERROR_INTERNET_SHUTDOWN);
  std::shared_ptr<Object> object = engine.FindAny(h);
  if (object == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (option == INTERNET_OPTION_HTTP_DECODING) {
    BOOL on = FALSE;
    memcpy(&on, buffer, sizeof(BOOL));
    // The flag is kept apart from the value so that an explicit FALSE here differs from never
    // having been set, and a request's search for the nearest set handle stops at it.
    object->decodingSet = true;
    object->decoding = on != FALSE;
  } else {
    const char* text = static_cast<const char*>(buffer);
    // The text ends at the first NUL or at length, whichever comes first, so no terminator is
    // needed: "bob" with length 2 stores "bo", and with length 10 and a NUL after it, "bob".
    const std::string value(text, strnlen(text, length));
    if (option == INTERNET_OPTION_PROXY_USERNAME) {
      object->proxyUserSet = true;
      object->proxyUser = value;
    } else {
      object->proxyPasswordSet = true;
      object->proxyPassword = value;
    }
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

BOOL WINAPI InternetQueryOptionA(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer,
                                 LPDWORD lpdwBufferLength) {
  if (lpdwBufferLength == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  DWORD value = 0;
  if (dwOption == INTERNET_OPTION_MAX_CONNS_PER_SERVER) {
    if (hInternet != nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    value = engine.maxConnsPerServer();
  } else if (IsTimeout(dwOption)) {
    DWORD error = 0;
    Timeouts* timeouts = TimeoutsFor(engine, hInternet, &error);
    if (timeouts == nullptr) return Fail(error);
    value = TimeoutOf(*timeouts, dwOption);
  } else {
    return Fail(ERROR_INTERNET_INVALID_OPTION);
  }
  // The size is tested after the option and handle, so asking for the size with a bad handle
  // reports the handle's error. A null buffer or a length of 2 gets 4 back with
  // ERROR_INSUFFICIENT_BUFFER.
  if (lpBuffer == nullptr || *lpdwBufferLength < sizeof(DWORD)) {
    *lpdwBufferLength = sizeof(DWORD);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  memcpy(lpBuffer, &value, sizeof(DWORD));
  *lpdwBufferLength = sizeof(DWORD);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI InternetSetOptionA(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer,
                               DWORD dwBufferLength) {
  if (IsPerHandleSetting(dwOption)) {
    return SetHandleSetting(hInternet, dwOption, lpBuffer, dwBufferLength);
  }
  if (dwOption != INTERNET_OPTION_MAX_CONNS_PER_SERVER && !IsTimeout(dwOption)) {
    return Fail(ERROR_INTERNET_INVALID_OPTION);
  }
  if (lpBuffer == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (dwBufferLength < sizeof(DWORD)) return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
  DWORD value = 0;
  memcpy(&value, lpBuffer, sizeof(DWORD));
  // Zero is refused for the time-outs and the connection limit alike, before the lock is taken,
  // and leaves the old value in place.
  if (value == 0) return Fail(ERROR_INVALID_PARAMETER);
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  if (dwOption == INTERNET_OPTION_MAX_CONNS_PER_SERVER) {
    if (hInternet != nullptr) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    engine.SetMaxConnsPerServer(value);
  } else {
    DWORD error = 0;
    Timeouts* timeouts = TimeoutsFor(engine, hInternet, &error);
    if (timeouts == nullptr) return Fail(error);
    // Store the value before ReceiveTimeoutChanged runs, since that call is given only the object
    // and has to find the new time-out there.
    TimeoutOf(*timeouts, dwOption) = value;
    // A wait in progress takes a new receive time-out from its start.
    if (dwOption == INTERNET_OPTION_RECEIVE_TIMEOUT && hInternet != nullptr) {
      if (std::shared_ptr<Object> object = engine.FindAny(hInternet)) {
        // For example, if a wait is 10 s old when its time-out drops from 30000 to 15000 ms, it
        // runs out 5 s from now, not 15. Null skips this because the defaults only seed internet
        // handles opened later.
        engine.ReceiveTimeoutChanged(*object);
      }
    }
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
