// Fetches one answer of demo/big through the library, as a host does, and
// prints "bytes=N seconds=S": the time from Start to the last part.
//
//   bench_e2e_host HOST:PORT SIZE     (SIZE as demo/big takes it, e.g. 32M)
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

#include "ZAZadIve.h"

namespace {

class ByteCounter : public DORevEdo::IQKCmdServiceEvent {
 public:
  virtual ~ByteCounter() = default;
  void Watch(DORevEdo::ICmdTask* pTask) { m_pTask = pTask; }
  void OnCmdResult(long, long nSeqNo, long, long bComplete) override {
    BYTE* pData = nullptr;
    UINT nLength = 0;
    if (m_pTask->GetData(nSeqNo, &pData, &nLength, TRUE)) delete[] pData;
    std::lock_guard<std::mutex> lock(m_mu);
    m_nBytes += nLength;
    if (bComplete) m_bDone = true;
    m_changed.notify_all();
  }
  void OnCmdStatus(long, long nCode, const CString& strText) override {
    std::fprintf(stderr, "status %ld %s\n", nCode, strText.GetString());
    std::lock_guard<std::mutex> lock(m_mu);
    m_bDone = true;
    m_bFailed = true;
    m_changed.notify_all();
  }
  bool Wait(size_t* pBytes) {
    std::unique_lock<std::mutex> lock(m_mu);
    m_changed.wait(lock, [this] { return m_bDone; });
    *pBytes = m_nBytes;
    return !m_bFailed;
  }

 private:
  DORevEdo::ICmdTask* m_pTask = nullptr;
  std::mutex m_mu;
  std::condition_variable m_changed;
  size_t m_nBytes = 0;
  bool m_bDone = false;
  bool m_bFailed = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_e2e_host HOST:PORT SIZE\n");
    return 2;
  }
  const std::string size = argv[2];
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("zaz-bench-e2e-" + std::to_string(std::rand()) + std::to_string(std::time(nullptr)));
  std::filesystem::create_directories(dir);
  DORevEdo::zaZadIveInit(NULL, dir.string().c_str(), "bench", "");
  DORevEdo::zaZadIveConnect(argv[1], "bench-cookie");
  ByteCounter counter;
  DORevEdo::IQKCmdService* pService = DORevEdo::zaZadIveGetService();
  pService->AddEventSink(&counter);
  DORevEdo::ICmdTask* pTask = pService->CreateTask();
  counter.Watch(pTask);
  pTask->SetModule("demo");
  pTask->SetCommand("big");
  pTask->SetBody(size.data(), static_cast<UINT>(size.size()));
  const auto start = std::chrono::steady_clock::now();
  pTask->Start();
  size_t bytes = 0;
  const bool ok = counter.Wait(&bytes);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DORevEdo::zaZadIveDisconnect();
  DORevEdo::zaZadIveFini();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::printf("bytes=%zu seconds=%.6f\n", bytes, seconds);
  return ok ? 0 : 1;
}
