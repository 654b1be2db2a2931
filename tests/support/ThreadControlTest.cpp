#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SyncTestUtil.h"
#include "support/ThreadControl.h"

namespace {

using synctest::Flag;

// A thread body that ignores the stop event until released.
struct Stubborn {
  Flag running, release;
  std::atomic<bool> bFinished{false};
  HANDLE hSelf = nullptr;  // a real handle to the thread, where one can be had

  static DWORD WINAPI Proc(LPVOID pParam) {
    Stubborn* p = static_cast<Stubborn*>(pParam);
#if defined(_WIN32)
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &p->hSelf,
                      0, FALSE, DUPLICATE_SAME_ACCESS);
#endif
    p->running.Set();
    p->release.Wait(INFINITE);
    p->bFinished = true;
    return 0;
  }
};

#if defined(_WIN32)
TEST(ThreadControlTest, ThreadThatIgnoresStopIsTerminatedAfterTheWait) {
  Stubborn body;
  CThreadControl control;
  ASSERT_TRUE(control.Start(&Stubborn::Proc, &body, THREAD_PRIORITY_NORMAL));
  ASSERT_TRUE(body.running.Wait());
  control.Stop(100);
  EXPECT_FALSE(control.IsStarted());
  ASSERT_NE(body.hSelf, nullptr);
  DWORD nExit = 0;
  ASSERT_TRUE(::GetExitCodeThread(body.hSelf, &nExit));
  EXPECT_EQ(nExit, static_cast<DWORD>(-1));
  EXPECT_FALSE(body.bFinished);
  ::CloseHandle(body.hSelf);
}
#else
TEST(ThreadControlTest, ThreadThatIgnoresStopIsWaitedForToTheEnd) {
  Stubborn body;
  CThreadControl control;
  ASSERT_TRUE(control.Start(&Stubborn::Proc, &body, THREAD_PRIORITY_NORMAL));
  ASSERT_TRUE(body.running.Wait());
  Flag stopped;
  std::thread stopper([&] {
    control.Stop(100);
    stopped.Set();
  });
  // Well past the 100 ms wait, Stop still waits: the thread still uses body.
  EXPECT_FALSE(stopped.Wait(600));
  body.release.Set();
  EXPECT_TRUE(stopped.Wait());
  stopper.join();
  EXPECT_TRUE(body.bFinished);
  EXPECT_FALSE(control.IsStarted());
}
#endif

// Start re-arms the stop event: a stop signalled while idle does not reach
// the next thread.
TEST(ThreadControlTest, StartRearmsTheStopEventAndAppliesThePriority) {
  struct Body {
    CThreadControl* pControl = nullptr;
    HANDLE hGo = nullptr;
    Flag done;
    std::atomic<DWORD> nWoken{WAIT_FAILED};
    std::atomic<int> nPriority{THREAD_PRIORITY_ERROR_RETURN};
    static DWORD WINAPI Proc(LPVOID pParam) {
      Body* p = static_cast<Body*>(pParam);
      p->nPriority = ::GetThreadPriority(::GetCurrentThread());
      const HANDLE handles[2] = {p->pControl->GetStopEvent(), p->hGo};
      p->nWoken = ::WaitForMultipleObjects(2, handles, FALSE, synctest::kDeadlineMs);
      p->done.Set();
      return 0;
    }
  };
  CThreadControl control;
  CEvent evtGo;
  Body body;
  body.pControl = &control;
  body.hGo = evtGo;
  control.SignalStop();  // idle: nothing listens yet
  ASSERT_TRUE(control.Start(&Body::Proc, &body, THREAD_PRIORITY_BELOW_NORMAL));
  evtGo.SetEvent();
  ASSERT_TRUE(body.done.Wait());
  EXPECT_EQ(body.nWoken.load(), WAIT_OBJECT_0 + 1);
#if defined(_WIN32)
  // (Linux has no thread priorities to observe.)
  EXPECT_EQ(body.nPriority.load(), THREAD_PRIORITY_BELOW_NORMAL);
#endif
  control.Stop();
}

}  // namespace
