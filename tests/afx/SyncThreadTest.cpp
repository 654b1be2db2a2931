/*
 * Exercises events, critical sections, scoped locks, thread objects and the application object,
 * using real threads where one side must see what the other does. A test that needs a thread's
 * exit code creates the thread suspended, clears m_bAutoDelete, resumes it, waits on its handle
 * and then deletes the object itself; resuming first would let the thread delete the object too
 * early. Events fix the order of steps between test and thread, and waits on another thread have a
 * time limit, so a failure does not hang the run.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "afx.h"

namespace {

const DWORD kDeadline = 10000;  // ms; generous, only reached on failure
const DWORD kQuiet = 100;       // ms that a thread is given to do what it must not

// Runs proc(param) on a thread and returns its exit code.
DWORD RunOnThread(AFX_THREADPROC proc, void* param) {
  CWinThread* thread = AfxBeginThread(proc, param, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  // 0xDEAD marks a thread that did not start or did not end in time. It differs from the 0 and 1
  // of TryEnter, so such a failure cannot pass for a result.
  if (thread == nullptr) return 0xDEAD;
  thread->m_bAutoDelete = FALSE;
  thread->ResumeThread();
  DWORD code = 0xDEAD;
  if (::WaitForSingleObject(thread->m_hThread, kDeadline) == WAIT_OBJECT_0) {
    ::GetExitCodeThread(thread->m_hThread, &code);
  }
  delete thread;
  return code;
}

// Thread body that tells whether the section is free: 1 if it could be entered, 0 if another
// thread holds it. It has to run on a thread other than the holder's, since the owner is let in
// again.
UINT TryEnter(LPVOID p) {
  auto* cs = static_cast<CCriticalSection*>(p);
  if (!::TryEnterCriticalSection(*cs)) return 0;
  cs->Unlock();
  return 1;
}

TEST(CEventTest, AutoResetReleasesOneWait) {
  CEvent evt;
  // A zero timeout polls the event without blocking.
  EXPECT_FALSE(evt.Lock(0));
  EXPECT_TRUE(evt.SetEvent());
  EXPECT_TRUE(evt.Lock(0));
  // The successful wait before this one used up the signal.
  EXPECT_FALSE(evt.Lock(0));
  CEvent signalled(TRUE);
  EXPECT_TRUE(signalled.Lock(0));
  EXPECT_FALSE(signalled.Lock(0));
  EXPECT_TRUE(evt.Unlock());
}

TEST(CEventTest, ManualResetStaysSignalled) {
  // The arguments are the initial state and manual reset: not signalled at first, and a wait
  // leaves the signal in place.
  CEvent evt(FALSE, TRUE);
  evt.SetEvent();
  EXPECT_TRUE(evt.Lock(0));
  EXPECT_EQ(::WaitForSingleObject(evt, 0), WAIT_OBJECT_0);
  evt.ResetEvent();
  EXPECT_FALSE(evt.Lock(0));
}

TEST(CEventTest, WakesAWaitingThread) {
  CEvent evt;
  CWinThread* thread = AfxBeginThread(
      [](LPVOID p) -> UINT { return static_cast<CEvent*>(p)->Lock(kDeadline) ? 7 : 0; }, &evt,
      THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  thread->m_bAutoDelete = FALSE;
  thread->ResumeThread();
  // The signal may come before the thread waits. The event keeps it until one wait takes it, so
  // either order works.
  evt.SetEvent();
  ASSERT_EQ(::WaitForSingleObject(thread->m_hThread, kDeadline), WAIT_OBJECT_0);
  DWORD code = 0;
  ::GetExitCodeThread(thread->m_hThread, &code);
  EXPECT_EQ(code, 7u);
  delete thread;
}

TEST(CCriticalSectionTest, RecursiveForItsOwner) {
  CCriticalSection cs;
  cs.Lock();
  cs.Lock(INFINITE);
  // This is the third entry. The two Unlock calls below leave one, so another thread gets in only
  // after the last Unlock.
  EXPECT_TRUE(::TryEnterCriticalSection(cs));  // the owner enters again
  cs.Unlock();
  cs.Unlock();
  EXPECT_EQ(RunOnThread(TryEnter, &cs), 0u);  // still held once
  cs.Unlock();
  EXPECT_EQ(RunOnThread(TryEnter, &cs), 1u);
}

TEST(CSingleLockTest, HoldsOnceAndReleasesOnDestruction) {
  CCriticalSection cs;
  {
    CSingleLock lock(&cs);
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_TRUE(lock.Lock());
    EXPECT_TRUE(lock.Lock());  // already held: not taken again
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_EQ(RunOnThread(TryEnter, &cs), 0u);
    // One Unlock frees the section although Lock was called twice; a nested entry would leave it
    // held and the next TryEnter would return 0.
    EXPECT_TRUE(lock.Unlock());
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_EQ(RunOnThread(TryEnter, &cs), 1u);
    EXPECT_TRUE(lock.Unlock());  // nothing held: harmless
    // Left locked on purpose, so that the destructor has something to release.
    lock.Lock();
  }
  EXPECT_EQ(RunOnThread(TryEnter, &cs), 1u);

  CEvent evt;
  CSingleLock timed(&evt);
  EXPECT_FALSE(timed.Lock(0));
  EXPECT_FALSE(timed.IsLocked());
  evt.SetEvent();
  CSingleLock initial(&evt, TRUE);
  EXPECT_TRUE(initial.IsLocked());

  bool threw = false;
  try {
    CSingleLock none(NULL);
  } catch (CInvalidArgException* e) {
    e->Delete();
    threw = true;
  }
  EXPECT_TRUE(threw);
}

// Holds a thread at a known point: started says that its body was entered, release lets it return.
// The thread keeps a bare pointer to it, so it must outlive the thread's use of it.
struct Gate {
  CEvent started;
  CEvent release;
};

UINT WaitAtGate(LPVOID p) {
  auto* gate = static_cast<Gate*>(p);
  gate->started.SetEvent();
  return gate->release.Lock(kDeadline) ? 42 : 1;
}

TEST(AfxBeginThreadTest, SuspendedUntilResumedThenExitCodeIsTheResult) {
  Gate gate;
  CWinThread* thread =
      AfxBeginThread(WaitAtGate, &gate, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(thread->m_hThread, nullptr);
  EXPECT_NE(thread->m_nThreadID, 0u);
  EXPECT_TRUE(thread->m_bAutoDelete);
  thread->m_bAutoDelete = FALSE;  // while suspended, as the owner may
  // Waits the full kQuiet for a start that must not happen while the thread is suspended.
  EXPECT_FALSE(gate.started.Lock(kQuiet));

  thread->ResumeThread();
  ASSERT_TRUE(gate.started.Lock(kDeadline));
  DWORD code = 0;
  ASSERT_TRUE(::GetExitCodeThread(thread->m_hThread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  gate.release.SetEvent();
  ASSERT_EQ(::WaitForSingleObject(thread->m_hThread, kDeadline), WAIT_OBJECT_0);
  ASSERT_TRUE(::GetExitCodeThread(thread->m_hThread, &code));
  EXPECT_EQ(code, 42u);
  delete thread;
}

TEST(AfxBeginThreadTest, PriorityIsApplied) {
  Gate gate;
  CWinThread* thread =
      AfxBeginThread(WaitAtGate, &gate, THREAD_PRIORITY_BELOW_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  thread->m_bAutoDelete = FALSE;
  EXPECT_EQ(thread->GetThreadPriority(), THREAD_PRIORITY_BELOW_NORMAL);
  // Signalled in advance: the event keeps the signal, so the thread passes the gate as soon as it
  // runs.
  gate.release.SetEvent();
  thread->ResumeThread();
  ASSERT_EQ(::WaitForSingleObject(thread->m_hThread, kDeadline), WAIT_OBJECT_0);
  delete thread;
}

// A thread object that reports its own destruction.
class ProbeThread : public CWinThread {
 public:
  ProbeThread(AFX_THREADPROC proc, LPVOID param, CEvent* destroyed)
      : CWinThread(proc, param), m_destroyed(destroyed) {}
  ~ProbeThread() override { m_destroyed->SetEvent(); }

 private:
  CEvent* m_destroyed;
};

TEST(AfxBeginThreadTest, AutoDeleteObjectDeletesItselfAtTheEnd) {
  Gate gate;
  CEvent destroyed;
  // Not deleted by the test, since the object deletes itself when its thread ends. After release
  // is signalled the pointer may dangle, so the test watches the destroyed event instead.
  auto* thread = new ProbeThread(WaitAtGate, &gate, &destroyed);
  ASSERT_TRUE(thread->CreateThread());
  ASSERT_TRUE(gate.started.Lock(kDeadline));
  EXPECT_FALSE(destroyed.Lock(0));
  gate.release.SetEvent();
  EXPECT_TRUE(destroyed.Lock(kDeadline));
}

TEST(AfxBeginThreadTest, OwnerMayDeleteTheObjectWhileItsThreadRuns) {
  struct Work {
    CEvent go;
    CEvent done;
  } work;
  CWinThread* thread = AfxBeginThread(
      [](LPVOID p) -> UINT {
        auto* w = static_cast<Work*>(p);
        w->go.Lock(kDeadline);
        w->done.SetEvent();
        return 0;
      },
      &work, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(thread, nullptr);
  thread->m_bAutoDelete = FALSE;
  thread->ResumeThread();
  // Deleting the object must not stop the thread; the done event proves that it ran on.
  delete thread;  // the thread is still waiting
  work.go.SetEvent();
  EXPECT_TRUE(work.done.Lock(kDeadline));
}

struct CountingApp : CWinApp {
  CountingApp() : CWinApp("Counting") {}
};

TEST(CWinAppTest, CurrentAppAndName) {
  {
    // Constructing an application object makes it the one AfxGetApp returns. The inner scope
    // destroys it, so the check behind the scope sees the pointer cleared.
    CountingApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_STREQ(app.m_pszAppName, "Counting");
    EXPECT_TRUE(app.InitInstance());
    EXPECT_EQ(app.ExitInstance(), 0);
  }
  EXPECT_EQ(AfxGetApp(), nullptr);
  CWinApp unnamed;
  EXPECT_EQ(unnamed.m_pszAppName, nullptr);
}

}  // namespace
