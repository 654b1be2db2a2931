// Response decoding: frames, header lines, parts and the two reports.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "outside/Daru2.h"
#include "outside/WZLog.h"
#include "support/FrameScanner.h"
#include "support/Random.h"
#include "support/StatusTexts.h"
#include "task/CmdTask.h"
#include "task/FrameHeader.h"
#include "task/ITaskService.h"

namespace DORevEdo {

namespace {

// Deflate gives at most 258 bytes for two bits: a trailer that claims more
// than this many times its stream is not believed.
constexpr size_t kMaxInflateRatio = 1032;

}  // namespace

CacheData* CCmdTask::MakePart(const BYTE* pData, int nData, BOOL bCompressed, size_t nRoom,
                              PartRefusal* pWhy) {
  if (!bCompressed) {
    if (static_cast<size_t>(nData) > nRoom) {
      *pWhy = {FailureKind::kTooLarge, "answer too large"};
      return nullptr;
    }
    CacheData* pPart = CacheData::Create(pData, static_cast<UINT>(nData));
    if (pPart == nullptr) *pWhy = {FailureKind::kLocal, "out of memory"};
    return pPart;
  }
  // A stream of one member tells its size: inflated where it is kept.
  const size_t nRoomHere = std::min(nRoom, Daru2GetMaxOutput());
  const size_t nSize = CGzipInflater::TrailerSize(pData, static_cast<size_t>(nData));
  if (nSize != 0 && nSize <= nRoomHere && nSize <= static_cast<size_t>(nData) * kMaxInflateRatio) {
    CacheData* pPart = CacheData::Allocate(static_cast<UINT>(nSize));
    if (pPart == nullptr) {
      *pWhy = {FailureKind::kLocal, "out of memory"};
      return nullptr;
    }
    if (m_inflater.InflateExactly(pData, static_cast<size_t>(nData), pPart->pData, nSize)) {
      return pPart;
    }
    delete pPart;
  }
  // Any other stream, of several members or damaged, as Daru2A finds it.
  BYTE* pOut = nullptr;
  int nOut = 0;
  if (Daru2AWithin(nData, pData, &pOut, &nOut, nRoom) == 0 || pOut == nullptr || nOut < 0) {
    delete[] pOut;
    *pWhy = {FailureKind::kDamaged, "not inflatable or too large"};
    return nullptr;
  }
  CacheData* pPart = CacheData::Create(pOut, static_cast<UINT>(nOut));
  delete[] pOut;
  if (pPart == nullptr) *pWhy = {FailureKind::kLocal, "out of memory"};
  return pPart;
}

void CCmdTask::SetAnswerLimits(size_t nMaxBytes, long nMaxParts) {
  CAnswerAssembly::SetLimits(nMaxBytes, nMaxParts);
}

BOOL CCmdTask::CheckSum(int nLength, const BYTE* pFrame) {
  if (nLength < 1 || pFrame == nullptr) return FALSE;
  return FrameFormat::CheckByte(pFrame + 1, static_cast<size_t>(nLength - 1)) == pFrame[0];
}

void CCmdTask::GetAnswerProgress(long* pnLastSeqNo, long* pnTotalNo) {
  if (pnLastSeqNo != nullptr) *pnLastSeqNo = m_nLastSeqNo;
  if (pnTotalNo != nullptr) *pnTotalNo = m_nLastTotalNo;
}

DecodeOutcome CCmdTask::DecodeFrames(const BYTE* pBuf, int nLength, int* pnConsumed) {
  const DecodeOutcome outcome = DecodeBlock(pBuf, nLength, pnConsumed);
  // The parts of one block go out together, after them whatever the
  // handler makes of the outcome.
  try {
    FlushReports();
  } catch (const std::bad_alloc&) {
    if (outcome.IsFailed()) return outcome;
    return RejectPart(FailureKind::kLocal, "out of memory", m_nLastSeqNo, m_nLastTotalNo);
  }
  return outcome;
}

DecodeOutcome CCmdTask::DecodeBlock(const BYTE* pBuf, int nLength, int* pnConsumed) {
  *pnConsumed = 0;
  if (pBuf == nullptr || nLength <= 0) return SoFar();

  const unsigned nGeneration = m_nRunGeneration;
  if (nGeneration != m_nDecodeGeneration) {
    m_nDecodeGeneration = nGeneration;
    m_scanner.Reset();
    m_timeMemos.Forget();
    m_nReportSerial = 0;
  }

  const size_t n = static_cast<size_t>(nLength);
  size_t nPos = 0;
  for (;;) {
    const FrameScan frame = m_scanner.Next(pBuf, n, nPos);
    if (frame.kind == FrameScan::kNone) {
      // Bytes outside any frame: dropped, so that they never fill the buffer.
      *pnConsumed = nLength;
      return SoFar();
    }
    if (frame.kind == FrameScan::kDropped) {
      nPos = frame.End();
      *pnConsumed = static_cast<int>(nPos);
      if (!frame.bComplete) return SoFar();
      continue;
    }
    *pnConsumed = static_cast<int>(frame.nStart);
    if (!frame.bComplete) {
      // Only an open text frame can hold this many bytes: it will never
      // complete in the handler's buffer. The run fails there, and the
      // frame is dropped up to its end.
      if (n - frame.nStart >= FrameFormat::kMaxFrameLength) {
        m_scanner.Drop();
        *pnConsumed = nLength;
        return Oversized();
      }
      return SoFar();
    }
    nPos = frame.End();
    if (frame.kind != FrameScan::kBinary && frame.nLength > FrameFormat::kMaxFrameLength) {
      // Whether such a frame was offered whole or while it was still open
      // depends on how it arrived; it fares the same either way.
      *pnConsumed = static_cast<int>(nPos);
      return Oversized();
    }
    // A binary mark inside a text frame can only be damage as well.
    if (frame.kind == FrameScan::kDamaged || !frame.CheckMatches(pBuf)) {
      g_Log(CWZLog::LVL_ERROR).Write("[%d]Frame CheckSum Error", static_cast<int>(m_nTaskId));
      return DecodeOutcome::Failed(
          RunFailure::Of(FailureKind::kDamaged, 0, "a frame failed its check"),
          StatusTexts::kParseError);
    }
    const DecodeOutcome outcome = DecodeFrame(pBuf, frame);
    *pnConsumed = static_cast<int>(nPos);
    if (outcome.IsFailed()) return outcome;
  }
}

DecodeOutcome CCmdTask::DecodeFrame(const BYTE* pBuf, const FrameScan& frame) {
  const BYTE* pPayload = pBuf + frame.PayloadOffset();
  const int nPayload = static_cast<int>(frame.PayloadLength());
  if (frame.kind == FrameScan::kBinary) return ProcessFrameSafely(pPayload, nPayload, TRUE);
  if (pBuf[frame.nStart + FrameFormat::kTypeOffset] == FrameFormat::kContentType) {
    return ProcessFrameSafely(pPayload, nPayload, FALSE);
  }
  // Frames of other types are consumed too, so that they never stall the
  // frames behind them.
  return DecodeOutcome::More();
}

DecodeOutcome CCmdTask::SoFar() const {
  return m_bAnswerEnded ? DecodeOutcome::Answered() : DecodeOutcome::More();
}

DecodeOutcome CCmdTask::ProcessFrameSafely(const BYTE* pPayload, int nPayloadLength,
                                           BOOL bCompressed) {
  // The sizes come from the server: memory that cannot be had ends the
  // answer, it never leaves the handler's thread as an exception.
  try {
    return ProcessFrame(pPayload, nPayloadLength, bCompressed);
  } catch (const std::bad_alloc&) {
    if (m_bAnswerEnded) return SoFar();
    return RejectPart(FailureKind::kLocal, "out of memory", m_nLastSeqNo, m_nLastTotalNo);
  }
}

DecodeOutcome CCmdTask::Oversized() {
  m_bAnswerEnded = TRUE;
  return DecodeOutcome::Failed(
      RunFailure::Of(FailureKind::kTooLarge, 0, "a frame longer than any frame can be"),
      StatusTexts::kParseError);
}

DecodeOutcome CCmdTask::ProcessFrame(const BYTE* pPayload, int nPayloadLength, BOOL bCompressed) {
  const char* pText = reinterpret_cast<const char*>(pPayload);
  const void* pZero = std::memchr(pText, 0, static_cast<size_t>(nPayloadLength));
  const int nText =
      pZero != nullptr ? static_cast<int>(static_cast<const char*>(pZero) - pText) : nPayloadLength;

  FrameHeader header;
  header.Parse(pText, nText, &m_timeMemos);
  if (!header.bHasLineBreak) {
    m_bAnswerEnded = TRUE;
    return DecodeOutcome::Failed(
        RunFailure::Of(FailureKind::kDamaged, 0, "a frame without a header line"), CString());
  }

  // An answer of one part may leave out its number.
  const long nSeqNo = header.bHasSeqNo ? header.nSeqNo : 1;
  const BOOL bHasData = nPayloadLength > nText + 1;
  const BOOL bAdmits = header.nCode == 200 && bHasData && !m_bAnswerEnded;
  const BYTE* pData = pPayload + nText + 1;
  const int nData = nPayloadLength - nText - 1;
  PartAdmission admission;
  // A text part is copied first and kept under the lock that takes its
  // header in: one round of the lock that the host's GetData takes too,
  // and no allocation while it is held. A text frame is short, so the copy
  // is made before the part is known to be admitted. Inflating waits for
  // the admission, which bounds it, and happens outside the lock.
  std::unique_ptr<CacheData> pCopy;
  if (bAdmits && !bCompressed) {
    pCopy.reset(CacheData::Create(pData, static_cast<UINT>(nData)));
  }
  BOOL bKept = FALSE;
  BOOL bComplete = FALSE;
  // Expiry, ETag time and part count count whatever the code.
  {
    CMutexLock lock(m_cs);
    if (header.bHasExpire) {
      m_tmExpire = CTime(header.tmExpire + RandomBelow(60));
      m_nRetryTick = 0;
      m_pCacheInfo->tmExpire = header.tmExpire;
    }
    if (header.bHasETag) {
      m_tmETag = CTime(header.tmETag);
      m_pCacheInfo->tmETag = header.tmETag;
    }
    if (header.bHasTotalNo) {
      m_pCacheInfo->nTotalNo = static_cast<int32_t>(header.nTotalNo);
      // The count of this run's answer, also from a frame without data.
      if (header.nCode == 200) m_answer.SetTotal(header.nTotalNo);
    }
    if (bAdmits) {
      AdmitPart(nSeqNo, header.bHasTotalNo, &admission);
      if (!bCompressed && admission.refusal.pszWhy == nullptr) {
        // As MakePart refuses, in its order.
        if (static_cast<size_t>(nData) > admission.nRoom) {
          admission.refusal = {FailureKind::kTooLarge, "answer too large"};
        } else if (pCopy == nullptr) {
          admission.refusal = {FailureKind::kLocal, "out of memory"};
        } else {
          bKept = TRUE;
          bComplete = KeepPartLocked(static_cast<int>(nSeqNo), pCopy.release());
        }
      }
    }
  }
  pCopy.reset();  // a copy not admitted

  if (header.nCode == 304) {
    m_bAnswerEnded = TRUE;
    FlushReports();  // the parts before it go first
    NotifyStatus(304, CString());
    {
      // The answer on disk is still the answer: it only lives longer.
      CMutexLock lock(m_cs);
      if (header.bHasExpire) m_wholeInfo.tmExpire = header.tmExpire;
      if (header.bHasETag) m_wholeInfo.tmETag = header.tmETag;
      if (header.bHasExpire || header.bHasETag) m_bWholeOnDisk = FALSE;
    }
    SaveCache();
    return DecodeOutcome::Answered();
  }
  if (header.nCode != 200) {
    m_bAnswerEnded = TRUE;
    return DecodeOutcome::Failed(RunFailure::Of(FailureKind::kServerStatus, header.nCode,
                                                "server status " + std::to_string(header.nCode) +
                                                    ": " + header.strDesc.GetString()),
                                 header.strDesc);
  }
  if (!bHasData) return SoFar();  // no data: nothing to store
  if (!bAdmits) {
    // The run's answer is over: a part now belongs to no answer, and the
    // host has had its one end of the run.
    g_Log(CWZLog::LVL_ERROR)
        .Write("[%d]part %ld after the end of the answer dropped", static_cast<int>(m_nTaskId),
               nSeqNo);
    return SoFar();
  }
  if (bKept) return PartKept(nSeqNo, admission.nTotalNo, bComplete);
  return StorePart(nSeqNo, admission, pData, nData, bCompressed);
}

void CCmdTask::AdmitPart(long nSeqNo, BOOL bCountSent, PartAdmission* pAdmission) {
  pAdmission->nTotalNo = m_answer.Total();
  pAdmission->refusal = m_answer.Refusal(nSeqNo, bCountSent != FALSE);
  if (pAdmission->refusal.pszWhy == nullptr) {
    pAdmission->nRoom = m_answer.RoomFor(OwnPartLength(static_cast<int>(nSeqNo)));
  }
}

DecodeOutcome CCmdTask::StorePart(long nSeqNo, const PartAdmission& admission, const BYTE* pData,
                                  int nData, BOOL bCompressed) {
  const long nTotalNo = admission.nTotalNo;
  const PartRefusal& refusal = admission.refusal;
  if (refusal.pszWhy != nullptr) return RejectPart(refusal.kind, refusal.pszWhy, nSeqNo, nTotalNo);

  PartRefusal why;
  CacheData* pPart = MakePart(pData, nData, bCompressed, admission.nRoom, &why);
  if (pPart == nullptr) return RejectPart(why.kind, why.pszWhy, nSeqNo, nTotalNo);

  const BOOL bComplete = KeepPart(static_cast<int>(nSeqNo), pPart);
  return PartKept(nSeqNo, nTotalNo, bComplete);
}

DecodeOutcome CCmdTask::PartKept(long nSeqNo, long nTotalNo, BOOL bComplete) {
  // Release stores rather than full fences: the handler's thread reads
  // them back, and a reader elsewhere needs no order beyond the part's.
  m_nLastSeqNo.store(nSeqNo, std::memory_order_release);
  m_nLastTotalNo.store(nTotalNo, std::memory_order_release);
  if (bComplete) {
    m_bAnswerEnded = TRUE;
    // The file is in place before the host hears of the answer's end.
    SaveCache();
  }
  if (!IsCancelled() && !m_bStopped) {
    m_vecReports.push_back(PartReport{nSeqNo, nTotalNo, bComplete ? 1L : 0L});
  }
  return SoFar();
}

size_t CCmdTask::OwnPartLength(int nSeqNo) const {
  CacheData* pOld = nullptr;
  if (!m_answer.Holds(nSeqNo) || !m_mapParts.Lookup(nSeqNo, pOld) || pOld == nullptr) return 0;
  return pOld->nLength;
}

BOOL CCmdTask::KeepPart(int nSeqNo, CacheData* pPart) {
  CMutexLock lock(m_cs);
  return KeepPartLocked(nSeqNo, pPart);
}

BOOL CCmdTask::KeepPartLocked(int nSeqNo, CacheData* pPart) {
  CacheData*& pSlot = m_mapParts[nSeqNo];
  const size_t nOwnOld = pSlot != nullptr && m_answer.Holds(nSeqNo) ? pSlot->nLength : 0;
  delete pSlot;
  pSlot = pPart;
  m_answer.Took(nSeqNo, nOwnOld, pPart->nLength);
  const long nTotalNo = m_answer.Total();
  if (nTotalNo < 1 || !m_answer.IsWhole()) {
    // Memory now mixes this unfinished answer with the last one.
    m_wholeInfo.nTotalNo = 0;
    return FALSE;
  }
  // The complete answer replaces the whole of the last one.
  DropPartsAbove(nTotalNo);
  m_wholeInfo.tmExpire = m_pCacheInfo->tmExpire;
  m_wholeInfo.tmETag = m_pCacheInfo->tmETag;
  m_wholeInfo.nTotalNo = static_cast<int32_t>(nTotalNo);
  m_bWholeOnDisk = FALSE;
  return TRUE;
}

DecodeOutcome CCmdTask::RejectPart(FailureKind kind, const char* pszWhy, long nSeqNo,
                                   long nTotalNo) {
  g_Log(CWZLog::LVL_ERROR)
      .Write("[%d]part %ld of %ld refused: %s", static_cast<int>(m_nTaskId), nSeqNo, nTotalNo,
             pszWhy);
  m_bAnswerEnded = TRUE;
  return DecodeOutcome::Failed(RunFailure::Of(kind, 0,
                                              "part " + std::to_string(nSeqNo) + " of " +
                                                  std::to_string(nTotalNo) + " refused: " + pszWhy),
                               StatusTexts::kParseError);
}

void CCmdTask::NotifyResult(long nSeqNo, long nTotalNo, BOOL bComplete) {
  if (IsCancelled() || m_bStopped) return;
  const long nComplete = bComplete ? 1 : 0;
  if (m_pService != nullptr) m_pService->ReportResult(m_nTaskId, nSeqNo, nTotalNo, nComplete);
}

void CCmdTask::FlushReports() {
  if (m_vecReports.empty()) return;
  struct Clear {
    std::vector<PartReport>& vec;
    ~Clear() { vec.clear(); }
  } clear{m_vecReports};
  if (IsCancelled() || m_bStopped || m_pService == nullptr) return;
  // The task's serial stays for its life: one look a run.
  if (m_nReportSerial == 0) m_nReportSerial = m_pService->ReportSerial(m_nTaskId);
  m_pService->ReportResults(m_nTaskId, m_nReportSerial, m_vecReports.data(), m_vecReports.size());
}

void CCmdTask::NotifyStatus(long nCode, const CString& strText) {
  if (IsCancelled() || m_bStopped) return;
  const CTime now = Now();
  {
    CMutexLock lock(m_cs);
    // A failed refresh is tried again a minute later.
    if (nCode == 500 && m_nRunMode == CMD_RUN_REFRESH) {
      RetryInAMinute(now);
    }
  }
  if (m_pService != nullptr) m_pService->ReportStatus(m_nTaskId, nCode, strText);
  g_Log(CWZLog::LVL_REQUEST)
      .Write("[%d]HttpOpenRequest ErrorCode [%d] Desc[%s]", static_cast<int>(m_nTaskId),
             static_cast<int>(nCode), static_cast<LPCSTR>(strText));
}

}  // namespace DORevEdo
