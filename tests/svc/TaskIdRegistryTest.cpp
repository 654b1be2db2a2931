#include <gtest/gtest.h>

#include <limits>

#include "svc/TaskIdRegistry.h"

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(TaskIdRegistryTest, CountsUpAndWrapsPastTheTopSkippingZero) {
  CTaskIdRegistry reg(kMax - 1);
  EXPECT_EQ(reg.Acquire(), kMax - 1);
  EXPECT_EQ(reg.Acquire(), kMax);
  EXPECT_EQ(reg.Acquire(), 1);
  EXPECT_EQ(reg.Acquire(), 2);
  EXPECT_EQ(reg.GetLiveCount(), 4u);
}

TEST(TaskIdRegistryTest, SkipsLiveIdentifiersAndReusesReleasedOnes) {
  CTaskIdRegistry reg(1);
  EXPECT_EQ(reg.Acquire(), 1);
  EXPECT_EQ(reg.Acquire(), 2);
  EXPECT_EQ(reg.Acquire(), 3);
  reg.SetNext(1);  // the counter has come round
  EXPECT_EQ(reg.Acquire(), 4);
  reg.Release(2);
  reg.Release(77);  // unknown: ignored
  reg.SetNext(1);
  EXPECT_EQ(reg.Acquire(), 2);
  EXPECT_TRUE(reg.IsLive(1));
  EXPECT_FALSE(reg.IsLive(77));
  EXPECT_EQ(reg.GetLiveCount(), 4u);

  // Live identifiers at the top are skipped across the wrap as well.
  CTaskIdRegistry top(kMax - 1);
  top.Acquire();
  top.Acquire();
  top.SetNext(kMax - 1);
  EXPECT_EQ(top.Acquire(), 1);
}

}  // namespace
