// Times past 2038 on every target: a frame's expiry and ETag time far in
// the future are read, kept whole in the cache file and loaded back, and a
// service clock that far ahead still tells a fresh file from a stale one.
#include <cstdio>
#include <string>
#include <vector>

#include "TaskTestUtil.h"
#include "tools/frames/Frames.h"

namespace tasktest {
namespace {

using qkframes::Payload;
using qkframes::TextFrame;

long long GetLe64(const std::string& s, size_t off) {
  unsigned long long v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[off + i]);
  return static_cast<long long>(v);
}

// The local wire text of a stored time, as the runtime converts it back;
// empty when it cannot.
std::string LocalText(long long tmStored) {
  const __time64_t t = tmStored;
  struct tm local = {};
  if (_localtime64_s(&local, &t) != 0) return std::string();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

// One part whose expiry and ETag time are both the given wire text.
std::string FrameExpiringAt(const std::string& wire, const std::string& data) {
  return TextFrame(Payload(
      "X-CODE:200\r\nX-SEQNO:1\r\nX-TOTALNO:1\r\nX-EXPIRE:" + wire + "\r\nX-ETAG:" + wire + "\r\n",
      data));
}

class FarTimeTest : public TaskTest {
 protected:
  void Feed(DORevEdo::CCmdTask* pTask, const std::string& frame) {
    int nConsumed = 0;
    ASSERT_FALSE(
        pTask->DecodeFrames(Bytes(frame), static_cast<int>(frame.size()), &nConsumed).IsFailed());
    ASSERT_EQ(static_cast<int>(frame.size()), nConsumed);
  }
  std::string Part(DORevEdo::CCmdTask* pTask, long nSeqNo) {
    BYTE* p = nullptr;
    UINT n = 0;
    if (!pTask->GetData(nSeqNo, &p, &n, FALSE)) return "<none>";
    std::string s(reinterpret_cast<char*>(p), n);
    delete[] p;
    return s;
  }
  // The service's clock at a local date and time.
  void SetClock(long lDate, long lTime) { m_svc.SetServerTime(lDate, lTime); }
};

// Past the 32-bit signed and unsigned second counts, and well beyond.
const char* const kFarTimes[] = {
    "20380119-031408", "20380120-000000", "20950601-120000",
    "21060208-000000", "22000101-000000", "29990630-120000",
};

TEST_F(FarTimeTest, FarExpiryIsReadStoredAndLoadedBack) {
  for (const char* pszWire : kFarTimes) {
    SCOPED_TRACE(pszWire);
    const std::string wire = pszWire;
    const std::string key = "k" + wire.substr(0, 8);
    DORevEdo::CCmdTask* pWriter = NewTask("mod", "cmd", key.c_str());
    Feed(pWriter, FrameExpiringAt(wire, "far"));
    EXPECT_EQ("far", Part(pWriter, 1));  // fresh without ignoring the expiry

    // The file holds the very times of the frame.
    const std::string file = ReadFileBytes(CacheFile("mod", "cmd", key.c_str()));
    ASSERT_EQ(20u + 8u + 3u, file.size());
    EXPECT_EQ(wire, LocalText(GetLe64(file, 0)));
    EXPECT_EQ(wire, LocalText(GetLe64(file, 8)));

    // A second task takes the file as fresh, and its ETag time goes out.
    DORevEdo::CCmdTask* pReader = NewTask("mod", "cmd", key.c_str());
    ASSERT_TRUE(pReader->LoadCache());
    EXPECT_EQ("far", Part(pReader, 1));
    EXPECT_NE(-1, pReader->BuildHeaderBlock().Find(CString(("X-ETag:" + wire).c_str())));
  }
}

// Beyond the runtime's last convertible time (the end of the year 3000 in
// every zone) a time is unreadable on every target: the lines change
// nothing, so the part keeps the task's first minute and the file no
// expiry, and neither wraps into some other time.
TEST_F(FarTimeTest, TimeBeyondTheRuntimeIsUnreadable) {
  for (const char* pszWire : {"30010102-000000", "99991231-235959"}) {
    SCOPED_TRACE(pszWire);
    const std::string wire = pszWire;
    const std::string key = "k" + wire.substr(0, 8);
    DORevEdo::CCmdTask* pTask = NewTask("mod", "cmd", key.c_str());
    Feed(pTask, FrameExpiringAt(wire, "x"));
    EXPECT_EQ("x", Part(pTask, 1));
    const std::string file = ReadFileBytes(CacheFile("mod", "cmd", key.c_str()));
    ASSERT_EQ(20u + 8u + 1u, file.size());
    EXPECT_EQ(0, GetLe64(file, 0));
    EXPECT_EQ(0, GetLe64(file, 8));
    EXPECT_EQ(-1, pTask->BuildHeaderBlock().Find(CString(("X-ETag:" + wire).c_str())));
  }
}

// With the service's clock itself past 2038, an answer expiring later is
// fresh and one that expired is not: in memory and from the file.
TEST_F(FarTimeTest, ClockPast2038TellsFreshFromStale) {
  SetClock(20950601, 120000);
  const struct {
    const char* pszWire;
    bool bFresh;
  } cases[] = {
      {"20950602-120000", true},  {"21000101-000000", true},  {"20950531-120000", false},
      {"20370101-000000", false}, {"20240101-000000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszWire);
    const std::string wire = c.pszWire;
    const std::string key = "k" + wire.substr(0, 8);
    DORevEdo::CCmdTask* pWriter = NewTask("mod", "cmd", key.c_str());
    Feed(pWriter, FrameExpiringAt(wire, "x"));
    EXPECT_EQ(c.bFresh ? "x" : "<none>", Part(pWriter, 1));

    DORevEdo::CCmdTask* pReader = NewTask("mod", "cmd", key.c_str());
    EXPECT_EQ(c.bFresh, pReader->LoadCache() != FALSE);
    EXPECT_EQ(c.bFresh ? "x" : "<none>", Part(pReader, 1));
  }
}

}  // namespace
}  // namespace tasktest
