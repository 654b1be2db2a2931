// What a handler's run needs of the one it runs for (the command task): a
// frame decoder that says how each block ended, a status report and the
// news that a run has ended.
//
// Every call comes from the handler's turns on the run executor, one at a
// time.
#ifndef ZAZ_TRANSPORT_IRUNTARGET_H_
#define ZAZ_TRANSPORT_IRUNTARGET_H_

#include <windows.h>

#include "afx.h"
#include "transport/DecodeOutcome.h"
#include "transport/RunFailure.h"

class IRunTarget {
 public:
  // Decodes the complete frames at the front of the block and sets
  // *pnConsumed to the bytes that need not be offered again (0: no frame is
  // complete yet). The decoder reports the parts and a 304 itself; a
  // failure it only returns, and the handler reports it and ends the run.
  // After an outcome other than kMore the rest of the run's answer is not
  // offered.
  virtual DecodeOutcome DecodeFrames(const BYTE* pBuf, int nLength, int* pnConsumed) = 0;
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
