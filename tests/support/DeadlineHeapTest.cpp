// CDeadlineHeap: the earliest deadline first, ties in the order set, a key
// set again moves, a removed key never comes out; checked against a plain
// model over many random operations.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>
#include <vector>

#include "support/DeadlineHeap.h"

namespace {

TEST(DeadlineHeapTest, EarliestFirstTiesInOrderSetAgainMovesRemovedNeverComes) {
  int keys[5] = {};
  CDeadlineHeap heap;
  EXPECT_EQ(CDeadlineHeap::kNone, heap.Earliest());
  EXPECT_EQ(nullptr, heap.PopDue(~0ULL - 1));
  heap.Set(&keys[0], 300);
  heap.Set(&keys[1], 100);
  heap.Set(&keys[2], 100);
  heap.Set(&keys[3], 200);
  heap.Set(&keys[4], 50);
  heap.Set(&keys[4], 400);  // moved later
  heap.Remove(&keys[3]);
  heap.Remove(&keys[3]);  // twice: harmless
  EXPECT_EQ(4u, heap.Size());
  EXPECT_EQ(100u, heap.Earliest());
  EXPECT_EQ(nullptr, heap.PopDue(99));
  EXPECT_EQ(&keys[1], heap.PopDue(100));
  EXPECT_EQ(&keys[2], heap.PopDue(100));
  EXPECT_EQ(nullptr, heap.PopDue(299));
  EXPECT_EQ(&keys[0], heap.PopDue(1000));
  EXPECT_EQ(&keys[4], heap.PopDue(1000));
  EXPECT_EQ(nullptr, heap.PopDue(1000));
  EXPECT_EQ(0u, heap.Size());
}

TEST(DeadlineHeapTest, AgreesWithAModelOverRandomOperations) {
  const int kKeys = 64;
  int keys[kKeys] = {};
  CDeadlineHeap heap;
  // key index -> (deadline, order set)
  std::map<int, std::pair<ULONGLONG, int>> model;
  std::mt19937 random(12345);
  ULONGLONG nNow = 0;
  int nOrder = 0;
  for (int step = 0; step < 20000; ++step) {
    const int nKey = static_cast<int>(random() % kKeys);
    switch (random() % 4) {
      case 0:
      case 1: {
        const ULONGLONG nDeadline = nNow + random() % 50;
        heap.Set(&keys[nKey], nDeadline);
        model[nKey] = {nDeadline, nOrder++};
        break;
      }
      case 2:
        heap.Remove(&keys[nKey]);
        model.erase(nKey);
        break;
      default: {
        nNow += random() % 10;
        for (;;) {
          auto first = model.end();
          for (auto it = model.begin(); it != model.end(); ++it) {
            if (first == model.end() || it->second < first->second) first = it;
          }
          void* pDue = heap.PopDue(nNow);
          if (first == model.end() || first->second.first > nNow) {
            ASSERT_EQ(nullptr, pDue) << "step " << step;
            break;
          }
          ASSERT_EQ(&keys[first->first], pDue) << "step " << step;
          model.erase(first);
        }
      }
    }
    ASSERT_EQ(model.size(), heap.Size()) << "step " << step;
  }
}

}  // namespace
