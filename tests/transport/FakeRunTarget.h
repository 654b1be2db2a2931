// An IRunTarget for the handler tests: a decoder that consumes the whole
// text frames at the front of a block (or rejects every block), with every
// call recorded and the answer ended as the test says.
#ifndef ZAZ_TESTS_TRANSPORT_FAKERUNTARGET_H_
#define ZAZ_TESTS_TRANSPORT_FAKERUNTARGET_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/StatusTexts.h"
#include "transport/IRunTarget.h"

namespace transporttest {

// 0x02, a check byte, a type byte, the text and 0x03: a frame that the
// handler's framing knows and the fake decoder counts.
inline std::string TextFrame(const std::string& text) {
  return std::string("\x02\x8d\x05", 3) + text + "\x03";
}

class FakeRunTarget : public IRunTarget {
 public:
  struct Offer {
    std::string block;
    int nConsumed;
    int nFrames;
  };

  virtual ~FakeRunTarget() = default;

  void RejectEverything() { m_bReject = true; }
  // bEnded: the frames of a run end its answer, as a real decoder says once
  // it has decoded the last part (never before a frame came).
  void SetAnswerEnded(bool bEnded) {
    std::lock_guard<std::mutex> lock(m_mu);
    m_bAnswerEnded = bEnded;
  }

  DecodeOutcome DecodeFrames(const BYTE* pBuf, int nLength, int* pnConsumed) override {
    const std::string block(reinterpret_cast<const char*>(pBuf), static_cast<size_t>(nLength));
    int nConsumed = 0;
    int nFrames = 0;
    if (!m_bReject) {
      for (;;) {
        if (static_cast<size_t>(nConsumed) >= block.size() || block[nConsumed] != '\x02') break;
        const size_t nEnd = block.find('\x03', static_cast<size_t>(nConsumed) + 3);
        if (nEnd == std::string::npos) break;
        nConsumed = static_cast<int>(nEnd + 1);
        ++nFrames;
      }
    }
    *pnConsumed = nConsumed;
    {
      std::lock_guard<std::mutex> lock(m_mu);
      m_offers.push_back({block, nConsumed, nFrames});
      m_nRunFrames += nFrames;
    }
    m_changed.notify_all();
    if (m_bReject) {
      return DecodeOutcome::Failed(RunFailure::Of(FailureKind::kDamaged, 0, "rejected"),
                                   StatusTexts::kParseError);
    }
    std::lock_guard<std::mutex> lock(m_mu);
    return m_bAnswerEnded && m_nRunFrames > 0 ? DecodeOutcome::Answered() : DecodeOutcome::More();
  }
  void GetAnswerProgress(long* pnLastSeqNo, long* pnTotalNo) override {
    *pnLastSeqNo = 0;
    *pnTotalNo = 0;
  }
  void NotifyStatus(long nCode, const CString& strText) override {
    Report(std::to_string(nCode) + " " + std::string(strText.GetString(), strText.GetLength()));
  }
  void NoteFailure(const RunFailure& failure) override {
    std::lock_guard<std::mutex> lock(m_mu);
    m_failures.push_back(failure);
  }
  // The failures noted, in order (each just before its status report).
  std::vector<RunFailure> Failures() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_failures;
  }
  void ClearInProgress() override {
    {
      std::lock_guard<std::mutex> lock(m_mu);
      m_nRunFrames = 0;
      m_clearThreads.push_back(::GetCurrentThreadId());
    }
    Report("clear");
  }
  // The thread of each ClearInProgress: the threads the runs ran on.
  std::vector<DWORD> ClearThreads() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_clearThreads;
  }

  bool WaitForClears(size_t n, std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(m_mu);
    return m_changed.wait_for(lock, deadline, [&] { return CountClears() >= n; });
  }
  bool WaitForFrames(int n, std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(m_mu);
    return m_changed.wait_for(lock, deadline, [&] {
      int nFrames = 0;
      for (const Offer& o : m_offers) nFrames += o.nFrames;
      return nFrames >= n;
    });
  }
  // Status reports ("500 text") and "clear", in order.
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_reports;
  }
  std::vector<Offer> Offers() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_offers;
  }
  size_t CallCount() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_reports.size() + m_offers.size();
  }

 private:
  void Report(const std::string& report) {
    {
      std::lock_guard<std::mutex> lock(m_mu);
      m_reports.push_back(report);
    }
    m_changed.notify_all();
  }
  size_t CountClears() const {
    size_t n = 0;
    for (const std::string& r : m_reports) n += r == "clear" ? 1 : 0;
    return n;
  }

  std::mutex m_mu;
  std::condition_variable m_changed;
  bool m_bReject = false;  // set before the handler runs
  bool m_bAnswerEnded = false;
  int m_nRunFrames = 0;  // frames decoded in the current run
  std::vector<Offer> m_offers;
  std::vector<std::string> m_reports;
  std::vector<RunFailure> m_failures;
  std::vector<DWORD> m_clearThreads;
};

}  // namespace transporttest

#endif  // ZAZ_TESTS_TRANSPORT_FAKERUNTARGET_H_
