// The response cache: GetData, the cache file byte for byte, loading it
// back, and what a short, lying or expired file does.
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "TaskTestUtil.h"
#include "task/CacheFileWriter.h"
#include "tools/frames/Frames.h"

namespace tasktest {
namespace {

using qkframes::Encoding;
using qkframes::HeaderLines;
using qkframes::NotModifiedFrame;
using qkframes::OkFrame;

unsigned long long GetLe(const std::string& s, size_t off, int nBytes) {
  unsigned long long v = 0;
  for (int i = nBytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[off + i]);
  return v;
}

// The entries of a cache file, by part number; empty when it does not parse.
std::map<int, std::string> EntriesOf(const std::string& file) {
  std::map<int, std::string> out;
  size_t off = 20;
  while (off + 8 <= file.size()) {
    const int nSeqNo = static_cast<int>(GetLe(file, off, 4));
    const size_t n = static_cast<size_t>(GetLe(file, off + 4, 4));
    if (off + 8 + n > file.size()) return {};
    out[nSeqNo] = file.substr(off + 8, n);
    off += 8 + n;
  }
  if (off != file.size()) return {};
  return out;
}

class CacheTest : public TaskTest {
 protected:
  void Feed(DORevEdo::CCmdTask* pTask, const std::string& frame) {
    int nConsumed = 0;
    ASSERT_FALSE(
        pTask->DecodeFrames(Bytes(frame), static_cast<int>(frame.size()), &nConsumed).IsFailed());
    ASSERT_EQ(static_cast<int>(frame.size()), nConsumed);
  }
  std::string Part(DORevEdo::CCmdTask* pTask, long nSeqNo, BOOL bIgnoreExpiry = FALSE) {
    BYTE* p = nullptr;
    UINT n = 12345;
    if (!pTask->GetData(nSeqNo, &p, &n, bIgnoreExpiry)) {
      EXPECT_EQ(nullptr, p);
      EXPECT_EQ(0u, n);
      return "<none>";
    }
    EXPECT_EQ(0, p[n]);
    std::string s(reinterpret_cast<char*>(p), n);
    delete[] p;
    return s;
  }
  // Moves the service's clock by nSeconds from now.
  void ShiftClock(long nSeconds) {
    long lDate, lTime;
    LocalDateTime(time(nullptr) + nSeconds, &lDate, &lTime);
    m_svc.SetServerTime(lDate, lTime);
  }
};

TEST_F(CacheTest, GetDataHandsOutACopyWithAZeroBehind) {
  DORevEdo::CCmdTask* pTask = NewTask();
  Feed(pTask, OkFrame("12345", Encoding::kText, HeaderLines().SeqNo(1)));
  BYTE* p = nullptr;
  UINT n = 0;
  ASSERT_TRUE(pTask->GetData(1, &p, &n, FALSE));
  EXPECT_EQ(5u, n);
  EXPECT_EQ(0, std::memcmp(p, "12345", 6));  // six bytes, the last one zero
  p[0] = 'X';                                // the caller's own copy
  delete[] p;
  EXPECT_EQ("12345", Part(pTask, 1));
  EXPECT_EQ("<none>", Part(pTask, 2));
}

// Parts 1 and 2 of 5 and 7 bytes: 20 + (8 + 5) + (8 + 7) = 48 bytes, and a
// second task with the same key reports them from the file.
TEST_F(CacheTest, FileOfTwoPartsIsWrittenAndReadBack) {
  const time_t expire = Now() + 3600;
  const time_t etag = 1700000000;
  DORevEdo::CCmdTask* pWriter = NewTask("mod", "cmd", "key");
  Feed(pWriter, OkFrame("12345", Encoding::kText,
                        HeaderLines().SeqNo(1).TotalNo(2).Expire(expire).ETag(etag)));
  Feed(pWriter, OkFrame("1234567", Encoding::kGzip, HeaderLines().SeqNo(2)));

  const std::string file = ReadFileBytes(CacheFile());
  ASSERT_EQ(48u, file.size());
  EXPECT_EQ(static_cast<unsigned long long>(expire), GetLe(file, 0, 8));
  EXPECT_EQ(static_cast<unsigned long long>(etag), GetLe(file, 8, 8));
  EXPECT_EQ(2u, GetLe(file, 16, 4));
  EXPECT_EQ((std::map<int, std::string>{{1, "12345"}, {2, "1234567"}}), EntriesOf(file));
  // Written aside and moved into place: nothing else in the folder.
  EXPECT_EQ(std::vector<std::string>{"key"}, ListTree(CacheFile().parent_path()));

  Barrier();
  m_sink.Clear();
  DORevEdo::CCmdTask* pReader = NewTask("mod", "cmd", "key");
  pReader->SetBody("x", 1);
  ASSERT_TRUE(pReader->Start());  // not connected: only the file can answer
  ASSERT_TRUE(m_sink.WaitForCount(2));
  std::vector<Event> events = Settled();
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ(pReader->GetTaskId(), events[0].nTaskId);
  EXPECT_EQ((std::vector<long>{1, 2, 0}),
            (std::vector<long>{events[0].nA, events[0].nB, events[0].nC}));
  EXPECT_EQ((std::vector<long>{2, 2, 1}),
            (std::vector<long>{events[1].nA, events[1].nB, events[1].nC}));
  EXPECT_EQ("12345", Part(pReader, 1));
  EXPECT_EQ("1234567", Part(pReader, 2));
  // The ETag time came back with the file and goes out with the next request.
  EXPECT_NE(-1, pReader->BuildHeaderBlock().Find("X-ETag:" +
                                                 CString(qkframes::FormatWireTime(etag).c_str())));
}

// An answer of one part after one of three: the parts of the old answer
// go from memory and from the file, and a later run from the file reports
// the new answer alone.
TEST_F(CacheTest, ShorterAnswerReplacesTheLongerOne) {
  const time_t expire = Now() + 3600;
  DORevEdo::CCmdTask* pWriter = NewTask("mod", "cmd", "key");
  for (int n = 1; n <= 3; ++n) {
    Feed(pWriter, OkFrame("old " + std::to_string(n), Encoding::kText,
                          HeaderLines().SeqNo(n).TotalNo(3).Expire(expire)));
  }
  EXPECT_EQ(3u, EntriesOf(ReadFileBytes(CacheFile())).size());
  pWriter->BeginRun();
  Feed(pWriter, OkFrame("new", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(1).Expire(expire)));
  const std::string file = ReadFileBytes(CacheFile());
  EXPECT_EQ(1u, GetLe(file, 16, 4));
  EXPECT_EQ((std::map<int, std::string>{{1, "new"}}), EntriesOf(file));
  EXPECT_EQ("<none>", Part(pWriter, 2, TRUE));
  EXPECT_EQ("<none>", Part(pWriter, 3, TRUE));

  Barrier();
  m_sink.Clear();
  DORevEdo::CCmdTask* pReader = NewTask("mod", "cmd", "key");
  pReader->SetBody("x", 1);
  ASSERT_TRUE(pReader->Start());
  ASSERT_TRUE(m_sink.WaitForCount(1));
  const std::vector<Event> events = Settled();
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ((std::vector<long>{1, 1, 1}),
            (std::vector<long>{events[0].nA, events[0].nB, events[0].nC}));
  EXPECT_EQ("new", Part(pReader, 1));
}

// The file waits for the whole answer and is written once for it. A
// refresh that brings part 1 of a new answer and then fails leaves memory
// mixed; neither that nor the last write of the destructor touches the
// file, and the next task reports the old answer whole.
TEST_F(CacheTest, OnlyAWholeAnswerOfOneRunReplacesTheFile) {
  const time_t expire = Now() + 3600;
  DORevEdo::CCmdTask* pWriter = NewTask("mod", "cmd", "key");
  for (int n = 1; n <= 3; ++n) {
    EXPECT_FALSE(fs::exists(CacheFile())) << "before part " << n;
    Feed(pWriter, OkFrame("old " + std::to_string(n), Encoding::kText,
                          HeaderLines().SeqNo(n).TotalNo(3).Expire(expire)));
  }
  const std::string whole = ReadFileBytes(CacheFile());
  ASSERT_EQ((std::map<int, std::string>{{1, "old 1"}, {2, "old 2"}, {3, "old 3"}}),
            EntriesOf(whole));
  const uint64_t nBytesBefore = DORevEdo::CCacheFileWriter::Totals().nBytes;

  pWriter->BeginRun();  // the refresh
  Feed(pWriter, OkFrame("new 1", Encoding::kText,
                        HeaderLines().SeqNo(1).TotalNo(3).Expire(expire + 600).ETag(1700000000)));
  EXPECT_EQ(whole, ReadFileBytes(CacheFile()));
  pWriter->NotifyStatus(500, "Parse Data Error!");  // the handler's end of the cut run
  pWriter->Release();
  Barrier();  // destroyed, after its last write
  EXPECT_EQ(whole, ReadFileBytes(CacheFile()));
  EXPECT_EQ(nBytesBefore, DORevEdo::CCacheFileWriter::Totals().nBytes);

  m_sink.Clear();
  DORevEdo::CCmdTask* pReader = NewTask("mod", "cmd", "key");
  pReader->SetBody("x", 1);
  ASSERT_TRUE(pReader->Start());  // not connected: only the file can answer
  ASSERT_TRUE(m_sink.WaitForCount(3));
  const std::vector<Event> events = Settled();
  ASSERT_EQ(3u, events.size());
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ((std::vector<long>{n, 3, n == 3 ? 1 : 0}),
              (std::vector<long>{events[n - 1].nA, events[n - 1].nB, events[n - 1].nC}));
    EXPECT_EQ("old " + std::to_string(n), Part(pReader, n));
  }
}

// Temporary files that writers left (killed between the write and the
// rename) go when their folder is next written: only names of this
// library's own form, of writers that no longer run, in that folder.
TEST_F(CacheTest, LeftoverTemporaryFilesGoOnTheNextWrite) {
  const std::string self = std::to_string(GetCurrentProcessId());
  const struct {
    const char* pszName;
    std::string file;
    bool bRemoved;
  } cases[] = {
    {"of a process that has ended", "key%tmp-999999999-3", true},
    {"of another key, same folder", "other%tmp-999999999-1", true},
    {"of this process, not being written", "key%tmp-" + self + "-77", true},
    {"no serial", "key%tmp-999999999", false},
    {"trailing text", "key%tmp-999999999-3.bak", false},
    {"no name before the mark", "%tmp-999999999-3", false},
    {"another cache file", "key2", false},
    {"an encoded name", "a%25tmp-1-1", false},
#if !defined(_WIN32)
    {"of a process that still runs", "key%tmp-" + std::to_string(getppid()) + "-1", false},
#endif
  };
  const fs::path dir = CacheFile().parent_path();
  const fs::path sibling = dir.parent_path() / "cmd2";
  for (const auto& c : cases) {
    WriteFileBytes(dir / c.file, std::string(1000, 'x'));
    WriteFileBytes(sibling / c.file, "elsewhere");
  }
  DORevEdo::CCmdTask* pTask = NewTask("mod", "cmd", "key");
  Feed(pTask, OkFrame("x", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(1)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    EXPECT_EQ(!c.bRemoved, fs::exists(dir / c.file));
    EXPECT_TRUE(fs::exists(sibling / c.file));  // another folder: not written
  }
  EXPECT_EQ((std::map<int, std::string>{{1, "x"}}), EntriesOf(ReadFileBytes(CacheFile())));
}

// A file that holds parts beyond its count mixes two answers: it serves
// nothing, and nothing of it is kept in memory.
TEST_F(CacheTest, FileWithPartsBeyondItsCountIsNotServed) {
  WriteFileBytes(CacheFile(),
                 CacheFileBytes(Now() + 3600, 0, 1, {{3, "old 3"}, {1, "new"}, {2, "old 2"}}));
  DORevEdo::CCmdTask* pReader = NewTask("mod", "cmd", "key");
  EXPECT_FALSE(pReader->LoadCache());
  pReader->SetBody("x", 1);
  ASSERT_TRUE(pReader->Start());  // not connected: the file alone could answer
  // No part of the file: the run goes on to a server, and there is none.
  ASSERT_TRUE(m_sink.WaitForCount(1));
  const std::vector<Event> events = Settled();
  ASSERT_EQ(1u, events.size());
  EXPECT_TRUE(events[0].bStatus);
  EXPECT_EQ(500, events[0].nA);
  for (long n = 1; n <= 3; ++n) EXPECT_EQ("<none>", Part(pReader, n, TRUE));
}

// The random 0 to 59 seconds added to an answer's expiry is drawn afresh
// for each answer, also when each arrives on a new thread (as each request
// run has its own): half a minute past the sent expiry some of 40 answers
// are still fresh and some are not; a minute past it none is.
TEST_F(CacheTest, ExpiryJitterDiffersBetweenRunThreads) {
  const time_t expire = Now() + 3600;
  const std::string frame =
      OkFrame("x", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(1).Expire(expire));
  std::vector<DORevEdo::CCmdTask*> tasks;
  for (int i = 0; i < 40; ++i) {
    DORevEdo::CCmdTask* pTask = NewTask();
    BOOL bDecoded = FALSE;
    std::thread([&] {
      int nConsumed = 0;
      bDecoded =
          pTask->DecodeFrames(Bytes(frame), static_cast<int>(frame.size()), &nConsumed).kind ==
          DecodeOutcome::kAnswered;
    }).join();
    ASSERT_TRUE(bDecoded);
    tasks.push_back(pTask);
  }
  ShiftClock(static_cast<long>(expire + 30 - time(nullptr)));
  size_t nFresh = 0;
  for (DORevEdo::CCmdTask* pTask : tasks) nFresh += Part(pTask, 1) == "x" ? 1 : 0;
  EXPECT_GT(nFresh, 0u);
  EXPECT_LT(nFresh, tasks.size());

  ShiftClock(static_cast<long>(expire + 60 - time(nullptr)));
  for (DORevEdo::CCmdTask* pTask : tasks) EXPECT_EQ("<none>", Part(pTask, 1));
}

TEST_F(CacheTest, ExpiryAtTheBoundarySecond) {
  DORevEdo::CCmdTask* pTask = NewTask("mod", "cmd", "key");
  WriteFileBytes(CacheFile(), CacheFileBytes(Now() - 1, 0, 1, {{1, "ok"}}));
  EXPECT_FALSE(pTask->LoadCache());

  // Equal to now is still fresh; retried when the clock ticks in between.
  BOOL bLoaded = FALSE;
  for (int nTry = 0; nTry < 5; ++nTry) {
    const time_t now = Now();
    WriteFileBytes(CacheFile(), CacheFileBytes(now, 0, 1, {{1, "ok"}}));
    bLoaded = pTask->LoadCache();
    if (Now() == now) break;
  }
  EXPECT_TRUE(bLoaded);

  // Loaded parts serve until the file's expiry has passed.
  WriteFileBytes(CacheFile(), CacheFileBytes(Now() + 100, 0, 1, {{1, "ok"}}));
  ASSERT_TRUE(pTask->LoadCache());
  EXPECT_EQ("ok", Part(pTask, 1));
  ShiftClock(200);
  EXPECT_EQ("<none>", Part(pTask, 1));
  EXPECT_EQ("ok", Part(pTask, 1, TRUE));
}

// A file that does not hold what it claims is not loaded, and changes
// nothing in memory.
TEST_F(CacheTest, ShortOrLyingFilesAreNotLoaded) {
  const long long exp = static_cast<long long>(Now()) + 3600;
  const std::string good = CacheFileBytes(exp, 0, 2, {{1, "12345"}, {2, "1234567"}});
  std::string hugeLength = CacheFileBytes(exp, 0, 1, {{1, "abc"}});
  hugeLength[24] = hugeLength[25] = hugeLength[26] = '\xFF';
  hugeLength[27] = '\x7F';
  const struct {
    const char* pszName;
    std::string file;
    BOOL bLoaded;
  } cases[] = {
      {"whole", good, TRUE},
      {"more parts than claimed", CacheFileBytes(exp, 0, 1, {{1, "a"}, {2, "b"}}), FALSE},
      {"a part 0", CacheFileBytes(exp, 0, 1, {{0, "a"}, {1, "b"}}), FALSE},
      {"empty", "", FALSE},
      {"cut in the header", good.substr(0, 10), FALSE},
      {"header only", good.substr(0, 20), FALSE},
      {"no parts, and none claimed", CacheFileBytes(exp, 0, 0, {}), FALSE},
      {"cut in an entry header", good.substr(0, 25), FALSE},
      {"cut in an entry's bytes", good.substr(0, 40), FALSE},
      {"bytes after the last entry", good + "xyz", FALSE},
      {"fewer parts than claimed", CacheFileBytes(exp, 0, 1000, {{1, "12345"}, {2, "1234567"}}),
       FALSE},
      {"a length beyond the file", hugeLength, FALSE},
      {"the same part twice", CacheFileBytes(exp, 0, 2, {{1, "a"}, {1, "b"}}), FALSE},
      {"part 1 missing", CacheFileBytes(exp, 0, 2, {{2, "b"}, {3, "c"}}), FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    DORevEdo::CCmdTask* pTask = NewTask("mod", "cmd", "key");
    Feed(pTask, OkFrame("in memory", Encoding::kText, HeaderLines().SeqNo(1)));
    WriteFileBytes(CacheFile(), c.file);
    EXPECT_EQ(c.bLoaded, pTask->LoadCache());
    if (c.bLoaded) {
      EXPECT_NE("in memory", Part(pTask, 1));
    } else {
      EXPECT_EQ("in memory", Part(pTask, 1));
      EXPECT_EQ("<none>", Part(pTask, 2));
    }
  }
}

TEST_F(CacheTest, NoFileWithoutKeyModuleCommandOrPartCount) {
  const struct {
    const char* pszName;
    const char* pszModule;
    const char* pszCommand;
    const char* pszKey;
    HeaderLines lines;
  } cases[] = {
      {"no cache key", "mod", "cmd", "", HeaderLines().SeqNo(1).TotalNo(1)},
      {"no module", "", "cmd", "key", HeaderLines().SeqNo(1).TotalNo(1)},
      {"no command", "mod", "", "key", HeaderLines().SeqNo(1).TotalNo(1)},
      {"no part count yet", "mod", "cmd", "key", HeaderLines().SeqNo(1)},
  };
  const std::vector<std::string> before = ListTree(m_dir.Path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    DORevEdo::CCmdTask* pTask = NewTask(c.pszModule, c.pszCommand, c.pszKey);
    Feed(pTask, OkFrame("data", Encoding::kText, c.lines));
    EXPECT_EQ("data", Part(pTask, 1));  // held in memory all the same
    EXPECT_FALSE(pTask->LoadCache());
    EXPECT_EQ(before, ListTree(m_dir.Path()));
  }
}

TEST_F(CacheTest, NotModifiedRewritesTheFileWithTheNewExpiry) {
  DORevEdo::CCmdTask* pTask = NewTask("mod", "cmd", "key");
  Feed(pTask,
       OkFrame("12345", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(1).Expire(Now() + 100)));
  const std::string before = ReadFileBytes(CacheFile());
  const time_t later = Now() + 7200;
  Feed(pTask, NotModifiedFrame(HeaderLines().Expire(later)));
  const std::string after = ReadFileBytes(CacheFile());
  EXPECT_EQ(static_cast<unsigned long long>(later), GetLe(after, 0, 8));
  EXPECT_EQ(before.substr(8), after.substr(8));
}

TEST_F(CacheTest, DestructorWritesTheFileOneLastTime) {
  DORevEdo::CCmdTask* pTask = NewTask("mod", "cmd", "key");
  Feed(pTask, OkFrame("last", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(1)));
  fs::remove(CacheFile());
  pTask->Release();
  Barrier();  // the removal was queued before the barrier
  EXPECT_EQ((std::map<int, std::string>{{1, "last"}}), EntriesOf(ReadFileBytes(CacheFile())));
}

// An answer is written once, when it completes, in few large writes: as
// many bytes as the file holds, and nothing more when the task goes.
TEST_F(CacheTest, WholeAnswerIsWrittenOnceInFewWrites) {
  const struct {
    int nParts;
    size_t nPartSize;
  } cases[] = {{1000, 1024}, {3, 150000}, {1, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.nParts) + " parts of " + std::to_string(c.nPartSize));
    fs::remove(CacheFile());
    const DORevEdo::CacheWriteTotals before = DORevEdo::CCacheFileWriter::Totals();
    DORevEdo::CCmdTask* pTask = NewTask("mod", "cmd", "key");
    for (int n = 1; n <= c.nParts; ++n) {
      EXPECT_FALSE(fs::exists(CacheFile())) << "before part " << n;
      Feed(pTask,
           OkFrame(std::string(c.nPartSize, static_cast<char>('a' + n % 26)), Encoding::kGzip,
                   HeaderLines().SeqNo(n).TotalNo(c.nParts).Expire(Now() + 3600)));
    }
    const std::string file = ReadFileBytes(CacheFile());
    ASSERT_EQ(20 + static_cast<size_t>(c.nParts) * (8 + c.nPartSize), file.size());
    EXPECT_EQ(static_cast<size_t>(c.nParts), EntriesOf(file).size());
    const DORevEdo::CacheWriteTotals written = DORevEdo::CCacheFileWriter::Totals();
    EXPECT_EQ(file.size(), written.nBytes - before.nBytes);
    EXPECT_LE(written.nWrites - before.nWrites, 20u);

    pTask->Release();
    Barrier();  // destroyed
    EXPECT_EQ(written.nBytes, DORevEdo::CCacheFileWriter::Totals().nBytes);
    EXPECT_EQ(file, ReadFileBytes(CacheFile()));
  }
}

// A task whose answer came from the file, or whose 304 changed nothing that
// the file holds, writes nothing; a 304 with a new expiry writes the file
// once, and the task's end adds nothing.
TEST_F(CacheTest, TaskEndWritesNothingWhileItsAnswerIsOnDisk) {
  const time_t expire = Now() + 3600;
  WriteFileBytes(CacheFile(), CacheFileBytes(expire, 1700000000, 2, {{1, "one"}, {2, "two"}}));
  const std::string file = ReadFileBytes(CacheFile());
  const uint64_t nBefore = DORevEdo::CCacheFileWriter::Totals().nBytes;
  DORevEdo::CCmdTask* pReader = NewTask("mod", "cmd", "key");
  pReader->SetBody("x", 1);
  ASSERT_TRUE(pReader->Start());  // not connected: only the file can answer
  ASSERT_TRUE(m_sink.WaitForCount(2));
  Feed(pReader, NotModifiedFrame(HeaderLines()));
  pReader->Release();
  Barrier();  // destroyed
  EXPECT_EQ(nBefore, DORevEdo::CCacheFileWriter::Totals().nBytes);
  EXPECT_EQ(file, ReadFileBytes(CacheFile()));

  DORevEdo::CCmdTask* pRefresher = NewTask("mod", "cmd", "key");
  ASSERT_TRUE(pRefresher->LoadCache());
  Feed(pRefresher, NotModifiedFrame(HeaderLines().Expire(expire + 60)));
  const std::string renewed = ReadFileBytes(CacheFile());
  EXPECT_EQ(static_cast<unsigned long long>(expire + 60), GetLe(renewed, 0, 8));
  EXPECT_EQ(nBefore + file.size(), DORevEdo::CCacheFileWriter::Totals().nBytes);
  pRefresher->Release();
  Barrier();
  EXPECT_EQ(nBefore + file.size(), DORevEdo::CCacheFileWriter::Totals().nBytes);
  EXPECT_EQ(renewed, ReadFileBytes(CacheFile()));
}

// Every name becomes one segment below the data directory.
TEST_F(CacheTest, NamesBecomeOnePathSegmentEach) {
  const struct {
    const char* pszModule;
    const char* pszCommand;
    const char* pszKey;
    const char* pszPath;  // below the data directory
  } cases[] = {
      {"mod", "cmd", "plain key-1.0 (x)", "app/mod/cmd/plain key-1.0 (x)"},
      {"mod", "cmd", "../../../escape", "app/mod/cmd/..%2F..%2F..%2Fescape"},
      {"..", "..", "..", "app/%2E%2E/%2E%2E/%2E%2E"},
      {".", "cmd", "k", "app/%2E/cmd/k"},
      {"a/b", "c\\d", "e:f", "app/a%2Fb/c%5Cd/e%3Af"},
      {"m", "c", "*?\"<>|%", "app/m/c/%2A%3F%22%3C%3E%7C%25"},
      {"m", "c", "tab\there", "app/m/c/tab%09here"},
      {"m", "c", "...", "app/m/c/..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszPath);
    DORevEdo::CCmdTask* pTask = NewTask(c.pszModule, c.pszCommand, c.pszKey);
    Feed(pTask,
         OkFrame("x", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(1).Expire(Now() + 3600)));
#if defined(_WIN32)
    if (std::string(c.pszKey) == "...") continue;  // Windows encodes the trailing dot
#endif
    EXPECT_TRUE(fs::is_regular_file(m_dir.Path() / fs::u8path(c.pszPath)));
    EXPECT_EQ(CString((m_dir.Path() / fs::u8path(c.pszPath)).make_preferred().string().c_str()),
              pTask->GetCachePath());
    EXPECT_TRUE(pTask->LoadCache());
  }
  // Nothing outside the data directory, nothing beside the application folder.
  for (const std::string& entry : ListTree(m_dir.Path())) {
    EXPECT_TRUE(entry.rfind("app", 0) == 0 || entry.rfind("Log", 0) == 0) << entry;
  }
  EXPECT_FALSE(fs::exists(m_dir.Path().parent_path() / "escape"));
}

#if defined(_WIN32)
TEST_F(CacheTest, WindowsDeviceNamesAndTrailingDots) {
  const struct {
    const char* pszKey;
    const char* pszFile;
  } cases[] = {{"con", "%63on"},   {"NUL.txt", "%4EUL.txt"}, {"com1", "%63om1"},
               {"key.", "key%2E"}, {"key ", "key%20"},       {"console", "console"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszKey);
    DORevEdo::CCmdTask* pTask = NewTask("mod", "cmd", c.pszKey);
    Feed(pTask, OkFrame("x", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(1)));
    EXPECT_TRUE(fs::is_regular_file(CacheFile("mod", "cmd", c.pszFile)));
  }
}
#else
TEST_F(CacheTest, FoldersAndFilesAreOwnerOnly) {
  DORevEdo::CCmdTask* pTask = NewTask("mod", "cmd", "key");
  Feed(pTask, OkFrame("x", Encoding::kText, HeaderLines().SeqNo(1).TotalNo(1)));
  const auto modeOf = [](const fs::path& p) {
    struct stat st;
    EXPECT_EQ(0, stat(p.c_str(), &st)) << p;
    return st.st_mode & 0777;
  };
  EXPECT_EQ(0700u, modeOf(m_dir.Path() / "app" / "mod"));
  EXPECT_EQ(0700u, modeOf(m_dir.Path() / "app" / "mod" / "cmd"));
  EXPECT_EQ(0600u, modeOf(CacheFile()));
}
#endif

// Two tasks with one key write the same file at once; every state of the
// file that a reader finds is whole.
TEST_F(CacheTest, TasksSharingAKeyNeverTearTheFile) {
  DORevEdo::CCmdTask* pA = NewTask("mod", "cmd", "key");
  DORevEdo::CCmdTask* pB = NewTask("mod", "cmd", "key");
  const std::string a(5000, 'a'), b(7000, 'b');
  std::atomic<bool> bDone{false};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      pA->BeginRun();
      Feed(pA, OkFrame(a, Encoding::kText, HeaderLines().SeqNo(1).TotalNo(1)));
      pB->BeginRun();
      Feed(pB, OkFrame(b, Encoding::kText, HeaderLines().SeqNo(1).TotalNo(1)));
    }
    bDone = true;
  });
  int nReads = 0;
  while (!bDone) {
    const std::string file = ReadFileBytes(CacheFile());
    if (file.empty()) continue;  // not there yet, or replaced while opening
    ++nReads;
    const auto entries = EntriesOf(file);
    ASSERT_EQ(1u, entries.size());
    const std::string& data = entries.begin()->second;
    EXPECT_TRUE(data == a || data == b);
  }
  writer.join();
  EXPECT_GT(nReads, 0);
  EXPECT_EQ(std::vector<std::string>{"key"}, ListTree(CacheFile().parent_path()));
}

}  // namespace
}  // namespace tasktest
