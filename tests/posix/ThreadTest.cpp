// Threads: suspended start, exit codes, handle lifetime, ids, last error.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "ScopedHandle.h"

namespace {

// Checks how Win32 threads start, end and report, mostly with one shared thread body that is
// steered through this struct. The thread notes its id, sets ran, waits for proceed if there is
// one, and returns code as its exit code. A test can thus wait for ran, examine a thread that is
// surely running, and set proceed to let it finish. The struct lives on the test's stack and has
// no lock, so the test waits for the thread's last use of it before it returns, and reads seen_id
// only once the thread has ended.
struct Job {
  HANDLE ran = nullptr;      // set when the thread starts running
  // Null lets the thread end without waiting.
  HANDLE proceed = nullptr;  // the thread waits for it before it ends
  DWORD seen_id = 0;
  DWORD code = 0;
};

DWORD WINAPI RunJob(LPVOID param) {
  Job* job = static_cast<Job*>(param);
  job->seen_id = GetCurrentThreadId();
  SetEvent(job->ran);
  // The wait is bounded and its result is not looked at, so the thread ends with the same code
  // even when proceed is not set in time.
  if (job->proceed != nullptr) WaitForSingleObject(job->proceed, kDeadlineMs);
  return job->code;
}

TEST(ThreadTest, SuspendedThreadRunsOnlyAfterResume) {
  ScopedHandle ran(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Job job;
  job.ran = ran.get();
  job.code = 42;
  DWORD id = 0;
  ScopedHandle thread(CreateThread(nullptr, 0, RunJob, &job, CREATE_SUSPENDED, &id));
  ASSERT_NE(thread.get(), nullptr);
  EXPECT_NE(id, 0u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  // A suspended thread has not ended, so it reports the same value as a running one.
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  // A thread that ran despite CREATE_SUSPENDED would set this event; 20 ms without it is taken as
  // proof that it did not.
  EXPECT_EQ(WaitForSingleObject(ran.get(), 20), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_TIMEOUT);

  // The result is the suspend count before the call: 1 from CREATE_SUSPENDED here, and 0 once the
  // thread has run.
  EXPECT_EQ(ResumeThread(thread.get()), 1u);
  ASSERT_EQ(WaitForSingleObject(thread.get(), kDeadlineMs), WAIT_OBJECT_0);
  EXPECT_EQ(ResumeThread(thread.get()), 0u) << "not suspended any more";
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(job.seen_id, id);
  // The handle of an ended thread stays signalled until it is closed.
  EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0);

  // Taken out of the ScopedHandle so that its destructor does not close the handle again after the
  // close by hand.
  HANDLE raw = thread.release();
  ASSERT_TRUE(CloseHandle(raw));
  EXPECT_FALSE(GetExitCodeThread(raw, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForSingleObject(raw, 0), WAIT_FAILED);
}

struct TailJob {
  Job job;
  HANDLE ended;  // set after the job, when the handle may be long closed
};

// Calls RunJob as a plain function on this thread, then sets ended. With the thread's handle
// closed, that event is how the test learns that the job is over.
DWORD WINAPI RunTailJob(LPVOID param) {
  TailJob* tail = static_cast<TailJob*>(param);
  const DWORD code = RunJob(&tail->job);
  SetEvent(tail->ended);
  return code;
}

TEST(ThreadTest, ClosingTheHandleLeavesTheThreadRunning) {
  ScopedHandle ran(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ScopedHandle proceed(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ScopedHandle ended(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  TailJob tail{{ran.get(), proceed.get(), 0, 7}, ended.get()};
  HANDLE thread = CreateThread(nullptr, 0, RunTailJob, &tail, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The thread is now running and held at proceed, so the close below happens in the middle of its
  // work.
  ASSERT_EQ(WaitForSingleObject(ran.get(), kDeadlineMs), WAIT_OBJECT_0);
  ASSERT_TRUE(CloseHandle(thread));
  SetEvent(proceed.get());
  EXPECT_EQ(WaitForSingleObject(ended.get(), kDeadlineMs), WAIT_OBJECT_0);
}

TEST(ThreadTest, RunningThreadReportsStillActive) {
  ScopedHandle ran(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ScopedHandle proceed(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Job job{ran.get(), proceed.get(), 0, 3};
  ScopedHandle thread(CreateThread(nullptr, 0, RunJob, &job, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(ran.get(), kDeadlineMs), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  // Only the success of the two calls is checked, not any effect on scheduling.
  EXPECT_TRUE(SetThreadPriority(thread.get(), THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
  // A thread handle is waitable among events.
  ScopedHandle other(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  const HANDLE handles[] = {other.get(), thread.get()};
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(proceed.get());
  // Index 0 is an event that nobody sets, so index 1 shows that the end of the thread woke the
  // wait.
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, kDeadlineMs), WAIT_OBJECT_0 + 1);
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, 3u);
}

TEST(ThreadTest, LastErrorIsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts at 1 so that ERROR_SUCCESS, which is 0, can only have come from the thread.
  DWORD at_start = 1;
  DWORD after_set = 0;
  std::thread other([&] {
    at_start = GetLastError();
    SetLastError(ERROR_TIMEOUT);
    after_set = GetLastError();
  });
  other.join();
  EXPECT_EQ(at_start, static_cast<DWORD>(ERROR_SUCCESS)) << "a new thread starts clean";
  EXPECT_EQ(after_set, static_cast<DWORD>(ERROR_TIMEOUT));
#ifndef _WIN32
  // On Windows the join itself may reset it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
#endif
}

TEST(ThreadTest, ThreadIdsDifferBetweenLiveThreads) {
  DWORD other_id = 0;
  std::thread other([&] { other_id = GetCurrentThreadId(); });
  other.join();
  EXPECT_NE(other_id, 0u);
  // The other thread has ended by now, but this one was alive throughout, so the two ids were in
  // use at the same time.
  EXPECT_NE(other_id, GetCurrentThreadId());
}

#ifndef _WIN32
TEST(ThreadTest, TerminateThreadIsRefused) {
  ScopedHandle ran(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  ScopedHandle proceed(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Job job{ran.get(), proceed.get(), 0, 5};
  ScopedHandle thread(CreateThread(nullptr, 0, RunJob, &job, 0, nullptr));
  EXPECT_FALSE(TerminateThread(thread.get(), 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  // The refused call leaves the thread waiting at proceed, so it still has to be let go. Exit code
  // 5 instead of 1 then shows that the call had no effect.
  SetEvent(proceed.get());
  ASSERT_EQ(WaitForSingleObject(thread.get(), kDeadlineMs), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, 5u) << "the thread ran to its own end";
}
#endif

}  // namespace
