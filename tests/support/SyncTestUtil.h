// Event and deadline helpers for the threading tests: every wait has a
// generous deadline, so a fault shows as a failed expectation, not a hang.
#ifndef ZAZ_TESTS_SUPPORT_SYNCTESTUTIL_H_
#define ZAZ_TESTS_SUPPORT_SYNCTESTUTIL_H_

#include <windows.h>

#include <chrono>
#include <thread>

#include "afx.h"

namespace synctest {

const DWORD kDeadlineMs = 10000;

// A manual-reset event: once set, every wait on it returns at once.
class Flag {
 public:
  Flag() : m_evt(FALSE, TRUE) {}
  void Set() { m_evt.SetEvent(); }
  void Reset() { m_evt.ResetEvent(); }
  bool Wait(DWORD nMs = kDeadlineMs) { return ::WaitForSingleObject(m_evt, nMs) == WAIT_OBJECT_0; }
  bool IsSet() { return Wait(0); }

 private:
  CEvent m_evt;
};

// For state that no event reports (a writer parked inside the lock): checks
// pred until it holds or the deadline passes.
template <typename Pred>
bool WaitUntil(Pred pred, DWORD nMs = kDeadlineMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace synctest

#endif  // ZAZ_TESTS_SUPPORT_SYNCTESTUTIL_H_
