// The handles of the C interface's tasks, without a service: they are
// odd, found only while live, and never handed out twice, also where the
// counter would wrap.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "svc/capi/TaskHandles.h"

namespace {

using DORevEdo::ICmdTask;

// Stands in for a task; never followed.
ICmdTask* FakeTask(int nIndex) {
  alignas(8) static char s_tasks[4][8];
  return reinterpret_cast<ICmdTask*>(s_tasks[nIndex]);
}

uintptr_t ValueOf(zaz_task* pHandle) { return reinterpret_cast<uintptr_t>(pHandle); }

TEST(TaskHandlesTest, ReleasedHandlesAreRefusedAndNeverHandedOutAgain) {
  TaskHandles handles(0);
  zaz_task* pFirst = handles.Add(FakeTask(0));
  ASSERT_NE(pFirst, nullptr);
  EXPECT_EQ(ValueOf(pFirst) % 2, 1u) << "a handle could equal an aligned task address";
  EXPECT_EQ(handles.Find(pFirst), FakeTask(0));
  EXPECT_EQ(handles.Take(pFirst), FakeTask(0));
  EXPECT_EQ(handles.Take(pFirst), nullptr);
  EXPECT_EQ(handles.Find(pFirst), nullptr);

  zaz_task* pSecond = handles.Add(FakeTask(0));  // the same task memory again
  EXPECT_NE(pSecond, pFirst);
  EXPECT_EQ(handles.Find(pFirst), nullptr);
  EXPECT_EQ(handles.Find(pSecond), FakeTask(0));
  // A task's address is not a handle.
  EXPECT_EQ(handles.Find(reinterpret_cast<zaz_task*>(FakeTask(0))), nullptr);

  handles.Clear();
  EXPECT_EQ(handles.Find(pSecond), nullptr);
  zaz_task* pThird = handles.Add(FakeTask(1));
  EXPECT_NE(pThird, pFirst);
  EXPECT_NE(pThird, pSecond);
}

TEST(TaskHandlesTest, TheLastSerialIsTheLastHandle) {
  constexpr uintptr_t kTop = std::numeric_limits<uintptr_t>::max();
  TaskHandles handles(kTop - 3);
  zaz_task* pNextToLast = handles.Add(FakeTask(0));
  zaz_task* pLast = handles.Add(FakeTask(1));
  EXPECT_EQ(ValueOf(pNextToLast), kTop - 2);
  EXPECT_EQ(ValueOf(pLast), kTop);
  EXPECT_EQ(handles.Take(pNextToLast), FakeTask(0));
  // Neither wrapped to a low value nor the released one again.
  EXPECT_EQ(handles.Add(FakeTask(2)), nullptr);
  EXPECT_EQ(handles.Add(FakeTask(2)), nullptr);
  EXPECT_EQ(handles.Find(pLast), FakeTask(1));
  EXPECT_EQ(handles.Find(pNextToLast), nullptr);
}

}  // namespace
