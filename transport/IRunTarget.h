// What a handler's run needs of the one it runs for (the command task): a
// frame decoder, a status report and the news that a run has ended.
//
// Every call comes from the handler's worker thread, one run at a time.
#ifndef ZAZ_TRANSPORT_IRUNTARGET_H_
#define ZAZ_TRANSPORT_IRUNTARGET_H_

#include <windows.h>

#include "afx.h"
#include "transport/RunFailure.h"

class IRunTarget {
 public:
  // Decodes the complete frames at the front of the block and sets
  // *pnConsumed to the bytes that need not be offered again (0: no frame is
  // complete yet). FALSE for bytes that can never decode; the handler then
  // reports "Parse Data Error!" and drops the block.
  virtual BOOL DecodeFrames(const BYTE* pBuf, int nLength, int* pnConsumed) = 0;
  // TRUE once after a DecodeFrames call that reported a failure of the run
  // itself, so that the handler counts it as the run's one failure.
  virtual BOOL TakeParseErrorReport() = 0;
  // TRUE once the frames decoded in this run include a terminal one: the
  // part that completes the answer, a 304, or an error frame.
  virtual BOOL IsAnswerEnded() = 0;
  // The last part stored in this run and its total; 0, 0 when none.
  virtual void GetAnswerProgress(long* pnLastSeqNo, long* pnTotalNo) = 0;
  virtual void NotifyStatus(long nCode, const CString& strText) = 0;
  // Why the run failed: kept as the task's last failure. The handler calls
  // it just before the failure's NotifyStatus, so a sink that asks while
  // the status is reported finds it.
  virtual void NoteFailure(const RunFailure& failure) = 0;
  // The end of a run, exactly once for every run the handler started,
  // after that run's last report.
  virtual void ClearInProgress() = 0;

 protected:
  ~IRunTarget() = default;
};

#endif  // ZAZ_TRANSPORT_IRUNTARGET_H_
