// An answer from a hostile server, fed to the real HTTP handler in random
// cuts of 1 to 255 bytes, with the real task decoder behind it. The target
// in between checks what the handler offers: never more than the decode
// window, and always the answer's bytes in order from the first one not yet
// consumed, so that nothing is lost, repeated or mixed on the way; and
// nothing once the answer has ended.
//
// Input: a mode byte (bit 0: frame script, else raw bytes), a count K, K
// cut sizes (used in turn; 0 counts as 1), then the answer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FrameScript.h"
#include "svc/QKCmdService.h"
#include "task/CmdTask.h"
#include "transport/AsyncHttpHandler.h"
#include "transport/IRunTarget.h"

namespace {

class CheckingTarget : public IRunTarget {
 public:
  CheckingTarget(DORevEdo::CCmdTask* pTask, const std::string& answer)
      : m_pTask(pTask), m_answer(answer) {}
  virtual ~CheckingTarget() = default;

  DecodeOutcome DecodeFrames(const BYTE* pBuf, int nLength, int* pnConsumed) override {
    if (nLength <= 0 || static_cast<size_t>(nLength) > CAsyncHttpHandler::DECODE_WINDOW)
      __builtin_trap();
    if (m_nConsumed + static_cast<size_t>(nLength) > m_answer.size()) __builtin_trap();
    if (std::memcmp(pBuf, m_answer.data() + m_nConsumed, static_cast<size_t>(nLength)) != 0)
      __builtin_trap();
    // Nothing is offered after a failure or the end of the answer.
    if (m_bDropped || m_pTask->IsAnswerEnded()) __builtin_trap();
    int nConsumed = 0;
    const DecodeOutcome outcome = m_pTask->DecodeFrames(pBuf, nLength, &nConsumed);
    if (nConsumed < 0 || nConsumed > nLength) __builtin_trap();
    // A failure is the handler's to report, with a text and a class.
    if (outcome.IsFailed() && !outcome.failure.IsFailure()) __builtin_trap();
    m_nConsumed += static_cast<size_t>(nConsumed);
    if (outcome.IsFailed()) m_bDropped = true;
    *pnConsumed = nConsumed;
    return outcome;
  }
  void GetAnswerProgress(long* pnLastSeqNo, long* pnTotalNo) override {
    m_pTask->GetAnswerProgress(pnLastSeqNo, pnTotalNo);
  }
  void NotifyStatus(long /*nCode*/, const CString& /*strText*/) override { ++m_nReports; }
  // Every failure comes with its report, never alone.
  void NoteFailure(const RunFailure& failure) override {
    if (!failure.IsFailure()) __builtin_trap();
    ++m_nFailures;
  }
  void ClearInProgress() override {}

  int Reports() const { return m_nReports; }
  int Failures() const { return m_nFailures; }

 private:
  DORevEdo::CCmdTask* m_pTask;
  const std::string& m_answer;
  size_t m_nConsumed = 0;
  bool m_bDropped = false;
  int m_nReports = 0;
  int m_nFailures = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A service that was never started: reports find no channel and no queue.
  static DORevEdo::CQKCmdService* service = new DORevEdo::CQKCmdService();
  if (size < 2) return 0;
  const bool bScript = (data[0] & 1) != 0;
  const size_t nCuts = data[1] < size - 2 ? data[1] : size - 2;
  const uint8_t* cuts = data + 2;
  const uint8_t* body = cuts + nCuts;
  const size_t nBody = size - 2 - nCuts;
  const std::string answer = bScript ? zazfuzz::FrameScript(body, nBody)
                                     : std::string(reinterpret_cast<const char*>(body), nBody);

  DORevEdo::CCmdTask task(service);
  CheckingTarget target(&task, answer);
  CAsyncHttpHandler handler;
  if (!handler.Init(&target)) return 0;
  handler.OnRequestBegin();
  handler.OnStatusCode(200);
  size_t at = 0;
  for (size_t k = 0; at < answer.size(); ++k) {
    size_t piece = nCuts == 0 ? 255 : cuts[k % nCuts];
    if (piece == 0) piece = 1;
    if (piece > answer.size() - at) piece = answer.size() - at;
    handler.OnData(reinterpret_cast<const BYTE*>(answer.data() + at), static_cast<DWORD>(piece));
    at += piece;
  }
  // The handler fails a run at most once.
  if (target.Reports() > 1 || target.Failures() > target.Reports()) __builtin_trap();
  return 0;
}
