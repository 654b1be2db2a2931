#include "transport/AsyncHttpHandler.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "outside/WZLog.h"
#include "support/StatusTexts.h"
#include "transport/AsyncHttpSession.h"
#include "transport/FrameGauge.h"
#include "transport/HeaderPairs.h"
#include "transport/RunEngine.h"

namespace {

// The handler whose turn the current thread is in. The session may also
// call OnRequestEnd on a WinInet thread; only a turn's call ends a run, so
// that one run never ends twice or while its answer is still read.
thread_local CAsyncHttpHandler* t_pRunningHandler = nullptr;

}  // namespace

CAsyncHttpHandler::CAsyncHttpHandler()
    : m_pTarget(nullptr),
      m_pSession(nullptr),
      m_state(RunState::kIdle),
      m_bRunning(FALSE),
      m_bDataSeen(FALSE),
      m_pBody(nullptr),
      m_nBodyLength(0),
      m_nTimeout(DEFAULT_TIMEOUT),
      m_nRunDeadline(0),
      m_nMinSpeed(0),
      m_nSpeedSeconds(0),
      m_bRestart(FALSE),
      m_bStopping(FALSE),
      m_bBegun(FALSE),
      m_pRunSession(nullptr),
      m_pWindow(nullptr),
      m_nNeed(0),
      m_bTextOpen(FALSE),
      m_bInData(FALSE),
      m_bDecodeDue(FALSE),
      m_nHttpStatus(0) {}

CAsyncHttpHandler::~CAsyncHttpHandler() {
  Stop(3);
  delete[] m_pBody;
  delete[] m_pWindow;
  m_arrRequestHeaders.RemoveAll();
}

BOOL CAsyncHttpHandler::Init(IRunTarget* pTarget) {
  m_pTarget = pTarget;
  return TRUE;
}

BOOL CAsyncHttpHandler::MakeRunBuffers() {
  if (m_pWindow == nullptr) m_pWindow = new (std::nothrow) BYTE[DECODE_WINDOW];
  if (m_pWindow != nullptr && m_ringBuffer.GetCapacity() == 0) {
    m_ringBuffer.Create(RING_CAPACITY, TRUE);
  }
  if (m_pWindow != nullptr && m_ringBuffer.GetCapacity() != 0) return TRUE;
  FreeRunBuffers();
  return FALSE;
}

void CAsyncHttpHandler::FreeRunBuffers() {
  m_ringBuffer.Destroy();
  delete[] m_pWindow;
  m_pWindow = nullptr;
}

void CAsyncHttpHandler::SetRequestHeader(const char* pszName, const char* pszValue) {
  CMutexLock lock(m_cs);
  SetHeaderPair(m_arrRequestHeaders, pszName, pszValue);
}

void CAsyncHttpHandler::SetRequest(const CString& strUrl, const BYTE* pBody, DWORD nBodyLength) {
  BYTE* pCopy = nullptr;
  if (nBodyLength != 0) {
    pCopy = new BYTE[nBodyLength];
    if (pBody != nullptr)
      std::memcpy(pCopy, pBody, nBodyLength);
    else
      std::memset(pCopy, 0, nBodyLength);
  }
  CMutexLock lock(m_cs);
  m_strUrl = strUrl;
  delete[] m_pBody;
  m_pBody = pCopy;
  m_nBodyLength = nBodyLength;
}

void CAsyncHttpHandler::SetTimeout(long nMilliseconds) {
  CMutexLock lock(m_cs);
  m_nTimeout = nMilliseconds;
}

void CAsyncHttpHandler::SetRunBounds(long nRunMs, long nBytesPerSecond, long nSeconds) {
  CMutexLock lock(m_cs);
  m_nRunDeadline = nRunMs > 0 ? nRunMs : 0;
  m_nMinSpeed = nBytesPerSecond > 0 && nSeconds > 0 ? nBytesPerSecond : 0;
  m_nSpeedSeconds = nBytesPerSecond > 0 && nSeconds > 0 ? nSeconds : 0;
}

void CAsyncHttpHandler::SetExchangeKey(long nKey) {
  CMutexLock lock(m_cs);
  m_nExchangeKey = nKey;
}

BOOL CAsyncHttpHandler::IsFinished() const {
  const RunState state = m_state.load();
  return state == RunState::kEnding || state == RunState::kEnded || state == RunState::kCancelled;
}

BOOL CAsyncHttpHandler::Enter(RunState next) {
  RunState current = m_state.load();
  do {
    if (!IsRunTransition(current, next)) return FALSE;
  } while (!m_state.compare_exchange_weak(current, next));
  m_runPath.Step(current, next);
  if (next == RunState::kEnded || next == RunState::kCancelled) {
    g_Log(CWZLog::LVL_DEBUG)
        .Write("[%p] run %s", static_cast<void*>(this), m_runPath.Text().c_str());
  }
  return TRUE;
}

BOOL CAsyncHttpHandler::IsAnswering() const {
  const RunState state = m_state.load();
  return state == RunState::kConnecting || state == RunState::kStreaming;
}

BOOL CAsyncHttpHandler::Start() {
  BOOL bClaimed = FALSE;
  {
    CMutexLock lock(m_cs);
    if (m_bRunning) {
      // The run has ended its request and its last turn is on its way out:
      // a new execution would otherwise be swallowed and leave the task's
      // in-progress flag set for good.
      if (m_state.load() == RunState::kEnded) m_bRestart = TRUE;
      return TRUE;
    }
    m_bStopping = FALSE;
    m_state = RunState::kIdle;
    m_ringBuffer.Skip(m_ringBuffer.GetDataSize());

    // A first turn on an executor thread waits for this lock before it
    // begins.
    m_bRunning = TRUE;
    m_bBegun = FALSE;
    CRunEngine& engine = GetRunEngine();
    engine.executor.Attach(this);
    // In at once while there is room; else it waits its turn.
    engine.gate.Enter(this, &bClaimed);
  }
  // Let in at once and claimed: the first turn (non-blocking calls only)
  // is done here, which spares the wake-up of an executor thread.
  if (bClaimed) GetRunEngine().executor.RunClaimed(this);
  return TRUE;
}

void CAsyncHttpHandler::WakeRun() {
  // The news is worked on by the thread that brought it while the executor
  // is idle; a wake from within the run's own turn only makes that turn run
  // again.
  GetRunEngine().executor.RunHereOrPost(this);
}

void CAsyncHttpHandler::OnTurn() {
  t_pRunningHandler = this;
  if (!m_bBegun) {
    m_bBegun = TRUE;
    BeginRunOnce();
  }
  CAsyncHttpSession::TurnResult result = CAsyncHttpSession::TURN_OVER;
  if (m_pRunSession != nullptr) result = m_pRunSession->Turn();
  CRunEngine& engine = GetRunEngine();
  switch (result) {
    case CAsyncHttpSession::TURN_WAITING: {
      const ULONGLONG nDeadline = m_pRunSession->GetWakeDeadline();
      if (nDeadline == CAsyncHttpSession::NO_DEADLINE) {
        engine.deadlines.Remove(this);
      } else {
        engine.deadlines.Set(this, nDeadline);
      }
      break;
    }
    case CAsyncHttpSession::TURN_YIELDED:
      // After others: a long answer does not hold the thread it came on.
      engine.executor.PostAfterOthers(this);
      break;
    case CAsyncHttpSession::TURN_OVER:
      engine.deadlines.Remove(this);
      EndRunOnce();
      break;
  }
  t_pRunningHandler = nullptr;
}

void CAsyncHttpHandler::EndRunOnce() {
  // Without an end from the session (no session, a URL that is not http or
  // https, or Stop, also one that came before the run began) the run ends
  // here.
  CompleteRun();
  m_pRunSession = nullptr;
  CMutexLock lock(m_cs);
  if (m_bRestart && !m_bStopping) {
    // Once more, in the place the run has at the gate.
    m_bRestart = FALSE;
    m_bBegun = FALSE;
    GetRunEngine().executor.Post(this);
    return;
  }
  m_bRestart = FALSE;
  // An idle handler holds no buffers, so that idle tasks cost little.
  FreeRunBuffers();
  // Out of the gate before the handler is idle, so that a Start from now
  // on enters it afresh.
  GetRunEngine().gate.Leave(this);
  m_bRunning = FALSE;
}

void CAsyncHttpHandler::BeginRunOnce() {
  m_bDataSeen = FALSE;
  m_nNeed = 0;
  m_bTextOpen = FALSE;
  m_bInData = FALSE;
  m_bDecodeDue = FALSE;
  m_nHttpStatus = 0;
  // Without its buffers a run sends nothing: it ends as one that got no
  // answer.
  const BOOL bBuffers = MakeRunBuffers();
  m_ringBuffer.Skip(m_ringBuffer.GetDataSize());

  CAsyncHttpSession* pSession = nullptr;
  CString strUrl;
  std::vector<BYTE> body;
  BOOL bStopped = FALSE;
  {
    CMutexLock lock(m_cs);
    bStopped = m_bStopping;
    if (m_pSession == nullptr && bBuffers && !bStopped) m_pSession = OpenSession();
    pSession = bBuffers && !bStopped ? m_pSession : nullptr;
    if (pSession != nullptr) {
      for (INT_PTR i = 0; i + 1 < m_arrRequestHeaders.GetSize(); i += 2)
        pSession->SetRequestHeader(m_arrRequestHeaders[i], m_arrRequestHeaders[i + 1]);
      pSession->SetTimeout(m_nTimeout > 0 ? static_cast<DWORD>(m_nTimeout) : 0);
      pSession->SetRunBounds(static_cast<DWORD>(m_nRunDeadline), static_cast<DWORD>(m_nMinSpeed),
                             static_cast<DWORD>(m_nSpeedSeconds));
      pSession->SetExchangeKey(m_nExchangeKey);
    }
    // The run works on copies, so that SetRequest meanwhile frees nothing
    // that it still sends.
    strUrl = m_strUrl;
    if (m_pBody != nullptr) body.assign(m_pBody, m_pBody + m_nBodyLength);
  }
  m_pRunSession = pSession;
  if (pSession == nullptr) {
    if (!bStopped) Enter(RunState::kConnecting);
    return;
  }
  pSession->SetWake(this);
  pSession->StartRun(strUrl, "", "", body.empty() ? nullptr : body.data(),
                     static_cast<DWORD>(body.size()));
}

CAsyncHttpSession* CAsyncHttpHandler::OpenSession() {
  CAsyncHttpSession* pNew = nullptr;
  try {
    pNew = new CAsyncHttpSession();
    if (pNew->Open(this)) return pNew;
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  delete pNew;
  return nullptr;
}

void CAsyncHttpHandler::Fail(const RunFailure& failure, const CString& strText) {
  if (m_bStopping || !Enter(RunState::kFailed)) return;
  if (m_pTarget == nullptr) return;
  m_pTarget->NoteFailure(failure);
  m_pTarget->NotifyStatus(500, strText);
}

void CAsyncHttpHandler::CompleteRun() {
  if (m_bStopping) {
    Enter(RunState::kCancelled);
    return;
  }
  const RunState state = m_state.load();
  if (state == RunState::kEnded || state == RunState::kCancelled) return;
  if (state == RunState::kConnecting && m_nHttpStatus == 0 && !m_bDataSeen) {
    // Nothing came back: no session, no usable URL, or the session ended
    // without a status.
    Fail(RunFailure::Of(FailureKind::kLocal, 0, "no request could be sent"),
         StatusTexts::kUnknownError);
  }
  if (IsAnswering()) FinishDecode();
  // Still answering: the decoder has not seen its answer end.
  if (IsAnswering() && m_pTarget != nullptr) {
    if (m_nHttpStatus == 304 && !m_bDataSeen) {
      // Unchanged, said in HTTP alone.
      m_pTarget->NotifyStatus(304, CString());
    } else {
      long nLast = 0;
      long nTotal = 0;
      m_pTarget->GetAnswerProgress(&nLast, &nTotal);
      Fail(RunFailure::Cut(nLast, nTotal), StatusTexts::kParseError);
    }
  }
  if (!Enter(RunState::kEnding)) return;
  Enter(RunState::kEnded);
  if (m_pTarget != nullptr) m_pTarget->ClearInProgress();
}

void CAsyncHttpHandler::Stop(int nSeconds) {
  (void)nSeconds;  // a turn never waits for the network: nothing is cut short
  CAsyncHttpSession* pSession = nullptr;
  {
    CMutexLock lock(m_cs);
    m_bStopping = TRUE;
    pSession = m_pSession;
  }
  try {
    if (pSession != nullptr) {
      // This thread takes the run out of the executor and ends it itself:
      // a turn woken for the cancel would only find it gone, and would cost
      // an executor thread's wake-up when one is busy.
      pSession->SetWake(nullptr);
      pSession->Cancel();
    }
    CRunEngine& engine = GetRunEngine();
    // In this order: the gate posts it no more, then no turn is under way
    // or queued (none can set a deadline afterwards), then no deadline
    // posts it.
    engine.gate.Leave(this);
    engine.executor.Detach(this);
    engine.deadlines.Remove(this);
    // The run is this thread's now: its handles are closed here, and a
    // pending operation completes (or not) into the block that outlives
    // them.
    if (pSession != nullptr) {
      pSession->AbortRun();
      pSession->Close();
    }
  } catch (CException* e) {
    e->Delete();
    g_Log(CWZLog::LVL_ERROR).Write("AsyncHttpHandle Close Error");
  } catch (...) {
    g_Log(CWZLog::LVL_ERROR).Write("AsyncHttpHandle Close Error");
  }
  m_pRunSession = nullptr;
  CMutexLock lock(m_cs);
  delete m_pSession;
  m_pSession = nullptr;
  m_bRestart = FALSE;
  m_bRunning = FALSE;
  FreeRunBuffers();
  // A run cut short, or none at all: its end is the one end too, which for
  // a stopped handler reports nothing. (A Start that came meanwhile owns a
  // run of its own, which this Stop leaves alone.)
  if (m_bStopping) CompleteRun();
}

BOOL CAsyncHttpHandler::WithdrawWaiting() {
  CMutexLock lock(m_cs);
  if (!m_bRunning || !GetRunEngine().gate.Withdraw(this)) return FALSE;
  m_bRestart = FALSE;
  m_bRunning = FALSE;
  return TRUE;
}

void CAsyncHttpHandler::OnRequestBegin() { Enter(RunState::kConnecting); }

void CAsyncHttpHandler::OnRequestEnd() {
  if (t_pRunningHandler != this) return;
  CompleteRun();
}

void CAsyncHttpHandler::OnStatusCode(LONG nStatus) {
  if (nStatus == 200 || nStatus == 304) {
    m_nHttpStatus = nStatus;
    Enter(RunState::kStreaming);
    return;
  }
  CString strText;
  {
    CMutexLock lock(m_cs);
    if (m_pSession != nullptr) strText = m_pSession->GetResponseHeader(CString("QK_Error"));
  }
  RunFailure failure = RunFailure::HttpStatus(nStatus);
  if (strText.IsEmpty()) {
    strText = StatusTexts::kUnknownError;
  } else {
    failure.strDetail = "HTTP status " + std::to_string(nStatus) + ": " + strText.GetString();
  }
  Fail(failure, strText);
}

void CAsyncHttpHandler::OnRunFailure(const RunFailure& failure) {
  Fail(failure, StatusTexts::kUnknownError);
}

void CAsyncHttpHandler::OnData(const BYTE* pData, DWORD nCount) {
  if (pData == nullptr || nCount == 0) return;
  // An answer whose status could not be read is still read.
  if (m_state.load() == RunState::kConnecting) Enter(RunState::kStreaming);
  // After the run's answer, the rest is not looked at.
  if (m_state.load() != RunState::kStreaming) return;
  if (m_pWindow == nullptr || m_ringBuffer.GetCapacity() == 0) return;
  if (m_ringBuffer.Write(pData, nCount) != nCount) {
    // Cannot happen while the window rule below holds; never decode a
    // stream with a hole in it.
    Fail(RunFailure::Of(FailureKind::kLocal, 0, "the receive buffer overflowed"),
         StatusTexts::kParseError);
    m_ringBuffer.Skip(m_ringBuffer.GetDataSize());
    m_nNeed = 0;
    m_bTextOpen = FALSE;
    return;
  }
  const UINT nData = m_ringBuffer.GetDataSize();
  if (nData >= DECODE_WINDOW) {
    m_bDecodeDue = FALSE;
    ParseReceived();
    return;
  }
  if (m_bDecodeDue) return;  // the rest of the read comes with it
  // An open text frame ends only at its 0x03 (or its damage at a 0x04): a
  // 0x02 inside its payload changes nothing.
  BOOL bDue;
  if (m_nNeed != 0) {
    bDue = nData >= m_nNeed;
  } else {
    bDue = m_bTextOpen ? CFrameGauge::HasTextEnd(pData, nCount)
                       : CFrameGauge::HasMarker(pData, nCount);
  }
  if (!bDue) return;
  if (m_bInData) {
    m_bDecodeDue = TRUE;
  } else {
    ParseReceived();
  }
}

void CAsyncHttpHandler::BeginData() { m_bInData = TRUE; }

void CAsyncHttpHandler::EndData(BOOL bDecode) {
  m_bInData = FALSE;
  if (!m_bDecodeDue) return;
  m_bDecodeDue = FALSE;
  if (bDecode && m_state.load() == RunState::kStreaming) ParseReceived();
}

void CAsyncHttpHandler::ParseReceived() {
  if (m_pWindow == nullptr) return;
  for (;;) {
    const UINT nData = m_ringBuffer.GetDataSize();
    if (nData == 0) {
      m_nNeed = 0;
      m_bTextOpen = FALSE;
      return;
    }
    const UINT nOffered = std::min<UINT>(nData, DECODE_WINDOW);
    // The bytes are offered where they lie unless they wrap round the ring.
    UINT nFront = 0;
    const BYTE* pOffered = m_ringBuffer.Front(&nFront);
    if (nFront < nOffered) {
      m_ringBuffer.Read(m_pWindow, nOffered, FALSE);
      pOffered = m_pWindow;
    }
    m_bDataSeen = TRUE;
    if (m_pTarget == nullptr) {
      m_ringBuffer.Skip(nOffered);
      continue;
    }
    int nConsumed = 0;
    const DecodeOutcome outcome =
        m_pTarget->DecodeFrames(pOffered, static_cast<int>(nOffered), &nConsumed);
    const UINT nUsed = nConsumed <= 0 ? 0 : std::min<UINT>(static_cast<UINT>(nConsumed), nOffered);
    if (outcome.IsFailed()) {
      Fail(outcome.failure, outcome.strText);
    } else if (nUsed == 0 && nOffered == DECODE_WINDOW) {
      // A full window and no progress: the frame in front can never complete.
      Fail(RunFailure::Of(FailureKind::kDamaged, 0, "a frame that can never complete"),
           StatusTexts::kParseError);
    }
    m_ringBuffer.Skip(nUsed);
    if (outcome.kind == DecodeOutcome::kAnswered) Enter(RunState::kAnswered);
    if (!IsAnswering()) {
      // The run has its answer (or its failure): the rest is not looked at.
      m_ringBuffer.Skip(m_ringBuffer.GetDataSize());
      m_nNeed = 0;
      m_bTextOpen = FALSE;
      return;
    }
    const CFrameGauge::Result gauge = CFrameGauge::Measure(pOffered + nUsed, nOffered - nUsed);
    const UINT nLeft = nData - nUsed;
    m_nNeed = gauge.nNeed;
    m_bTextOpen = gauge.bPending && gauge.nNeed == 0;
    // Bytes beyond the window may already finish the next frame.
    const BOOL bMoreHere = gauge.nNeed != 0 ? gauge.nNeed <= nLeft : nLeft > nOffered - nUsed;
    if (nUsed == 0 || !bMoreHere) return;
  }
}

void CAsyncHttpHandler::FinishDecode() {
  if (m_pWindow == nullptr) return;
  ParseReceived();
  const UINT nData = m_ringBuffer.GetDataSize();
  if (nData == 0) return;
  // What is left cannot complete any more: an answer that ends inside a
  // frame is reported, trailing bytes that start no frame are not.
  const UINT nSeen = std::min<UINT>(nData, DECODE_WINDOW);
  m_ringBuffer.Read(m_pWindow, nSeen, FALSE);
  if (CFrameGauge::Measure(m_pWindow, nSeen).bPending || nData > nSeen) {
    long nLast = 0;
    long nTotal = 0;
    if (m_pTarget != nullptr) m_pTarget->GetAnswerProgress(&nLast, &nTotal);
    Fail(RunFailure::Cut(nLast, nTotal), StatusTexts::kParseError);
  }
  m_ringBuffer.Skip(nData);
}
