// The cache file across real request runs: a refresh that the server cuts
// off never reaches the file.
#include <string>
#include <vector>

#include "ScheduleTestUtil.h"

namespace tasktest {
namespace {

using qkframes::Encoding;
using qkframes::HeaderLines;
using qkframes::OkFrame;

using CacheRunTest = ScheduleTest;

// A whole answer of three parts is cached; its refresh ends after part 1 of
// the new answer. The file is still the old answer byte for byte, and a new
// task facing a dead server reports the old answer whole from it.
TEST_F(CacheRunTest, CutRefreshLeavesTheOldAnswerWhole) {
  const time_t expire = Now() + 100;
  m_server.SetAnswer([expire](int nRequest) {
    const std::string version = nRequest == 1 ? "old " : "new ";
    std::string answer;
    for (int n = 1; n <= (nRequest == 1 ? 3 : 1); ++n) {
      answer += OkFrame(version + std::to_string(n), Encoding::kText,
                        HeaderLines().SeqNo(n).TotalNo(3).Expire(expire + 60 * (nRequest - 1)));
    }
    return answer;  // the second answer stops after its first part
  });
  DORevEdo::CCmdTask* pWriter = BodyTask(DORevEdo::CMD_RUN_ONCE, 0, "key");
  ASSERT_TRUE(pWriter->Start());
  ASSERT_TRUE(m_sink.WaitForCount(3));
  const std::string whole = ReadFileBytes(CacheFile());
  ASSERT_FALSE(whole.empty());

  ShiftClock(200);  // the cached answer has expired: the next start asks
  ASSERT_TRUE(pWriter->Start());
  ASSERT_TRUE(m_sink.WaitForCount(5));
  std::vector<Event> events = Settled();
  ASSERT_EQ(5u, events.size());
  EXPECT_FALSE(events[3].bStatus);
  EXPECT_EQ((std::vector<long>{1, 3, 0}),
            (std::vector<long>{events[3].nA, events[3].nB, events[3].nC}));
  EXPECT_TRUE(events[4].bStatus);
  EXPECT_EQ(500, events[4].nA);
  EXPECT_EQ("Parse Data Error!", events[4].strText);
  EXPECT_EQ(whole, ReadFileBytes(CacheFile()));
  pWriter->Release();
  Barrier();  // destroyed, after its last write
  EXPECT_EQ(whole, ReadFileBytes(CacheFile()));

  ShiftClock(0);
  ASSERT_TRUE(m_svc.Connect("127.0.0.1:1", "very-secret-cookie"));  // nobody listens
  m_sink.Clear();
  DORevEdo::CCmdTask* pReader = BodyTask(DORevEdo::CMD_RUN_ONCE, 0, "key");
  ASSERT_TRUE(pReader->Start());
  ASSERT_TRUE(m_sink.WaitForCount(3));
  events = Settled();
  ASSERT_EQ(3u, events.size());
  for (int n = 1; n <= 3; ++n) {
    const Event& e = events[n - 1];
    EXPECT_FALSE(e.bStatus);
    EXPECT_EQ((std::vector<long>{n, 3, n == 3 ? 1 : 0}), (std::vector<long>{e.nA, e.nB, e.nC}));
    BYTE* pData = nullptr;
    UINT nData = 0;
    ASSERT_TRUE(pReader->GetData(n, &pData, &nData, FALSE));
    EXPECT_EQ("old " + std::to_string(n), std::string(reinterpret_cast<char*>(pData), nData));
    delete[] pData;
  }
  EXPECT_EQ(2u, m_server.Requests().size());
}

}  // namespace
}  // namespace tasktest
