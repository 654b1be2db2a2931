// CAsyncHttpSession's run: its steps, the news WinInet brings them, and
// the bounds that a waiting step is held to.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "outside/WZLog.h"
#include "transport/AsyncHttpSession.h"
#include "transport/AsyncSessionMap.h"
#include "transport/NetworkSettings.h"
#include "transport/RunExchange.h"

#ifndef ERROR_INTERNET_TIMEOUT
#define ERROR_INTERNET_TIMEOUT 12002
#endif
#ifndef ERROR_INTERNET_CONNECTION_ABORTED
#define ERROR_INTERNET_CONNECTION_ABORTED 12030
#endif
#ifndef ERROR_INTERNET_INTERNAL_ERROR
#define ERROR_INTERNET_INTERNAL_ERROR 12004
#endif

namespace {

// Nothing behind the host's back: a redirect would carry the cookie to
// whatever host it names, WinInet's cookie jar would send a server's cookies
// to later commands, and its URL cache would keep every answer in the clear.
// No Pragma header is asked for: no proxy caches the answer to a POST, and
// keeping it out of the cache already asks proxies for no-cache.
const DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI |
                            INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_COOKIES |
                            INTERNET_FLAG_NO_CACHE_WRITE;
const char kContentType[] = "Content-Type: application/x-www-form-urlencoded\r\n";
// How much later than the run's time-out WinInet's own bounds come.
const DWORD kWinInetTimeoutLagMs = 500;

// "invalid" and the names under it, which are never given to anyone.
bool IsReservedInvalidName(const char* pszHost) {
  static const char kInvalid[] = "invalid";
  const size_t nHost = std::strlen(pszHost);
  const size_t nSuffix = sizeof(kInvalid) - 1;
  size_t nEnd = nHost;
  if (nEnd != 0 && pszHost[nEnd - 1] == '.') --nEnd;  // the root's dot
  if (nEnd < nSuffix || _strnicmp(pszHost + nEnd - nSuffix, kInvalid, nSuffix) != 0) return false;
  return nEnd == nSuffix || pszHost[nEnd - nSuffix - 1] == '.';
}

CResponseHeadCheck::Result Bad(const char* pszWhy) {
  CResponseHeadCheck::Result result;
  result.pszWhy = pszWhy;
  return result;
}

}  // namespace

void CAsyncHttpSession::Wake() {
  if (IRunWake* pWake = m_pWake.load()) {
    pWake->WakeRun();
  } else {
    m_evtWake.SetEvent();
  }
}

void CAsyncHttpSession::StartRun(const char* pszUrl, const char* pszUser, const char* pszPassword,
                                 const BYTE* pBody, DWORD nBodyLength) {
  m_strUrl = pszUrl != nullptr ? pszUrl : "";
  m_strUser = pszUser != nullptr ? pszUser : "";
  m_strPassword = pszPassword != nullptr ? pszPassword : "";
  if (nBodyLength != 0 && pBody != nullptr) {
    m_body.assign(pBody, pBody + nBodyLength);
  } else {
    m_body.assign(nBodyLength, 0);
  }
  m_bPending = false;
  m_nWakeDeadline = NO_DEADLINE;
  GoTo(Step::kBegin);
}

void CAsyncHttpSession::SendRequest(const char* pszUrl, const char* pszUser,
                                    const char* pszPassword, const BYTE* pBody, DWORD nBodyLength) {
  StartRun(pszUrl, pszUser, pszPassword, pBody, nBodyLength);
  for (;;) {
    const TurnResult result = Turn();
    if (result == TURN_OVER) return;
    if (result == TURN_YIELDED) continue;
    const ULONGLONG nNow = ::GetTickCount64();
    DWORD nWait = INFINITE;
    if (m_nWakeDeadline != NO_DEADLINE) {
      nWait = m_nWakeDeadline <= nNow
                  ? 0
                  : static_cast<DWORD>(std::min<ULONGLONG>(m_nWakeDeadline - nNow, INFINITE - 1));
    }
    ::WaitForSingleObject(m_evtWake, nWait);
  }
}

void CAsyncHttpSession::GoTo(Step next) { m_step = next; }

CAsyncHttpSession::TurnResult CAsyncHttpSession::Turn() {
  m_nWakeDeadline = NO_DEADLINE;
  for (int nSteps = 0; nSteps < STEPS_PER_TURN; ++nSteps) {
    if (m_step == Step::kEnd) return TURN_OVER;
    if (IsCancelled()) {
      EndRun(FALSE);
      return TURN_OVER;
    }
    StepResult result = StepResult::kGo;
    if (m_bPending) {
      if (!Settled(&result)) return TURN_WAITING;
      if (result == StepResult::kGo) result = Finish();
    } else {
      result = Do();
    }
    if (result == StepResult::kOver) return TURN_OVER;
    // A pending call is looked at once more at once: it may have completed
    // already.
    if (result == StepResult::kPending) m_bPending = true;
  }
  return m_step == Step::kEnd ? TURN_OVER : TURN_YIELDED;
}

CAsyncHttpSession::StepResult CAsyncHttpSession::Do() {
  switch (m_step) {
    case Step::kBegin:
      return DoBegin();
    case Step::kConnect:
      return DoConnect();
    case Step::kOpenRequest:
      return DoOpenRequest();
    case Step::kSend:
      return DoSend();
    case Step::kHead:
      return DoHead();
    case Step::kHeadFromBody:
      return DoHeadFromBody();
    case Step::kQueryAvailable:
      return DoQueryAvailable();
    case Step::kRead:
      return DoRead();
    case Step::kDeliver:
      return DoDeliver();
    case Step::kEnd:
      break;
  }
  return StepResult::kOver;
}

CAsyncHttpSession::StepResult CAsyncHttpSession::Finish() {
  switch (m_step) {
    case Step::kConnect:
      m_hRunConnect = GetConnectHandle();
      if (m_hRunConnect == NULL) return FailRun(WinInetFailure(ERROR_INTERNET_INTERNAL_ERROR));
      GoTo(Step::kOpenRequest);
      return StepResult::kGo;
    case Step::kOpenRequest:
      m_hRunRequest = GetRequestHandle();
      if (m_hRunRequest == NULL) return FailRun(WinInetFailure(ERROR_INTERNET_INTERNAL_ERROR));
      GoTo(Step::kSend);
      return StepResult::kGo;
    case Step::kSend:
      GoTo(Step::kHead);
      return StepResult::kGo;
    case Step::kRead:
      // A read that takes what is there but had to wait brings no bytes
      // when it completes (seen under Wine), and leaves the count at the
      // size asked: it only tells that more came, and the query counts
      // them. A count it did set is taken as it stands.
      if (m_bTakeWhatIsThere && m_pBlock->buffers.dwBufferLength == m_nAsked) {
        m_bTakeWhatIsThere = false;
        m_nAvailable = 0;
        GoTo(Step::kQueryAvailable);
        return StepResult::kGo;
      }
      return FinishRead();
    default:
      // A completed query: bytes are there or the answer is over, and
      // asking again answers at once, whatever the completion carried.
      return StepResult::kGo;
  }
}

void CAsyncHttpSession::Arm() {
  m_bCreated = FALSE;
  m_bCompleted = FALSE;
  m_nAsyncError = 0;
}

CAsyncHttpSession::StepResult CAsyncHttpSession::Issued(BOOL bDone) {
  if (bDone) return StepResult::kGo;
  const DWORD nError = GetLastError();
  if (nError != ERROR_IO_PENDING) return FailRun(WinInetFailure(nError));
  m_nQuietSince = ::GetTickCount64();
  return StepResult::kPending;
}

BOOL CAsyncHttpSession::Settled(StepResult* pResult) {
  // A handle that is made later comes with HANDLE_CREATED; every other
  // call with REQUEST_COMPLETE, which may also carry a creation's failure.
  const bool bCreates = m_step == Step::kConnect || m_step == Step::kOpenRequest;
  const BOOL bCompleted = m_bCompleted.load();
  const BOOL bDone = bCreates ? m_bCreated.load() : bCompleted;
  const DWORD nError = m_nAsyncError.load();
  if (bDone || (bCompleted && nError != 0)) {
    m_bPending = false;
    *pResult = nError != 0 ? FailRun(CompletionFailure(nError)) : StepResult::kGo;
    return TRUE;
  }
  const ULONGLONG nNow = ::GetTickCount64();
  DWORD nWait = INFINITE;
  RunFailure bound = CheckBounds(nNow, &nWait);
  if (!bound.IsFailure()) bound = CheckSilence(nNow, &nWait);
  if (bound.IsFailure()) {
    m_bPending = false;
    *pResult = FailRun(bound);
    return TRUE;
  }
  m_nWakeDeadline = nWait == INFINITE ? NO_DEADLINE : nNow + nWait;
  return FALSE;
}

RunFailure CAsyncHttpSession::CompletionFailure(DWORD nError) const {
  const DWORD nTimeout = m_nTimeout;
  if (nError == ERROR_INTERNET_CONNECTION_ABORTED && nTimeout != 0) {
    // Some WinInets end a receive that ran out of time as an aborted
    // connection.
    const ULONGLONG nSince = std::max(m_nQuietSince, m_nNoteBeforeComplete.load());
    const ULONGLONG nEnd = m_nCompleteTick.load();
    if (nEnd >= nSince + nTimeout) return WinInetFailure(ERROR_INTERNET_TIMEOUT);
  }
  return WinInetFailure(nError);
}

RunFailure CAsyncHttpSession::CheckSilence(ULONGLONG nNow, DWORD* pnWait) {
  const DWORD nTimeout = m_nTimeout;
  if (nTimeout == 0) return RunFailure();
  // While WinInet takes the head in, some WinInets bring no news of the
  // bytes that come: WinInet's own receive bound, which does see them,
  // judges the silence there, and the head's deadline bounds the wait.
  if (m_step == Step::kSend && m_nPhase.load() >= static_cast<int>(RunPhase::kHead))
    return RunFailure();
  // Silence is measured from the call, or from the last notification after
  // it, when that came.
  const ULONGLONG nSince = std::max(m_nQuietSince, m_nLastNoteTick.load());
  const ULONGLONG nQuiet = nNow > nSince ? nNow - nSince : 0;
  if (nQuiet >= nTimeout) return WinInetFailure(ERROR_INTERNET_TIMEOUT);
  *pnWait = std::min<DWORD>(*pnWait, static_cast<DWORD>(nTimeout - nQuiet));
  return RunFailure();
}

BOOL CAsyncHttpSession::BeginRun() {
  {
    CWriteLockGuard guard(m_lock);
    m_arrResponseHeaders.RemoveAll();
  }
  Arm();
  m_nPhase = static_cast<int>(RunPhase::kConnect);
  m_nSendTick = 0;
  m_nBodyBytes = 0;
  m_nSpanBytes = 0;
  m_bHeadInBody = false;
  m_strPending.clear();
  m_bBodyCapped = false;
  m_nBodyLeft = 0;
  m_bTakeWhatIsThere = false;
  m_hRunConnect = NULL;
  m_hRunRequest = NULL;
  g_runExchanges.BeginRun(m_nExchangeKey);
  {
    CMutexLock lock(g_asyncSessionMap.m_cs);
    if (m_bShut || m_hInternet == NULL) {
      GoTo(Step::kEnd);
      return FALSE;
    }
    m_bRunActive = TRUE;
    // Close leaves the internet handle to the run's end from here on.
    m_hRunInternet = m_hInternet;
  }
  m_pBlock = new CRequestBlock();
  if (IsCancelled()) {
    EndRun(FALSE);
    return FALSE;
  }
  return TRUE;
}

CAsyncHttpSession::StepResult CAsyncHttpSession::DoBegin() {
  if (!BeginRun()) return StepResult::kOver;
  if (IAsyncHttpHandler* pHandler = m_pHandler) pHandler->OnRequestBegin();
  // A URL that does not fit is refused rather than cut: a cut one would
  // name another resource.
  if (m_strUrl.size() >= URL_BUFFER_SIZE) {
    EndRun(FALSE);
    return StepResult::kOver;
  }
  char szUrl[URL_BUFFER_SIZE];
  std::strcpy(szUrl, m_strUrl.c_str());
  char szHost[HOST_BUFFER_SIZE] = {};
  char szPath[URL_BUFFER_SIZE] = {};
  if (CrackUrl(szUrl, szHost, szPath, &m_nPort, &m_bSecure) != 2) {
    EndRun(FALSE);
    return StepResult::kOver;
  }
  // A name under .invalid never resolves: it is not asked of any resolver.
  if (IsReservedInvalidName(szHost))
    return FailRun(WinInetFailure(ERROR_INTERNET_NAME_NOT_RESOLVED));
  m_strHost = szHost;
  m_strPath = szPath;
  GoTo(Step::kConnect);
  return StepResult::kGo;
}

CAsyncHttpSession::StepResult CAsyncHttpSession::DoConnect() {
  m_bOpeningRequest = FALSE;
  Arm();
  HINTERNET hConnect = InternetConnectA(
      m_hRunInternet, m_strHost.c_str(), m_nPort, m_strUser.c_str(), m_strPassword.c_str(),
      INTERNET_SERVICE_HTTP, 0, reinterpret_cast<DWORD_PTR>(this));
  if (hConnect == NULL) return Issued(FALSE);
  AdoptHandle(hConnect, &m_hConnect);
  m_hRunConnect = hConnect;
  GoTo(Step::kOpenRequest);
  return StepResult::kGo;
}

CAsyncHttpSession::StepResult CAsyncHttpSession::DoOpenRequest() {
  m_bOpeningRequest = TRUE;
  Arm();
  DWORD nFlags = kRequestFlags;
  if (m_bSecure) nFlags |= INTERNET_FLAG_SECURE;
  HINTERNET hRequest =
      HttpOpenRequestA(m_hRunConnect, m_body.empty() ? "GET" : "POST", m_strPath.c_str(),
                       "HTTP/1.1", NULL, NULL, nFlags, reinterpret_cast<DWORD_PTR>(this));
  if (hRequest == NULL) return Issued(FALSE);
  AdoptHandle(hRequest, &m_hRequest);
  m_hRunRequest = hRequest;
  GoTo(Step::kSend);
  return StepResult::kGo;
}

CAsyncHttpSession::StepResult CAsyncHttpSession::DoSend() {
  const HINTERNET hRequest = m_hRunRequest;
  {
    CReadLockGuard guard(m_lock);
    for (INT_PTR i = 0; i + 1 < m_arrRequestHeaders.GetSize(); i += 2) {
      CString strLine;
      strLine.Format("%s: %s", m_arrRequestHeaders[i].GetString(),
                     m_arrRequestHeaders[i + 1].GetString());
      HttpAddRequestHeadersA(hRequest, strLine.GetString(), strLine.GetLength(),
                             HTTP_ADDREQ_FLAG_ADD);
    }
  }
  const DWORD nBodyLength = static_cast<DWORD>(m_body.size());
  if (nBodyLength != 0) {
    HttpAddRequestHeadersA(hRequest, kContentType, sizeof(kContentType) - 1, HTTP_ADDREQ_FLAG_ADD);
  }
  ApplyTimeouts(hRequest);
  g_networkSettings.ApplyTo(hRequest);
  // WinInet may read the body after the call has returned: it goes out from
  // the block, which outlives the request handle.
  std::vector<BYTE>& body = m_pBlock->body;
  body = m_body;
  Arm();
  // The run's bounds count from here.
  m_nSendTick = ::GetTickCount64();
  m_nSpanTick = m_nSendTick;
  const StepResult result = Issued(
      HttpSendRequestA(hRequest, NULL, 0, body.empty() ? nullptr : body.data(), nBodyLength));
  if (result == StepResult::kGo) GoTo(Step::kHead);
  return result;
}

CAsyncHttpSession::StepResult CAsyncHttpSession::DoHead() {
  m_strPending.clear();
  m_bBodyCapped = false;
  m_nBodyLeft = 0;
  std::string raw;
  const CResponseHeadCheck::Result head = QueryHead(m_hRunRequest, &raw);
  if (head.verdict != CResponseHeadCheck::HEAD_INTERIM) return TakeHead(head, raw, false);
  // WinInet took an interim answer for the final one: the next head is at
  // the front of the body.
  m_bHeadInBody = true;
  GoTo(Step::kHeadFromBody);
  return StepResult::kGo;
}

CAsyncHttpSession::StepResult CAsyncHttpSession::DoHeadFromBody() {
  const size_t nEnd = CResponseHeadCheck::HeadEnd(m_strPending);
  if (nEnd == 0) {
    if (m_strPending.size() > CResponseHeadCheck::MAX_HEAD)
      return FailHead(Bad("the head is too long"));
    GoTo(Step::kQueryAvailable);
    return StepResult::kGo;
  }
  const std::string raw(m_strPending, 0, nEnd);
  m_strPending.erase(0, nEnd);
  const CResponseHeadCheck::Result head = CResponseHeadCheck::JudgeText(raw);
  // WinInet reads on to the close: the head's own length bounds the body.
  m_bBodyCapped = head.bHasLength;
  m_nBodyLeft = head.nLength;
  // Another interim head: the next one follows it.
  if (head.verdict == CResponseHeadCheck::HEAD_INTERIM) return StepResult::kGo;
  m_bHeadInBody = false;
  return TakeHead(head, raw, true);
}

CAsyncHttpSession::StepResult CAsyncHttpSession::TakeHead(const CResponseHeadCheck::Result& head,
                                                          const std::string& raw, bool bInterim) {
  // The head is in even when its bound has passed meanwhile: the answer
  // is taken, and only the bounds of the body apply from here.
  ReachPhase(RunPhase::kBody);
  // Kept before the status goes out, so a sink that asks then finds it.
  g_runExchanges.NoteHead(m_nExchangeKey, m_hRunRequest,
                          static_cast<long>(::GetTickCount64() - m_nSendTick),
                          bInterim ? raw : std::string());
  if (head.verdict == CResponseHeadCheck::HEAD_BAD) return FailHead(head);
  RecordHeaders(raw);
  if (IAsyncHttpHandler* pHandler = m_pHandler) pHandler->OnStatusCode(head.nStatus);
  // A 304 has no body, whatever follows its head.
  if (head.nStatus != 200 || (m_bBodyCapped && m_nBodyLeft == 0)) {
    EndRun(TRUE);
    return StepResult::kOver;
  }
  if (m_strPending.empty()) {
    GoTo(Step::kQueryAvailable);
    return StepResult::kGo;
  }
  // The body bytes that came with a head read from the body.
  m_nBodyBytes += m_strPending.size();
  m_pDeliver = reinterpret_cast<const BYTE*>(m_strPending.data());
  m_nDeliver = static_cast<DWORD>(m_strPending.size());
  GoTo(Step::kDeliver);
  return StepResult::kGo;
}

CAsyncHttpSession::StepResult CAsyncHttpSession::DoQueryAvailable() {
  Arm();
  m_pBlock->nAvailable = 0;
  // The count goes to the block: a pending query writes it on completion.
  const StepResult result =
      Issued(InternetQueryDataAvailable(m_hRunRequest, &m_pBlock->nAvailable, 0, 0));
  if (result == StepResult::kGo) {
    m_nAvailable = m_pBlock->nAvailable;
    // A query counts only what WinInet holds itself, a little at a time;
    // a read that takes what is there gets what has reached the socket too.
    m_bTakeWhatIsThere = m_nAvailable != 0;
    GoTo(Step::kRead);
  }
  return result;
}

CAsyncHttpSession::StepResult CAsyncHttpSession::DoRead() {
  // None there once the query has completed: the answer is over.
  if (!m_bTakeWhatIsThere && m_nAvailable == 0) return FinishRead();
  // A whole buffer of whatever is there now, without waiting for more; or
  // no more than the query counted, which a read without IRF_NO_WAIT hands
  // over at once rather than waiting for a full buffer.
  m_nAsked = m_bTakeWhatIsThere ? static_cast<DWORD>(CRequestBlock::READ_SIZE)
                                : std::min<DWORD>(m_nAvailable, CRequestBlock::READ_SIZE);
  INTERNET_BUFFERSA& buffers = m_pBlock->buffers;
  std::memset(&buffers, 0, sizeof(buffers));
  buffers.dwStructSize = sizeof(buffers);
  buffers.lpvBuffer = m_pBlock->data;
  buffers.dwBufferLength = m_nAsked;
  Arm();
  const DWORD nFlags = m_bTakeWhatIsThere ? IRF_NO_WAIT : 0;
  const StepResult result = Issued(
      InternetReadFileExA(m_hRunRequest, &buffers, nFlags, reinterpret_cast<DWORD_PTR>(this)));
  return result == StepResult::kGo ? FinishRead() : result;
}

CAsyncHttpSession::StepResult CAsyncHttpSession::FinishRead() {
  const bool bCounted = !m_bTakeWhatIsThere;
  const DWORD nRead = bCounted && m_nAvailable == 0 ? 0 : m_pBlock->buffers.dwBufferLength;
  if (nRead > m_nAsked) return FailRun(WinInetFailure(ERROR_INTERNET_INTERNAL_ERROR));
  if (nRead == 0 && !bCounted) {
    // Nothing there now is not the end. Bytes a query counted are read as
    // counted, so the body always moves on; else a query waits for the
    // next bytes, or tells that the answer is over.
    m_bTakeWhatIsThere = false;
    GoTo(m_nAvailable != 0 ? Step::kRead : Step::kQueryAvailable);
    return StepResult::kGo;
  }
  if (nRead == 0) {
    if (m_bHeadInBody) return FailHead(Bad("the answer ended after an interim head"));
    // Over: whole, or cut short (WinInet reports both the same way).
    EndRun(TRUE);
    return StepResult::kOver;
  }
  if (m_bHeadInBody) {
    m_strPending.append(reinterpret_cast<const char*>(m_pBlock->data), nRead);
    GoTo(Step::kHeadFromBody);
    return StepResult::kGo;
  }
  m_nBodyBytes += nRead;
  m_pDeliver = m_pBlock->data;
  m_nDeliver = nRead;
  GoTo(Step::kDeliver);
  return StepResult::kGo;
}

CAsyncHttpSession::StepResult CAsyncHttpSession::DoDeliver() {
  DWORD nCount = m_nDeliver;
  if (m_bBodyCapped && nCount > m_nBodyLeft) nCount = static_cast<DWORD>(m_nBodyLeft);
  if (!Deliver(m_pDeliver, nCount)) {
    EndRun(FALSE);
    return StepResult::kOver;
  }
  m_strPending.clear();
  if (m_bBodyCapped) {
    m_nBodyLeft -= nCount;
    if (m_nBodyLeft == 0) {
      EndRun(TRUE);
      return StepResult::kOver;
    }
  }
  // Reads that complete at once never wait: the bounds are looked at here
  // as well.
  DWORD nWait = 0;
  const RunFailure bound = CheckBounds(::GetTickCount64(), &nWait);
  if (bound.IsFailure()) return FailRun(bound);
  // The next read takes whatever has come meanwhile; a query is asked
  // again only once nothing is there.
  m_bTakeWhatIsThere = true;
  m_nAvailable = 0;
  GoTo(Step::kRead);
  return StepResult::kGo;
}

CAsyncHttpSession::StepResult CAsyncHttpSession::FailHead(const CResponseHeadCheck::Result& head) {
  g_Log(CWZLog::LVL_ERROR).Write("Bad Head : [%s]", head.pszWhy);
  // No header of a head that failed is recorded: the 500 carries no text of
  // the server's.
  return FailRun(RunFailure::Of(FailureKind::kBadHead, 0, head.pszWhy));
}

RunFailure CAsyncHttpSession::WinInetFailure(DWORD nError) const {
  return RunFailure::FromWinInet(nError, static_cast<RunPhase>(m_nPhase.load()));
}

void CAsyncHttpSession::Fail(const RunFailure& failure) {
  IAsyncHttpHandler* pHandler = m_pHandler;
  if (pHandler != nullptr) pHandler->OnRunFailure(failure);
}

CAsyncHttpSession::StepResult CAsyncHttpSession::FailRun(const RunFailure& failure) {
  Fail(failure);
  EndRun(TRUE);
  return StepResult::kOver;
}

void CAsyncHttpSession::AbortRun() {
  if (m_step == Step::kBegin) GoTo(Step::kEnd);  // not begun: nothing is open
  if (m_step != Step::kEnd) EndRun(FALSE);
}

void CAsyncHttpSession::EndRun(BOOL bNotify) {
  GoTo(Step::kEnd);
  m_bPending = false;
  m_hRunInternet = NULL;
  m_hRunConnect = NULL;
  m_hRunRequest = NULL;
  IAsyncHttpHandler* pHandler = m_pHandler;
  if (bNotify && pHandler != nullptr) pHandler->OnRequestEnd();
  CRequestBlock* pBlock = m_pBlock;
  m_pBlock = nullptr;
  ReleaseHandle(&m_hRequest, pBlock);
  ReleaseHandle(&m_hConnect, nullptr);
  BOOL bShut = FALSE;
  {
    CMutexLock lock(g_asyncSessionMap.m_cs);
    m_bRunActive = FALSE;
    bShut = m_bShut;
  }
  if (bShut) ReleaseHandle(&m_hInternet, nullptr);
}

void CAsyncHttpSession::OnInternetStatus(DWORD dwStatus, LPVOID lpvInfo, DWORD dwInfoLength) {
  // The news of a connection that closes is no answer from the server:
  // WinInet sends it as it gives up on a silent one.
  const bool bClosing = dwStatus == INTERNET_STATUS_CLOSING_CONNECTION ||
                        dwStatus == INTERNET_STATUS_CONNECTION_CLOSED;
  const ULONGLONG nNow = ::GetTickCount64();
  const ULONGLONG nBefore = bClosing ? m_nLastNoteTick.load() : m_nLastNoteTick.exchange(nNow);
  if (dwStatus == INTERNET_STATUS_REQUEST_COMPLETE) {
    // Kept before the completion is, so that the turn it brings finds them.
    m_nNoteBeforeComplete = nBefore;
    m_nCompleteTick = nNow;
  }
  switch (dwStatus) {
    case INTERNET_STATUS_CONNECTED_TO_SERVER:
      ReachPhase(RunPhase::kSend);
      break;
    case INTERNET_STATUS_REQUEST_SENT:
      ReachPhase(RunPhase::kHead);
      break;
    case INTERNET_STATUS_RESPONSE_RECEIVED:
      OnResponseReceived(lpvInfo, dwInfoLength);
      break;
    case INTERNET_STATUS_CONNECTION_CLOSED:
      OnConnectionClosed();
      break;
    case INTERNET_STATUS_HANDLE_CREATED:
      OnHandleCreated(lpvInfo, dwInfoLength);
      break;
    case INTERNET_STATUS_REQUEST_COMPLETE:
      OnRequestComplete(lpvInfo, dwInfoLength);
      break;
    default:
      break;
  }
}

void CAsyncHttpSession::OnResponseReceived(LPVOID lpvInfo, DWORD dwInfoLength) {
  if (lpvInfo == nullptr || dwInfoLength < sizeof(DWORD)) return;
  DWORD nBytes = 0;
  std::memcpy(&nBytes, lpvInfo, sizeof(nBytes));
  if (nBytes != 0) ReachPhase(RunPhase::kHead);
}

void CAsyncHttpSession::OnConnectionClosed() {
  // WinInet reports the close while the read that carries the last bytes
  // is still under way, possibly on the run's own thread: a run ends itself
  // once they are read, so it is not ended here.
  BOOL bRunActive = FALSE;
  {
    CMutexLock lock(g_asyncSessionMap.m_cs);
    bRunActive = m_bRunActive;
  }
  if (bRunActive) return;
  if (IAsyncHttpHandler* pHandler = m_pHandler) pHandler->OnRequestEnd();
}

void CAsyncHttpSession::OnHandleCreated(LPVOID lpvInfo, DWORD dwInfoLength) {
  if (lpvInfo == nullptr || dwInfoLength < sizeof(DWORD_PTR)) return;
  INTERNET_ASYNC_RESULT result;
  std::memset(&result, 0, sizeof(result));
  std::memcpy(&result, lpvInfo,
              dwInfoLength < sizeof(result) ? static_cast<size_t>(dwInfoLength) : sizeof(result));
  HINTERNET hNew = reinterpret_cast<HINTERNET>(result.dwResult);
  if (!AdoptHandle(hNew, m_bOpeningRequest ? &m_hRequest : &m_hConnect)) return;
  m_bCreated = TRUE;
  Wake();
}

void CAsyncHttpSession::OnRequestComplete(LPVOID lpvInfo, DWORD dwInfoLength) {
  // dwError means something only when dwResult says the call failed: a
  // completed query carries its byte count there (seen under Wine).
  DWORD nError = 0;
  if (lpvInfo != nullptr && dwInfoLength >= sizeof(INTERNET_ASYNC_RESULT)) {
    const auto* pResult = static_cast<const INTERNET_ASYNC_RESULT*>(lpvInfo);
    if (pResult->dwResult == 0)
      nError = pResult->dwError != 0 ? pResult->dwError : ERROR_INTERNET_INTERNAL_ERROR;
  }
  // The news before the wake, so that the turn it brings finds it.
  m_nAsyncError = nError;
  m_bCompleted = TRUE;
  Wake();
}

void CAsyncHttpSession::ApplyTimeouts(HINTERNET hRequest) {
  if (m_nTimeout == 0) return;
  // WinInet bounds each socket operation itself; without this its own
  // defaults would apply and differ from the run's. Its bounds come a
  // little after the run's own silence timer, so that a silent server is
  // always ended, and reported, as the run's time-out rather than as
  // whatever error WinInet makes of its own.
  const DWORD nRun = m_nTimeout;
  DWORD nTimeout =
      nRun > 0xFFFFFFFFu - kWinInetTimeoutLagMs ? 0xFFFFFFFFu : nRun + kWinInetTimeoutLagMs;
  for (DWORD nOption : {static_cast<DWORD>(INTERNET_OPTION_CONNECT_TIMEOUT),
                        static_cast<DWORD>(INTERNET_OPTION_SEND_TIMEOUT),
                        static_cast<DWORD>(INTERNET_OPTION_RECEIVE_TIMEOUT)}) {
    InternetSetOptionA(hRequest, nOption, &nTimeout, sizeof(nTimeout));
  }
}

RunFailure CAsyncHttpSession::CheckBounds(ULONGLONG nNow, DWORD* pnWait) {
  *pnWait = INFINITE;
  if (m_nSendTick == 0) return RunFailure();
  const ULONGLONG nSinceSend = nNow - m_nSendTick;
  ULONGLONG nNext = ~0ULL;  // from nNow
  const ULONGLONG nHead = static_cast<ULONGLONG>(m_nTimeout) * 2;
  if (nHead != 0 && m_nPhase.load() != static_cast<int>(RunPhase::kBody)) {
    if (nSinceSend >= nHead) {
      return RunFailure::Of(FailureKind::kHeadTimeout, 0,
                            "no answer head within " + std::to_string(nHead) + " ms of the send");
    }
    nNext = std::min(nNext, nHead - nSinceSend);
  }
  if (const ULONGLONG nRun = m_nRunDeadline; nRun != 0) {
    if (nSinceSend >= nRun) {
      return RunFailure::Of(FailureKind::kRunTimeout, 0,
                            "the run was not over " + std::to_string(nRun) + " ms after the send");
    }
    nNext = std::min(nNext, nRun - nSinceSend);
  }
  const ULONGLONG nSpeed = m_nMinSpeed;
  const ULONGLONG nSpan = static_cast<ULONGLONG>(m_nSpeedSeconds) * 1000;
  if (nSpeed != 0 && nSpan != 0) {
    if (nNow - m_nSpanTick >= nSpan) {
      const ULONGLONG nWant = nSpeed * m_nSpeedSeconds;
      if (m_nBodyBytes - m_nSpanBytes < nWant) {
        return RunFailure::Of(FailureKind::kTooSlow, 0,
                              "fewer than " + std::to_string(nWant) + " bytes in " +
                                  std::to_string(m_nSpeedSeconds.load()) + " s");
      }
      m_nSpanTick = nNow;
      m_nSpanBytes = m_nBodyBytes;
    }
    nNext = std::min(nNext, m_nSpanTick + nSpan - nNow);
  }
  if (nNext < INFINITE) *pnWait = static_cast<DWORD>(nNext);
  return RunFailure();
}

void CAsyncHttpSession::ReachPhase(RunPhase phase) {
  int nCurrent = m_nPhase.load();
  while (nCurrent < static_cast<int>(phase) &&
         !m_nPhase.compare_exchange_weak(nCurrent, static_cast<int>(phase))) {
  }
}

BOOL CAsyncHttpSession::Deliver(const BYTE* pData, DWORD nCount) {
  // The read's pieces as one: its frames are decoded together at its end.
  // A Cancel takes the handler away meanwhile; it then hears no more.
  if (IAsyncHttpHandler* pHandler = m_pHandler) pHandler->BeginData();
  BOOL bWhole = TRUE;
  for (DWORD nDone = 0; nDone < nCount && bWhole;) {
    if (IsCancelled()) {
      bWhole = FALSE;
      break;
    }
    const DWORD nPiece = std::min<DWORD>(READ_PIECE, nCount - nDone);
    if (IAsyncHttpHandler* pHandler = m_pHandler) pHandler->OnData(pData + nDone, nPiece);
    nDone += nPiece;
  }
  if (IAsyncHttpHandler* pHandler = m_pHandler) pHandler->EndData(bWhole && !IsCancelled());
  return bWhole;
}
