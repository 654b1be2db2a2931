// The crash test's child program, on the library's data folder given.
//
//   refresh DIR ADDRESS: runs the cached task against the server again and
//     again, with a clock two days ahead so that every cached answer has
//     expired, until it is killed.
//   check DIR: a restart facing a dead server; prints each event of one run
//     ("part N TOTAL COMPLETE VERSION", VERSION -1 for data of no version,
//     or "status CODE TEXT"), then "end".
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "CrashAnswer.h"
#include "svc/QKCmdService.h"
#include "task/CmdTask.h"

namespace {

// Marks the end of what was queued before it; no task has this id.
constexpr long kBarrierId = 0x7ffffff0;

class EndSink : public DORevEdo::IQKCmdServiceEvent {
 public:
  explicit EndSink(bool bPrint) : m_bPrint(bPrint) {}
  virtual ~EndSink() = default;
  void OnCmdResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) override {
    if (m_bPrint) Print(nTaskId, nSeqNo, nTotalNo, bComplete);
    if (bComplete) End();
  }
  void OnCmdStatus(long nTaskId, long nCode, const CString& strText) override {
    if (m_bPrint && nTaskId != kBarrierId)
      std::printf("status %ld %s\n", nCode, strText.GetString());
    End();
  }
  bool WaitForEnd(std::chrono::seconds deadline) {
    std::unique_lock<std::mutex> lock(m_mx);
    const bool bEnded = m_cv.wait_for(lock, deadline, [&] { return m_nEnds > 0; });
    m_nEnds = 0;
    return bEnded;
  }
  void SetTask(DORevEdo::CCmdTask* pTask) { m_pTask = pTask; }

 private:
  void Print(long, long nSeqNo, long nTotalNo, long bComplete) {
    BYTE* pData = nullptr;
    UINT nData = 0;
    int nVersion = -1;
    if (m_pTask != nullptr && m_pTask->GetData(nSeqNo, &pData, &nData, FALSE)) {
      nVersion = attacktest::CrashPartVersion(std::string(reinterpret_cast<char*>(pData), nData),
                                              static_cast<int>(nSeqNo));
      delete[] pData;
    }
    std::printf("part %ld %ld %ld %d\n", nSeqNo, nTotalNo, bComplete, nVersion);
  }
  void End() {
    {
      std::lock_guard<std::mutex> lock(m_mx);
      ++m_nEnds;
    }
    m_cv.notify_all();
  }

  bool m_bPrint;
  DORevEdo::CCmdTask* m_pTask = nullptr;
  std::mutex m_mx;
  std::condition_variable m_cv;
  int m_nEnds = 0;
};

DORevEdo::CCmdTask* CachedTask(DORevEdo::CQKCmdService* pSvc) {
  auto* pTask = static_cast<DORevEdo::CCmdTask*>(pSvc->CreateTask());
  pTask->SetModule("mod");
  pTask->SetCommand("cmd");
  pTask->SetCacheKey("key");
  pTask->SetBody("body", 4);
  pTask->SetRunMode(DORevEdo::CMD_RUN_ONCE);
  return pTask;
}

void SetClockAhead(DORevEdo::CQKCmdService* pSvc, time_t nSeconds) {
  const time_t t = time(nullptr) + nSeconds;
  struct tm tmLocal;
  localtime_r(&t, &tmLocal);
  pSvc->SetServerTime(
      (tmLocal.tm_year + 1900) * 10000L + (tmLocal.tm_mon + 1) * 100L + tmLocal.tm_mday,
      tmLocal.tm_hour * 10000L + tmLocal.tm_min * 100L + tmLocal.tm_sec);
}

int Refresh(const char* pszDir, const char* pszAddress) {
  DORevEdo::CQKCmdService svc;
  EndSink sink(false);
  if (!svc.Init(pszDir, "app", "EN") || !svc.Connect(pszAddress, "very-secret-cookie")) return 2;
  svc.AddEventSink(&sink);
  SetClockAhead(&svc, 2L * 24 * 3600);
  DORevEdo::CCmdTask* pTask = CachedTask(&svc);
  for (;;) {  // until killed
    if (!pTask->Start()) return 3;
    if (!sink.WaitForEnd(std::chrono::seconds(20))) return 4;
  }
}

int Check(const char* pszDir) {
  DORevEdo::CQKCmdService svc;
  EndSink sink(true);
  if (!svc.Init(pszDir, "app", "EN") || !svc.Connect("127.0.0.1:1", "very-secret-cookie")) {
    return 2;
  }
  DORevEdo::CCmdTask* pTask = CachedTask(&svc);
  sink.SetTask(pTask);
  svc.AddEventSink(&sink);
  if (!pTask->Start()) return 3;
  const bool bEnded = sink.WaitForEnd(std::chrono::seconds(20));
  // What the run queued after its end reaches the sink before this.
  svc.FireStatus(kBarrierId, 0, CString(), FALSE);
  sink.WaitForEnd(std::chrono::seconds(20));
  std::printf("end\n");
  std::fflush(stdout);
  svc.RemoveEventSink(&sink);
  pTask->Release();
  return bEnded ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "refresh") == 0) return Refresh(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "check") == 0) return Check(argv[2]);
  std::fprintf(stderr, "usage: %s refresh DIR ADDRESS | check DIR\n", argv[0]);
  return 1;
}
