// Helpers of the task tests: a service with a scratch data directory and a
// recording sink, a queue barrier, and a feeder that offers bytes to a
// task's decoder the way the HTTP handler does.
#ifndef ZAZ_TESTS_TASK_TASKTESTUTIL_H_
#define ZAZ_TESTS_TASK_TASKTESTUTIL_H_

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "ZAZadIve.h"
#include "svc/QKCmdService.h"
#include "task/CmdTask.h"
#include "transport/AsyncHttpHandler.h"

namespace tasktest {

namespace fs = std::filesystem;

// Generous: only a broken build ever waits this long.
constexpr auto kDeadline = std::chrono::seconds(20);

// The task id of the barrier notification (no task has it).
constexpr long kBarrierId = 0x7ffffff0;

struct Event {
  bool bStatus;
  long nTaskId;
  long nA;  // nSeqNo or nCode
  long nB;  // nTotalNo
  long nC;  // bComplete
  std::string strText;

  bool IsBarrier() const { return nTaskId == kBarrierId; }
};

class Sink : public DORevEdo::IQKCmdServiceEvent {
 public:
  virtual ~Sink() = default;
  void OnCmdResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) override {
    Record({false, nTaskId, nSeqNo, nTotalNo, bComplete, std::string()});
  }
  void OnCmdStatus(long nTaskId, long nCode, const CString& strText) override {
    Record({true, nTaskId, nCode, 0, 0, std::string(strText.GetString(), strText.GetLength())});
  }

  // Waits until n events (barriers not counted) have arrived.
  bool WaitForCount(size_t n) {
    std::unique_lock<std::mutex> lock(m_mx);
    return m_cv.wait_for(lock, kDeadline, [&] { return Real().size() >= n; });
  }
  bool WaitForBarrier(int nBarriers) {
    std::unique_lock<std::mutex> lock(m_mx);
    return m_cv.wait_for(lock, kDeadline, [&] { return m_nBarriers >= nBarriers; });
  }
  // Everything but the barriers, in arrival order.
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(m_mx);
    return Real();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mx);
    m_events.clear();
  }

 private:
  std::vector<Event> Real() const {
    std::vector<Event> out;
    std::copy_if(m_events.begin(), m_events.end(), std::back_inserter(out),
                 [](const Event& e) { return !e.IsBarrier(); });
    return out;
  }
  void Record(Event ev) {
    {
      std::lock_guard<std::mutex> lock(m_mx);
      if (ev.IsBarrier()) ++m_nBarriers;
      m_events.push_back(ev);
    }
    m_cv.notify_all();
  }

  std::mutex m_mx;
  std::condition_variable m_cv;
  std::vector<Event> m_events;
  int m_nBarriers = 0;
};

// A fresh directory under the system's temporary folder, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> s_nSerial{0};
    m_path = fs::temp_directory_path() / ("zaztask-" + std::to_string(GetCurrentProcessId()) + "-" +
                                          std::to_string(s_nSerial.fetch_add(1)));
    fs::remove_all(m_path);
    fs::create_directories(m_path);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& Path() const { return m_path; }
  CString Str() const { return CString(m_path.string().c_str()); }

 private:
  fs::path m_path;
};

// Every file and folder below root, relative to it, sorted.
inline std::vector<std::string> ListTree(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline const BYTE* Bytes(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }

// The cache file format, built independently of the task's writer.
inline void PutLe(std::string& out, unsigned long long v, int nBytes) {
  for (int i = 0; i < nBytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
struct CacheEntry {
  int nSeqNo;
  std::string data;
};
inline std::string CacheFileBytes(long long tmExpire, long long tmETag, int nTotalNo,
                                  const std::vector<CacheEntry>& entries) {
  std::string out;
  PutLe(out, static_cast<unsigned long long>(tmExpire), 8);
  PutLe(out, static_cast<unsigned long long>(tmETag), 8);
  PutLe(out, static_cast<unsigned>(nTotalNo), 4);
  for (const auto& e : entries) {
    PutLe(out, static_cast<unsigned>(e.nSeqNo), 4);
    PutLe(out, e.data.size(), 4);
    out += e.data;
  }
  return out;
}

// "yyyymmdd" and "hhmmss" of a local time, as qkCmdSetServerTime takes them.
inline void LocalDateTime(time_t t, long* plDate, long* plTime) {
  struct tm tmLocal;
#if defined(_WIN32)
  localtime_s(&tmLocal, &t);
#else
  localtime_r(&t, &tmLocal);
#endif
  *plDate = (tmLocal.tm_year + 1900) * 10000L + (tmLocal.tm_mon + 1) * 100L + tmLocal.tm_mday;
  *plTime = tmLocal.tm_hour * 10000L + tmLocal.tm_min * 100L + tmLocal.tm_sec;
}

// A started service (worker and timer threads, not connected, so the timer
// leaves the tasks alone) on a scratch data directory, with one sink. With
// no window given to the library, reports reach the sink through the
// service's queue on its worker thread.
class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_svc.Init(m_dir.Str(), "app", "EN"));
    m_svc.AddEventSink(&m_sink);
  }
  void TearDown() override { m_svc.RemoveEventSink(&m_sink); }

  DORevEdo::CCmdTask* NewTask(const char* pszModule = "mod", const char* pszCommand = "cmd",
                              const char* pszCacheKey = "") {
    auto* pTask = static_cast<DORevEdo::CCmdTask*>(m_svc.CreateTask());
    pTask->SetModule(pszModule);
    pTask->SetCommand(pszCommand);
    pTask->SetCacheKey(pszCacheKey);
    return pTask;
  }

  // Returns once every notification queued before it has been delivered.
  void Barrier() {
    m_svc.FireStatus(kBarrierId, 0, CString(), FALSE);
    ASSERT_TRUE(m_sink.WaitForBarrier(++m_nBarriers));
  }
  std::vector<Event> Settled() {
    Barrier();
    return m_sink.Events();
  }

  fs::path CacheFile(const char* pszModule = "mod", const char* pszCommand = "cmd",
                     const char* pszKey = "key") {
    return m_dir.Path() / "app" / pszModule / pszCommand / pszKey;
  }

  __time64_t Now() { return m_svc.GetServerTime().GetTime(); }

  ScratchDir m_dir;
  DORevEdo::CQKCmdService m_svc;
  Sink m_sink;
  int m_nBarriers = 0;
};

// One decode of the first n bytes, with a failure reported to the task as
// the handler reports it.
inline DecodeOutcome DecodeAsHandler(DORevEdo::CCmdTask* pTask, const std::string& bytes, int n,
                                     int* pnConsumed) {
  const DecodeOutcome outcome = pTask->DecodeFrames(Bytes(bytes), n, pnConsumed);
  if (outcome.IsFailed()) {
    pTask->NoteFailure(outcome.failure);
    pTask->NotifyStatus(500, outcome.strText);
  }
  return outcome;
}

// Offers bytes to a decoder as the handler does: everything held, up to
// the window, again and again with what was not consumed kept in front. A
// failure is reported as the handler reports it, and what is held then is
// dropped; later pieces are offered again, so that a test sees how the
// decoder goes on.
class Feeder {
 public:
  explicit Feeder(DORevEdo::CCmdTask* pTask, size_t nWindow = CAsyncHttpHandler::DECODE_WINDOW)
      : m_pTask(pTask), m_nWindow(nWindow) {}

  // Appends a piece and makes one decode attempt; TRUE unless it failed.
  BOOL Feed(const std::string& piece) {
    m_held += piece;
    if (m_held.empty()) return TRUE;
    const int n = static_cast<int>(std::min(m_held.size(), m_nWindow));
    int nConsumed = -1;
    const DecodeOutcome outcome = DecodeAsHandler(m_pTask, m_held, n, &nConsumed);
    EXPECT_GE(nConsumed, 0);
    EXPECT_LE(nConsumed, n);
    if (outcome.IsFailed()) {
      m_held.clear();
      return FALSE;
    }
    if (nConsumed > 0) m_held.erase(0, static_cast<size_t>(nConsumed));
    return TRUE;
  }
  size_t Held() const { return m_held.size(); }

 private:
  DORevEdo::CCmdTask* m_pTask;
  size_t m_nWindow;
  std::string m_held;
};

}  // namespace tasktest

#endif  // ZAZ_TESTS_TASK_TASKTESTUTIL_H_
