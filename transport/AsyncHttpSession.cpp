#include "transport/AsyncHttpSession.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "outside/WZLog.h"
#include "transport/AsyncSessionMap.h"
#include "transport/ClosingHandles.h"
#include "transport/HeaderPairs.h"
#include "transport/ModulePin.h"
#include "transport/NetworkSettings.h"
#include "transport/RunExchange.h"

#ifndef ERROR_INTERNET_TIMEOUT
#define ERROR_INTERNET_TIMEOUT 12002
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
// The response headers the library reads.
const char* const kRecordedHeaders[] = {"QK_Error"};
// The headers the head is judged by: its lengths, and those any real server
// sends, so that WinInet's made-up head for an answer without a status line,
// which has none, is told apart.
const char* const kJudgedHeaders[] = {"Content-Length", "Content-Type", "Transfer-Encoding",
                                      "Connection",     "Date",         "Server",
                                      "QK_Error"};
// More lengths than this are not asked for one by one.
const DWORD kMaxRepeats = 16;

// Whether a "Name: value" line is one of the recorded headers.
bool IsRecorded(const std::string& line) {
  const size_t nColon = line.find(':');
  if (nColon == std::string::npos) return false;
  for (const char* pszName : kRecordedHeaders) {
    if (nColon == std::strlen(pszName) && _strnicmp(line.c_str(), pszName, nColon) == 0)
      return true;
  }
  return false;
}
const DWORD kMinConnsPerServer = 10;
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

}  // namespace

CAsyncHttpSession::CAsyncHttpSession()
    : m_pHandler(nullptr),
      m_hInternet(NULL),
      m_hConnect(NULL),
      m_hRequest(NULL),
      m_bClosed(FALSE),
      m_bOpeningRequest(FALSE),
      m_bCancelled(FALSE),
      m_nTimeout(0),
      m_nAsyncError(0),
      m_bShut(FALSE),
      m_bRunActive(FALSE),
      m_nInCallback(0),
      m_evtNoCallback(TRUE, TRUE),
      m_nProgress(0),
      m_pBlock(nullptr),
      m_nPhase(static_cast<int>(RunPhase::kConnect)),
      m_nRunDeadline(0),
      m_nMinSpeed(0),
      m_nSpeedSeconds(0),
      m_nSendTick(0),
      m_nBodyBytes(0),
      m_nSpanTick(0),
      m_nSpanBytes(0),
      m_bBodyCapped(false),
      m_nBodyLeft(0) {}

CAsyncHttpSession::~CAsyncHttpSession() {
  ClearHeaders();
  // Normally Close has closed everything; a run that never ended (its thread
  // was terminated) leaves its handles and its block here.
  {
    CMutexLock lock(g_asyncSessionMap.m_cs);
    m_bShut = TRUE;
  }
  CRequestBlock* pBlock = m_pBlock;
  m_pBlock = nullptr;
  ReleaseHandle(&m_hRequest, pBlock);
  ReleaseHandle(&m_hConnect, nullptr);
  ReleaseHandle(&m_hInternet, nullptr);
  WaitForCallbacks();
}

BOOL CAsyncHttpSession::Open(IAsyncHttpHandler* pHandler) {
  m_bClosed = FALSE;
  m_pHandler = pHandler;
  HINTERNET hInternet =
      InternetOpenA(NULL, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, INTERNET_FLAG_ASYNC);
  if (hInternet == NULL) return FALSE;

  DWORD nConns = 0;
  DWORD nSize = sizeof(nConns);
  if (InternetQueryOptionA(NULL, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &nConns, &nSize) &&
      nConns < kMinConnsPerServer) {
    nConns = kMinConnsPerServer;
    InternetSetOptionA(NULL, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &nConns, sizeof(nConns));
  }

  {
    CMutexLock lock(g_asyncSessionMap.m_cs);
    m_hInternet = hInternet;
    m_bShut = FALSE;
    g_asyncSessionMap.SetAt(hInternet, this);
  }
  // From here on WinInet's threads may run through the module.
  KeepModuleLoaded();
  if (InternetSetStatusCallback(hInternet, StatusCallback) == INTERNET_INVALID_STATUS_CALLBACK) {
    ReleaseHandle(&m_hInternet, nullptr);
    WaitForCallbacks();
    return FALSE;
  }
  return TRUE;
}

void CAsyncHttpSession::Cancel() {
  // The flags first, so that a run woken by the events finds them.
  m_bCancelled = TRUE;
  m_bClosed = TRUE;
  m_pHandler = nullptr;
  m_evtConnectCreated.SetEvent();
  m_evtRequestCreated.SetEvent();
  m_evtRequestComplete.SetEvent();
  m_evtClosed.SetEvent();
}

void CAsyncHttpSession::Close() {
  m_bClosed = TRUE;
  BOOL bRunActive = FALSE;
  {
    CMutexLock lock(g_asyncSessionMap.m_cs);
    m_bShut = TRUE;
    bRunActive = m_bRunActive;
  }
  // A run in progress owns its handles and closes all three at its end, so
  // no handle is ever closed twice or used after it was closed.
  if (bRunActive) return;
  ReleaseHandle(&m_hRequest, nullptr);
  ReleaseHandle(&m_hConnect, nullptr);
  ReleaseHandle(&m_hInternet, nullptr);
  WaitForCallbacks();
}

void CAsyncHttpSession::ResetEvents(IAsyncHttpHandler* pHandler) {
  m_pHandler = pHandler;
  m_evtConnectCreated.ResetEvent();
  m_evtRequestCreated.ResetEvent();
  m_evtRequestComplete.ResetEvent();
  m_evtClosed.ResetEvent();
  m_bClosed = FALSE;
}

BOOL CAsyncHttpSession::AdoptHandle(HINTERNET hNew, HINTERNET* phField) {
  CMutexLock lock(g_asyncSessionMap.m_cs);
  void* pOwner = nullptr;
  // A handle already entered (by the callback, or a late duplicate
  // notification) keeps its place, and so does the one in the field.
  if (!m_bRunActive || hNew == NULL || *phField != NULL || g_asyncSessionMap.Lookup(hNew, pOwner))
    return FALSE;
  *phField = hNew;
  g_asyncSessionMap.SetAt(hNew, this);
  return TRUE;
}

void CAsyncHttpSession::ReleaseHandle(HINTERNET* phField, CRequestBlock* pBlock) {
  HINTERNET h = NULL;
  {
    CMutexLock lock(g_asyncSessionMap.m_cs);
    std::swap(h, *phField);
    if (h != NULL) g_asyncSessionMap.RemoveKey(h);
  }
  if (h == NULL) {
    delete pBlock;  // WinInet never saw it
    return;
  }
  if (g_closingHandles.IsDetached()) {
    InternetSetStatusCallback(h, NULL);
    InternetCloseHandle(h);
    g_closingHandles.KeepForever(pBlock);
    return;
  }
  // InternetOpenA takes no context, and WinInet calls back only for a
  // handle that has one: no HANDLE_CLOSING ever comes for the internet
  // handle, so nothing may wait for it. It holds no block of ours.
  if (phField == &m_hInternet) {
    InternetCloseHandle(h);
    delete pBlock;
    return;
  }
  // The status callback stays: the handle's HANDLE_CLOSING, its last
  // notification, is what frees the block.
  g_closingHandles.Add(h, pBlock);
  if (!InternetCloseHandle(h) && GetLastError() != ERROR_IO_PENDING) g_closingHandles.Abandon(h);
}

void CAsyncHttpSession::WaitForCallbacks() { ::WaitForSingleObject(m_evtNoCallback, INFINITE); }

HINTERNET CAsyncHttpSession::GetInternetHandle() {
  CMutexLock lock(g_asyncSessionMap.m_cs);
  return m_hInternet;
}

HINTERNET CAsyncHttpSession::GetConnectHandle() {
  CMutexLock lock(g_asyncSessionMap.m_cs);
  return m_hConnect;
}

HINTERNET CAsyncHttpSession::GetRequestHandle() {
  CMutexLock lock(g_asyncSessionMap.m_cs);
  return m_hRequest;
}

void CAsyncHttpSession::SetRequestHeader(const char* pszName, const char* pszValue) {
  SetHeaderPair(m_arrRequestHeaders, pszName, pszValue);
}

void CAsyncHttpSession::ClearHeaders() {
  CWriteLockGuard guard(m_lock);
  m_arrRequestHeaders.RemoveAll();
  m_arrResponseHeaders.RemoveAll();
}

void CAsyncHttpSession::ParseResponseHeaderLine(char* pszLine) {
  if (pszLine == nullptr) return;
  char* pColon = std::strchr(pszLine, ':');
  if (pColon == nullptr || pColon == pszLine || pColon[1] != ' ') return;
  *pColon = '\0';
  CWriteLockGuard guard(m_lock);
  m_arrResponseHeaders.Add(CString(pszLine));
  m_arrResponseHeaders.Add(CString(pColon + 2));
}

CString CAsyncHttpSession::GetResponseHeader(const CString& strName) {
  CReadLockGuard guard(m_lock);
  for (INT_PTR i = 0; i + 1 < m_arrResponseHeaders.GetSize(); i += 2) {
    if (m_arrResponseHeaders[i].CompareNoCase(strName) == 0) return m_arrResponseHeaders[i + 1];
  }
  return CString();
}

namespace {

// Splits pszUrl (nLength bytes) into its parts; FALSE when it is no URL.
// The host buffer holds nHostSize bytes, the path nPathSize.
BOOL SplitUrl(const char* pszUrl, DWORD nLength, char* pszHost, DWORD nHostSize, char* pszPath,
              DWORD nPathSize, URL_COMPONENTSA* pComponents) {
  std::memset(pComponents, 0, sizeof(*pComponents));
  pComponents->dwStructSize = sizeof(*pComponents);
  pComponents->lpszHostName = pszHost;
  pComponents->dwHostNameLength = nHostSize;
  pComponents->lpszUrlPath = pszPath;
  pComponents->dwUrlPathLength = nPathSize;
  // No decoding flag: the path keeps its escapes, so an escaped '/' or '?'
  // in a segment stays part of that segment on the wire.
  return InternetCrackUrlA(pszUrl, nLength, 0, pComponents);
}

}  // namespace

int CAsyncHttpSession::CrackUrl(char* pszUrl, char* pszHost, char* pszPath, INTERNET_PORT* pnPort,
                                BOOL* pbSecure) {
  char szHost[HOST_BUFFER_SIZE];
  char szPath[URL_BUFFER_SIZE];
  URL_COMPONENTSA given;
  if (!SplitUrl(pszUrl, static_cast<DWORD>(std::strlen(pszUrl)), szHost, HOST_BUFFER_SIZE, szPath,
                URL_BUFFER_SIZE, &given))
    return 0;

  char szCanonical[URL_BUFFER_SIZE];
  DWORD nLength = URL_BUFFER_SIZE;
  if (!InternetCanonicalizeUrlA(pszUrl, szCanonical, &nLength, ICU_BROWSER_MODE)) return 0;
  if (nLength >= URL_BUFFER_SIZE) return 0;
  std::memcpy(pszUrl, szCanonical, nLength + 1);

  char szCanonicalHost[HOST_BUFFER_SIZE];
  URL_COMPONENTSA components;
  if (!SplitUrl(pszUrl, nLength, szCanonicalHost, HOST_BUFFER_SIZE, szPath, URL_BUFFER_SIZE,
                &components))
    return 0;

  int nResult = 0;
  switch (given.nScheme) {
    case INTERNET_SCHEME_FTP:
      nResult = 1;
      break;
    case INTERNET_SCHEME_HTTP:
    case INTERNET_SCHEME_HTTPS:
      nResult = 2;
      break;
    default:
      return 0;
  }
  if (pszHost != nullptr) {
    std::memcpy(pszHost, szHost, given.dwHostNameLength);
    pszHost[given.dwHostNameLength] = '\0';
  }
  if (pszPath != nullptr) {
    std::memcpy(pszPath, szPath, components.dwUrlPathLength);
    pszPath[components.dwUrlPathLength] = '\0';
  }
  if (pnPort != nullptr) *pnPort = given.nPort;
  if (pbSecure != nullptr) *pbSecure = given.nScheme == INTERNET_SCHEME_HTTPS ? TRUE : FALSE;
  return nResult;
}

void CAsyncHttpSession::RecordHeaders(const std::string& raw) {
  std::vector<char> line;
  for (size_t nAt = 0; nAt < raw.size();) {
    size_t nEnd = raw.find('\n', nAt);
    if (nEnd == std::string::npos) nEnd = raw.size();
    size_t nLineEnd = nEnd;
    if (nLineEnd > nAt && raw[nLineEnd - 1] == '\r') --nLineEnd;
    if (nLineEnd == nAt) break;  // the empty line ends the head
    if (!IsRecorded(raw.substr(nAt, nLineEnd - nAt))) {
      nAt = nEnd + 1;
      continue;
    }
    line.assign(raw.begin() + static_cast<std::ptrdiff_t>(nAt),
                raw.begin() + static_cast<std::ptrdiff_t>(nLineEnd));
    line.push_back('\0');
    ParseResponseHeaderLine(line.data());
    nAt = nEnd + 1;
  }
}

namespace {

CResponseHeadCheck::Result Bad(const char* pszWhy) {
  CResponseHeadCheck::Result result;
  result.pszWhy = pszWhy;
  return result;
}

// The text of one HttpQueryInfo level; FALSE when WinInet has none. A text
// longer than nMax is not fetched: *pText is then cut to nMax + 1 bytes.
BOOL QueryText(HINTERNET hRequest, DWORD nLevel, size_t nMax, std::string* pText) {
  std::vector<char> buffer(1024);
  DWORD nLength = static_cast<DWORD>(buffer.size() - 1);
  if (!HttpQueryInfoA(hRequest, nLevel, buffer.data(), &nLength, NULL)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || nLength < buffer.size()) return FALSE;
    if (nLength > nMax + 2) {
      pText->assign(nMax + 1, '\0');
      return TRUE;
    }
    buffer.assign(nLength + 2, '\0');
    nLength = static_cast<DWORD>(buffer.size() - 1);
    if (!HttpQueryInfoA(hRequest, nLevel, buffer.data(), &nLength, NULL)) return FALSE;
  }
  if (nLength >= buffer.size()) nLength = static_cast<DWORD>(buffer.size() - 1);
  pText->assign(buffer.data(), nLength);
  return TRUE;
}

// The nIndex-th header of that name; FALSE when there is none.
BOOL QueryHeader(HINTERNET hRequest, const char* pszName, DWORD nIndex, std::string* pValue) {
  std::vector<char> buffer(CResponseHeadCheck::MAX_LINE + 2, '\0');
  std::strncpy(buffer.data(), pszName, buffer.size() - 1);
  DWORD nLength = static_cast<DWORD>(buffer.size() - 1);
  DWORD nAt = nIndex;
  if (!HttpQueryInfoA(hRequest, HTTP_QUERY_CUSTOM, buffer.data(), &nLength, &nAt)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return FALSE;
    // Longer than any line the rules let pass: handed on as too long.
    pValue->assign(CResponseHeadCheck::MAX_LINE + 1, 'x');
    return TRUE;
  }
  if (nLength >= buffer.size()) nLength = static_cast<DWORD>(buffer.size() - 1);
  pValue->assign(buffer.data(), nLength);
  return TRUE;
}

}  // namespace

CResponseHeadCheck::Result CAsyncHttpSession::QueryHead(HINTERNET hRequest, std::string* pRaw) {
  std::string status;
  std::string version;
  std::string text;
  std::string length;
  const BOOL bStatus = QueryText(hRequest, HTTP_QUERY_STATUS_CODE, 64, &status);
  const BOOL bVersion = QueryText(hRequest, HTTP_QUERY_VERSION, 64, &version);
  const BOOL bLength = QueryText(hRequest, HTTP_QUERY_CONTENT_LENGTH, 64, &length);
  QueryText(hRequest, HTTP_QUERY_STATUS_TEXT, CResponseHeadCheck::MAX_LINE, &text);
  // The head is put together from the headers the rules look at, each asked
  // for by name: the raw text of a head of many lines takes time that grows
  // with their square under Wine, past every bound of the run.
  *pRaw = version + " " + status + (text.empty() ? "" : " " + text) + "\r\n";
  for (const char* pszName : kJudgedHeaders) {
    for (DWORD nIndex = 0; nIndex < kMaxRepeats; ++nIndex) {
      std::string value;
      if (!QueryHeader(hRequest, pszName, nIndex, &value)) break;
      *pRaw += std::string(pszName) + ": " + value + "\r\n";
    }
  }
  *pRaw += "\r\n";
  return CResponseHeadCheck::Judge(*pRaw, bStatus ? status.c_str() : nullptr,
                                   bVersion ? version.c_str() : nullptr,
                                   bLength ? length.c_str() : nullptr);
}

BOOL CAsyncHttpSession::ReadHeadFromBody(HINTERNET hRequest, std::string* pRaw,
                                         CResponseHeadCheck::Result* pHead) {
  std::string text;
  text.swap(m_strPending);
  for (;;) {
    const size_t nEnd = CResponseHeadCheck::HeadEnd(text);
    if (nEnd != 0) {
      pRaw->assign(text, 0, nEnd);
      m_strPending.assign(text, nEnd, std::string::npos);
      *pHead = CResponseHeadCheck::JudgeText(*pRaw);
      return TRUE;
    }
    if (text.size() > CResponseHeadCheck::MAX_HEAD) return FailHead(Bad("the head is too long"));
    DWORD nAvailable = 0;
    if (!QueryAvailable(hRequest, &nAvailable)) return FALSE;
    DWORD nRead = 0;
    if (nAvailable != 0 &&
        !ReadAvailable(hRequest, std::min<DWORD>(nAvailable, CRequestBlock::READ_SIZE), &nRead)) {
      return FALSE;
    }
    if (nRead == 0) return FailHead(Bad("the answer ended after an interim head"));
    text.append(reinterpret_cast<const char*>(m_pBlock->data), nRead);
  }
}

BOOL CAsyncHttpSession::FailHead(const CResponseHeadCheck::Result& head) {
  g_Log(CWZLog::LVL_ERROR).Write("Bad Head : [%s]", head.pszWhy);
  // No header of a head that failed is recorded: the 500 carries no text of
  // the server's.
  return FailRun(RunFailure::Of(FailureKind::kBadHead, 0, head.pszWhy));
}

CAsyncHttpSession::WaitResult CAsyncHttpSession::Await(CEvent& evt) {
  const DWORD nTimeout = m_nTimeout;
  const HANDLE handles[2] = {evt, m_evtClosed};
  unsigned nSeen = m_nProgress;
  ULONGLONG nQuietSince = ::GetTickCount64();
  for (;;) {
    const ULONGLONG nNow = ::GetTickCount64();
    // Silence is measured from the last notification: one during the wait
    // starts the time-out anew.
    if (m_nProgress != nSeen) {
      nSeen = m_nProgress;
      nQuietSince = nNow;
    }
    DWORD nWait = INFINITE;
    m_expiry = CheckBounds(nNow, &nWait);
    if (m_expiry.IsFailure()) return WAIT_EXPIRED;
    if (nTimeout != 0) {
      const ULONGLONG nQuiet = nNow - nQuietSince;
      if (nQuiet >= nTimeout) {
        m_expiry = WinInetFailure(ERROR_INTERNET_TIMEOUT);
        return WAIT_EXPIRED;
      }
      nWait = std::min<DWORD>(nWait, static_cast<DWORD>(nTimeout - nQuiet));
    }
    const DWORD nResult = ::WaitForMultipleObjects(2, handles, FALSE, nWait);
    if (IsCancelled()) return WAIT_CANCELLED;
    if (nResult == WAIT_OBJECT_0) return WAIT_DONE;
    // The answer was seen to end, but the pending operation still carries
    // its last bytes (or its end): wait for it rather than drop them.
    if (nResult == WAIT_OBJECT_0 + 1 || nResult == WAIT_TIMEOUT) continue;
    m_expiry = WinInetFailure(ERROR_INTERNET_INTERNAL_ERROR);
    return WAIT_EXPIRED;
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

RunFailure CAsyncHttpSession::WinInetFailure(DWORD nError) const {
  return RunFailure::FromWinInet(nError, static_cast<RunPhase>(m_nPhase.load()));
}

BOOL CAsyncHttpSession::Settle(BOOL bDone, CEvent& evt) {
  if (bDone) return TRUE;
  const DWORD nError = GetLastError();
  if (nError != ERROR_IO_PENDING) return FailRun(WinInetFailure(nError));
  switch (Await(evt)) {
    case WAIT_DONE:
      break;
    case WAIT_CANCELLED:
      EndRun(FALSE);
      return FALSE;
    case WAIT_EXPIRED:
      return FailRun(m_expiry);
  }
  if (IsCancelled()) {
    EndRun(FALSE);
    return FALSE;
  }
  if (const DWORD nAsyncError = m_nAsyncError) return FailRun(WinInetFailure(nAsyncError));
  return TRUE;
}

void CAsyncHttpSession::Fail(const RunFailure& failure) {
  IAsyncHttpHandler* pHandler = m_pHandler;
  if (pHandler != nullptr) pHandler->OnRunFailure(failure);
}

BOOL CAsyncHttpSession::FailRun(const RunFailure& failure) {
  Fail(failure);
  EndRun(TRUE);
  return FALSE;
}

void CAsyncHttpSession::EndRun(BOOL bNotify) {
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

BOOL CAsyncHttpSession::BeginRun(HINTERNET* phInternet) {
  m_bClosed = FALSE;
  {
    CWriteLockGuard guard(m_lock);
    m_arrResponseHeaders.RemoveAll();
  }
  // Re-arm before looking at the cancel flag: a Cancel from now on leaves
  // its signals standing, and one before is seen in the flag.
  m_evtConnectCreated.ResetEvent();
  m_evtRequestCreated.ResetEvent();
  m_evtRequestComplete.ResetEvent();
  m_evtClosed.ResetEvent();
  m_nAsyncError = 0;
  m_nPhase = static_cast<int>(RunPhase::kConnect);
  m_nSendTick = 0;
  m_nBodyBytes = 0;
  m_nSpanBytes = 0;
  m_expiry = RunFailure();
  g_runExchanges.BeginRun(m_nExchangeKey);
  {
    CMutexLock lock(g_asyncSessionMap.m_cs);
    if (m_bShut || m_hInternet == NULL) return FALSE;
    m_bRunActive = TRUE;
    // Close leaves the internet handle to the run's end from here on.
    *phInternet = m_hInternet;
  }
  m_pBlock = new CRequestBlock();
  if (IsCancelled()) {
    EndRun(FALSE);
    return FALSE;
  }
  return TRUE;
}

BOOL CAsyncHttpSession::Connect(HINTERNET hInternet, const char* pszHost, INTERNET_PORT nPort,
                                const char* pszUser, const char* pszPassword,
                                HINTERNET* phConnect) {
  m_bOpeningRequest = FALSE;
  HINTERNET hConnect =
      InternetConnectA(hInternet, pszHost, nPort, pszUser, pszPassword, INTERNET_SERVICE_HTTP, 0,
                       reinterpret_cast<DWORD_PTR>(this));
  if (hConnect != NULL) {
    AdoptHandle(hConnect, &m_hConnect);
  } else {
    if (!Settle(FALSE, m_evtConnectCreated)) return FALSE;
    hConnect = GetConnectHandle();
    if (hConnect == NULL) return FailRun(WinInetFailure(ERROR_INTERNET_INTERNAL_ERROR));
  }
  *phConnect = hConnect;
  return TRUE;
}

BOOL CAsyncHttpSession::OpenRequest(HINTERNET hConnect, const char* pszPath, BOOL bSecure,
                                    BOOL bPost, HINTERNET* phRequest) {
  m_bOpeningRequest = TRUE;
  DWORD nFlags = kRequestFlags;
  if (bSecure) nFlags |= INTERNET_FLAG_SECURE;
  HINTERNET hRequest = HttpOpenRequestA(hConnect, bPost ? "POST" : "GET", pszPath, "HTTP/1.1", NULL,
                                        NULL, nFlags, reinterpret_cast<DWORD_PTR>(this));
  if (hRequest != NULL) {
    AdoptHandle(hRequest, &m_hRequest);
  } else {
    if (!Settle(FALSE, m_evtRequestCreated)) return FALSE;
    hRequest = GetRequestHandle();
    if (hRequest == NULL) return FailRun(WinInetFailure(ERROR_INTERNET_INTERNAL_ERROR));
  }
  *phRequest = hRequest;
  return TRUE;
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

BOOL CAsyncHttpSession::Send(HINTERNET hRequest, const BYTE* pBody, DWORD nBodyLength) {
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
  if (nBodyLength != 0) {
    HttpAddRequestHeadersA(hRequest, kContentType, sizeof(kContentType) - 1, HTTP_ADDREQ_FLAG_ADD);
  }
  ApplyTimeouts(hRequest);
  g_networkSettings.ApplyTo(hRequest);
  // WinInet may read the body after the call has returned: it goes out from
  // the block, which outlives the request handle.
  std::vector<BYTE>& body = m_pBlock->body;
  if (nBodyLength != 0 && pBody != nullptr) {
    body.assign(pBody, pBody + nBodyLength);
  } else {
    body.assign(nBodyLength, 0);
  }
  m_evtRequestComplete.ResetEvent();
  m_nAsyncError = 0;
  if (IsCancelled()) {
    EndRun(FALSE);
    return FALSE;
  }
  // The run's bounds count from here.
  m_nSendTick = ::GetTickCount64();
  m_nSpanTick = m_nSendTick;
  return Settle(
      HttpSendRequestA(hRequest, NULL, 0, body.empty() ? nullptr : body.data(), nBodyLength),
      m_evtRequestComplete);
}

BOOL CAsyncHttpSession::Answer(HINTERNET hRequest) {
  m_strPending.clear();
  m_bBodyCapped = false;
  m_nBodyLeft = 0;
  std::string raw;
  CResponseHeadCheck::Result head = QueryHead(hRequest, &raw);
  bool bInterim = false;  // then raw is the head that came in the body
  while (head.verdict == CResponseHeadCheck::HEAD_INTERIM) {
    bInterim = true;
    if (!ReadHeadFromBody(hRequest, &raw, &head)) return FALSE;
    // WinInet reads on to the close: the head's own length bounds the body.
    m_bBodyCapped = head.bHasLength;
    m_nBodyLeft = head.nLength;
  }
  // The head is in even when its bound has passed meanwhile: the answer
  // is taken, and only the bounds of the body apply from here.
  ReachPhase(RunPhase::kBody);
  // Kept before the status goes out, so a sink that asks then finds it.
  g_runExchanges.NoteHead(m_nExchangeKey, hRequest,
                          static_cast<long>(::GetTickCount64() - m_nSendTick),
                          bInterim ? raw : std::string());
  if (head.verdict == CResponseHeadCheck::HEAD_BAD) return FailHead(head);
  RecordHeaders(raw);
  if (IAsyncHttpHandler* pHandler = m_pHandler) pHandler->OnStatusCode(head.nStatus);
  // A 304 has no body, whatever follows its head.
  if (head.nStatus == 200) return TRUE;
  EndRun(TRUE);
  return FALSE;
}

BOOL CAsyncHttpSession::QueryAvailable(HINTERNET hRequest, DWORD* pnAvailable) {
  for (;;) {
    m_evtRequestComplete.ResetEvent();
    m_nAsyncError = 0;
    if (IsCancelled()) {
      EndRun(FALSE);
      return FALSE;
    }
    m_pBlock->nAvailable = 0;
    // The count goes to the block: a pending query writes it on completion.
    const BOOL bDone = InternetQueryDataAvailable(hRequest, &m_pBlock->nAvailable, 0, 0);
    if (bDone) {
      *pnAvailable = m_pBlock->nAvailable;
      return TRUE;
    }
    if (!Settle(FALSE, m_evtRequestComplete)) return FALSE;
    // Completed: bytes are there or the answer is over; asking again
    // answers at once, whatever the completion carried.
  }
}

BOOL CAsyncHttpSession::ReadAvailable(HINTERNET hRequest, DWORD nWant, DWORD* pnRead) {
  INTERNET_BUFFERSA& buffers = m_pBlock->buffers;
  std::memset(&buffers, 0, sizeof(buffers));
  buffers.dwStructSize = sizeof(buffers);
  buffers.lpvBuffer = m_pBlock->data;
  buffers.dwBufferLength = nWant;
  m_evtRequestComplete.ResetEvent();
  m_nAsyncError = 0;
  if (IsCancelled()) {
    EndRun(FALSE);
    return FALSE;
  }
  if (!Settle(InternetReadFileExA(hRequest, &buffers, 0, reinterpret_cast<DWORD_PTR>(this)),
              m_evtRequestComplete)) {
    return FALSE;
  }
  if (buffers.dwBufferLength > nWant) return FailRun(WinInetFailure(ERROR_INTERNET_INTERNAL_ERROR));
  *pnRead = buffers.dwBufferLength;
  return TRUE;
}

BOOL CAsyncHttpSession::Deliver(const BYTE* pData, DWORD nCount) {
  for (DWORD nDone = 0; nDone < nCount;) {
    if (IsCancelled()) return FALSE;
    const DWORD nPiece = std::min<DWORD>(READ_PIECE, nCount - nDone);
    if (IAsyncHttpHandler* pHandler = m_pHandler) pHandler->OnData(pData + nDone, nPiece);
    nDone += nPiece;
  }
  return TRUE;
}

BOOL CAsyncHttpSession::DeliverBody(const BYTE* pData, DWORD nCount) {
  if (m_bBodyCapped && nCount > m_nBodyLeft) nCount = static_cast<DWORD>(m_nBodyLeft);
  if (!Deliver(pData, nCount)) {
    EndRun(FALSE);
    return FALSE;
  }
  if (m_bBodyCapped) {
    m_nBodyLeft -= nCount;
    if (m_nBodyLeft == 0) {
      m_bClosed = TRUE;
      EndRun(TRUE);
      return FALSE;
    }
  }
  return TRUE;
}

void CAsyncHttpSession::Stream(HINTERNET hRequest) {
  if (m_bBodyCapped && m_nBodyLeft == 0) {
    m_bClosed = TRUE;
    return EndRun(TRUE);
  }
  if (!m_strPending.empty()) {
    std::string pending;
    pending.swap(m_strPending);
    m_nBodyBytes += pending.size();
    if (!DeliverBody(reinterpret_cast<const BYTE*>(pending.data()),
                     static_cast<DWORD>(pending.size())))
      return;
  }
  for (;;) {
    DWORD nAvailable = 0;
    if (!QueryAvailable(hRequest, &nAvailable)) return;
    DWORD nRead = 0;
    if (nAvailable != 0 &&
        !ReadAvailable(hRequest, std::min<DWORD>(nAvailable, CRequestBlock::READ_SIZE), &nRead)) {
      return;
    }
    if (nRead == 0) {
      // Over: whole, or cut short (WinInet reports both the same way).
      m_bClosed = TRUE;
      return EndRun(TRUE);
    }
    m_nBodyBytes += nRead;
    if (!DeliverBody(m_pBlock->data, nRead)) return;
    // Reads that complete at once never wait: the bounds are looked at
    // here as well.
    DWORD nWait = 0;
    const RunFailure bound = CheckBounds(::GetTickCount64(), &nWait);
    if (bound.IsFailure()) {
      FailRun(bound);
      return;
    }
  }
}

void CAsyncHttpSession::SendRequest(const char* pszUrl, const char* pszUser,
                                    const char* pszPassword, const BYTE* pBody, DWORD nBodyLength) {
  HINTERNET hInternet = NULL;
  if (!BeginRun(&hInternet)) return;
  if (IAsyncHttpHandler* pHandler = m_pHandler) pHandler->OnRequestBegin();

  // A URL that does not fit is refused rather than cut: a cut one would
  // name another resource.
  char szUrl[URL_BUFFER_SIZE];
  const char* pszSource = pszUrl != nullptr ? pszUrl : "";
  if (std::strlen(pszSource) >= URL_BUFFER_SIZE) return EndRun(FALSE);
  std::strcpy(szUrl, pszSource);
  char szHost[HOST_BUFFER_SIZE] = {};
  char szPath[URL_BUFFER_SIZE] = {};
  INTERNET_PORT nPort = 0;
  BOOL bSecure = FALSE;
  if (CrackUrl(szUrl, szHost, szPath, &nPort, &bSecure) != 2) return EndRun(FALSE);
  // A name under .invalid never resolves: it is not asked of any resolver.
  if (IsReservedInvalidName(szHost)) {
    FailRun(WinInetFailure(ERROR_INTERNET_NAME_NOT_RESOLVED));
    return;
  }

  HINTERNET hConnect = NULL;
  HINTERNET hRequest = NULL;
  if (!Connect(hInternet, szHost, nPort, pszUser, pszPassword, &hConnect)) return;
  if (!OpenRequest(hConnect, szPath, bSecure, nBodyLength != 0, &hRequest)) return;
  if (!Send(hRequest, pBody, nBodyLength)) return;
  if (!Answer(hRequest)) return;
  Stream(hRequest);
}

void CAsyncHttpSession::OnInternetStatus(DWORD dwStatus, LPVOID lpvInfo, DWORD dwInfoLength) {
  ++m_nProgress;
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
  if (nBytes == 0 && !m_bClosed.exchange(TRUE)) m_evtClosed.SetEvent();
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
  if (m_bOpeningRequest) {
    if (AdoptHandle(hNew, &m_hRequest)) m_evtRequestCreated.SetEvent();
  } else {
    if (AdoptHandle(hNew, &m_hConnect)) m_evtConnectCreated.SetEvent();
  }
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
  m_nAsyncError = nError;
  m_evtRequestComplete.SetEvent();
}
