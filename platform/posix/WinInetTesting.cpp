#include "WinInetTesting.h"

#include <chrono>
#include <memory>

#include "WinInetEngine.h"

namespace zaz_wininet_testing {

using zaz_wininet::Engine;
using zaz_wininet::Kind;
using zaz_wininet::RequestObject;

namespace {

// The steady clock keeps the limit unaffected by changes to the system time.
std::chrono::steady_clock::time_point Deadline(DWORD timeoutMs) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

BOOL GetBodyStats(HINTERNET hRequest, BodyStats* stats) {
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  DWORD error = 0;
  auto r = std::static_pointer_cast<RequestObject>(engine.Find(hRequest, Kind::kRequest, &error));
  if (r == nullptr) return FALSE;
  *stats = {r->received.size(), r->highWater, zaz_wininet::kBodyLimit,
            r->pauses,          r->paused,    r->done};
  return TRUE;
}

BOOL GetRequestSettings(HINTERNET hRequest, RequestSettings* settings) {
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  DWORD error = 0;
  auto r = std::static_pointer_cast<RequestObject>(engine.Find(hRequest, Kind::kRequest, &error));
  if (r == nullptr) return FALSE;
  *settings = {r->flags, r->timeouts.connectMs, r->timeouts.sendMs, r->timeouts.receiveMs};
  return TRUE;
}

BOOL WaitBodyIdle(HINTERNET hRequest, DWORD timeoutMs) {
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  DWORD error = 0;
  auto r = std::static_pointer_cast<RequestObject>(engine.Find(hRequest, Kind::kRequest, &error));
  if (r == nullptr) return FALSE;
  return engine.WaitUntil(lock, Deadline(timeoutMs),
                          [&]() ZAZ_REQUIRES(zaz_wininet::EngineMutex()) {
                            return r->closed || r->paused || r->done;
                          }) &&
         !r->closed;
}

BOOL WaitBodyBuffered(HINTERNET hRequest, size_t bytes, DWORD timeoutMs) {
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  DWORD error = 0;
  auto r = std::static_pointer_cast<RequestObject>(engine.Find(hRequest, Kind::kRequest, &error));
  if (r == nullptr) return FALSE;
  return engine.WaitUntil(lock, Deadline(timeoutMs),
                          [&]() ZAZ_REQUIRES(zaz_wininet::EngineMutex()) {
                            return r->closed || r->done || r->received.size() >= bytes;
                          }) &&
         !r->closed;
}

void EndInternalThreadWhenIdle() {
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  if (engine.threadRunning()) engine.EndWhenIdle();
}

BOOL WaitInternalThreadEnded(DWORD timeoutMs) {
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  if (engine.threadRunning()) engine.EndWhenIdle();
  return engine.WaitUntil(
      lock, Deadline(timeoutMs),
      [&]() ZAZ_REQUIRES(zaz_wininet::EngineMutex()) { return !engine.threadRunning(); });
}

BOOL WaitInternalThreadEndedByItself(DWORD timeoutMs) {
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  return engine.WaitUntil(
      lock, Deadline(timeoutMs),
      [&]() ZAZ_REQUIRES(zaz_wininet::EngineMutex()) { return !engine.threadRunning(); });
}

BOOL WaitHandleRetired(HINTERNET h, DWORD timeoutMs) {
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  const uintptr_t id = reinterpret_cast<uintptr_t>(h);
  return engine.WaitUntil(
      lock, Deadline(timeoutMs),
      [&]() ZAZ_REQUIRES(zaz_wininet::EngineMutex()) { return engine.IsValueFree(id); });
}

BOOL WaitNotificationsMade(HINTERNET h, DWORD timeoutMs) {
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  std::shared_ptr<zaz_wininet::Object> object = engine.FindAny(h);
  if (object == nullptr) return FALSE;
  return engine.WaitUntil(lock, Deadline(timeoutMs),
                          [&]() ZAZ_REQUIRES(zaz_wininet::EngineMutex()) {
                            return object->closed || object->unmade == 0;
                          }) &&
         !object->closed;
}

unsigned long WakeUpCount() {
  Engine& engine = Engine::Get();
  Engine::Lock lock(engine);
  return engine.wakeUps();
}

}  // namespace zaz_wininet_testing
