#include "transport/AsyncHttpSession.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "outside/WZLog.h"
#include "transport/AsyncSessionMap.h"
#include "transport/HeaderPairs.h"

#ifndef ERROR_INTERNET_TIMEOUT
#define ERROR_INTERNET_TIMEOUT 12002
#endif
#ifndef ERROR_INTERNET_INTERNAL_ERROR
#define ERROR_INTERNET_INTERNAL_ERROR 12004
#endif

namespace {

const DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI;
const char kContentType[] = "Content-Type: application/x-www-form-urlencoded\r\n";
const DWORD kMinConnsPerServer = 10;

}  // namespace

// The end of a run's time budget; unbounded for a time-out of 0.
class CAsyncHttpSession::CDeadline {
 public:
  explicit CDeadline(DWORD nMilliseconds)
      : m_bBounded(nMilliseconds != 0),
        m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(nMilliseconds)) {}

  // What is left, rounded up, as a wait's time-out.
  DWORD Remaining() const {
    if (!m_bBounded) return INFINITE;
    const auto now = std::chrono::steady_clock::now();
    if (now >= m_end) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_end - now).count();
    return left >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(left);
  }

 private:
  bool m_bBounded;
  std::chrono::steady_clock::time_point m_end;
};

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
      m_buffers(),
      m_readBuffer() {}

CAsyncHttpSession::~CAsyncHttpSession() {
  ClearHeaders();
  // Normally Close has closed everything; a run that never ended (its thread
  // was terminated) leaves its handles here.
  HINTERNET hRequest = NULL;
  HINTERNET hConnect = NULL;
  HINTERNET hInternet = NULL;
  {
    CSingleLock lock(&g_asyncSessionMap.m_cs, TRUE);
    m_bShut = TRUE;
    std::swap(hRequest, m_hRequest);
    std::swap(hConnect, m_hConnect);
    std::swap(hInternet, m_hInternet);
    for (HINTERNET h : {hRequest, hConnect, hInternet})
      if (h != NULL) g_asyncSessionMap.RemoveKey(h);
  }
  if (hRequest != NULL) InternetCloseHandle(hRequest);
  if (hConnect != NULL) InternetCloseHandle(hConnect);
  if (hInternet != NULL) {
    InternetSetStatusCallback(hInternet, NULL);
    InternetCloseHandle(hInternet);
  }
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
    CSingleLock lock(&g_asyncSessionMap.m_cs, TRUE);
    m_hInternet = hInternet;
    m_bShut = FALSE;
    g_asyncSessionMap.SetAt(hInternet, this);
  }
  if (InternetSetStatusCallback(hInternet, StatusCallback) == INTERNET_INVALID_STATUS_CALLBACK) {
    ReleaseHandle(&m_hInternet, FALSE);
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
    CSingleLock lock(&g_asyncSessionMap.m_cs, TRUE);
    m_bShut = TRUE;
    bRunActive = m_bRunActive;
  }
  // A run in progress owns its handles and closes all three at its end, so
  // no handle is ever closed twice or used after it was closed.
  if (bRunActive) return;
  ReleaseHandle(&m_hRequest, FALSE);
  ReleaseHandle(&m_hConnect, FALSE);
  ReleaseHandle(&m_hInternet, TRUE);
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
  CSingleLock lock(&g_asyncSessionMap.m_cs, TRUE);
  void* pOwner = nullptr;
  // A handle already entered (by the callback, or a late duplicate
  // notification) keeps its place, and so does the one in the field.
  if (!m_bRunActive || hNew == NULL || *phField != NULL || g_asyncSessionMap.Lookup(hNew, pOwner))
    return FALSE;
  *phField = hNew;
  g_asyncSessionMap.SetAt(hNew, this);
  return TRUE;
}

void CAsyncHttpSession::ReleaseHandle(HINTERNET* phField, BOOL bRemoveCallback) {
  HINTERNET h = NULL;
  {
    CSingleLock lock(&g_asyncSessionMap.m_cs, TRUE);
    std::swap(h, *phField);
    if (h != NULL) g_asyncSessionMap.RemoveKey(h);
  }
  if (h == NULL) return;
  if (bRemoveCallback) InternetSetStatusCallback(h, NULL);
  InternetCloseHandle(h);
}

void CAsyncHttpSession::WaitForCallbacks() { ::WaitForSingleObject(m_evtNoCallback, INFINITE); }

HINTERNET CAsyncHttpSession::GetInternetHandle() {
  CSingleLock lock(&g_asyncSessionMap.m_cs, TRUE);
  return m_hInternet;
}

HINTERNET CAsyncHttpSession::GetConnectHandle() {
  CSingleLock lock(&g_asyncSessionMap.m_cs, TRUE);
  return m_hConnect;
}

HINTERNET CAsyncHttpSession::GetRequestHandle() {
  CSingleLock lock(&g_asyncSessionMap.m_cs, TRUE);
  return m_hRequest;
}

void CAsyncHttpSession::SetRequestHeader(const char* pszName, const char* pszValue) {
  SetHeaderPair(m_arrRequestHeaders, pszName, pszValue);
}

void CAsyncHttpSession::RemoveRequestHeader(const char* pszName) {
  CWriteLockGuard guard(m_lock);
  RemoveHeaderPair(m_arrRequestHeaders, pszName);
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

int CAsyncHttpSession::CrackUrl(char* pszUrl, char* pszHost, char* pszPath, INTERNET_PORT* pnPort) {
  char szCanonical[URL_BUFFER_SIZE];
  DWORD nLength = URL_BUFFER_SIZE;
  if (!InternetCanonicalizeUrlA(pszUrl, szCanonical, &nLength, ICU_BROWSER_MODE)) return 0;
  if (nLength >= URL_BUFFER_SIZE) return 0;
  std::memcpy(pszUrl, szCanonical, nLength + 1);

  char szHost[HOST_BUFFER_SIZE];
  char szPath[URL_BUFFER_SIZE];
  URL_COMPONENTSA components;
  std::memset(&components, 0, sizeof(components));
  components.dwStructSize = sizeof(components);
  components.lpszHostName = szHost;
  components.dwHostNameLength = HOST_BUFFER_SIZE;
  components.lpszUrlPath = szPath;
  components.dwUrlPathLength = URL_BUFFER_SIZE;
  // No decoding flag: the path keeps its escapes, so an escaped '/' or '?'
  // in a segment stays part of that segment on the wire.
  if (!InternetCrackUrlA(pszUrl, nLength, 0, &components)) return 0;

  int nResult = 0;
  switch (components.nScheme) {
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
    std::memcpy(pszHost, szHost, components.dwHostNameLength);
    pszHost[components.dwHostNameLength] = '\0';
  }
  if (pszPath != nullptr) {
    std::memcpy(pszPath, szPath, components.dwUrlPathLength);
    pszPath[components.dwUrlPathLength] = '\0';
  }
  if (pnPort != nullptr) *pnPort = components.nPort;
  return nResult;
}

CAsyncHttpSession::WaitResult CAsyncHttpSession::WaitFor(CEvent& evt, const CDeadline& deadline) {
  const DWORD nWait = ::WaitForSingleObject(evt, deadline.Remaining());
  if (IsCancelled()) return WAIT_CANCELLED;
  return nWait == WAIT_OBJECT_0 ? WAIT_DONE : WAIT_EXPIRED;
}

CAsyncHttpSession::WaitResult CAsyncHttpSession::WaitForRead(const CDeadline& deadline) {
  const HANDLE handles[2] = {m_evtRequestComplete, m_evtClosed};
  const DWORD nWait = ::WaitForMultipleObjects(2, handles, FALSE, deadline.Remaining());
  if (IsCancelled()) return WAIT_CANCELLED;
  if (nWait == WAIT_OBJECT_0) return WAIT_DONE;
  // The answer was seen to end, but the pending read still carries its last
  // bytes (or its end): wait for it rather than drop them.
  if (nWait == WAIT_OBJECT_0 + 1) return WaitFor(m_evtRequestComplete, deadline);
  return WAIT_EXPIRED;
}

void CAsyncHttpSession::Fail(DWORD nError) {
  g_Log(CWZLog::LVL_ERROR).Write("Connect Error : [%d]", static_cast<int>(nError));
  IAsyncHttpHandler* pHandler = m_pHandler;
  if (pHandler != nullptr) pHandler->OnStatusCode(500);
}

void CAsyncHttpSession::EndRun(BOOL bNotify) {
  IAsyncHttpHandler* pHandler = m_pHandler;
  if (bNotify && pHandler != nullptr) pHandler->OnRequestEnd();
  ReleaseHandle(&m_hRequest, FALSE);
  ReleaseHandle(&m_hConnect, FALSE);
  BOOL bShut = FALSE;
  {
    CSingleLock lock(&g_asyncSessionMap.m_cs, TRUE);
    m_bRunActive = FALSE;
    bShut = m_bShut;
  }
  if (bShut) ReleaseHandle(&m_hInternet, TRUE);
}

void CAsyncHttpSession::RecordHeaders(HINTERNET hRequest) {
  std::vector<char> buffer(1024);
  DWORD nLength = static_cast<DWORD>(buffer.size() - 1);
  if (!HttpQueryInfoA(hRequest, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &nLength, NULL)) {
    // Headers beyond the first kilobyte still count (a long "QK_Error").
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || nLength < buffer.size()) return;
    buffer.assign(nLength + 2, '\0');
    nLength = static_cast<DWORD>(buffer.size() - 1);
    if (!HttpQueryInfoA(hRequest, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &nLength, NULL))
      return;
  }
  if (nLength >= buffer.size()) nLength = static_cast<DWORD>(buffer.size() - 1);
  buffer[nLength] = '\0';
  char* pLine = buffer.data();
  for (;;) {
    char* pCr = std::strchr(pLine, '\r');
    if (pCr == nullptr || pCr == pLine) break;
    *pCr = '\0';
    ParseResponseHeaderLine(pLine);
    if (pCr[1] == '\0') break;
    pLine = pCr + 2;
  }
}

BOOL CAsyncHttpSession::ReadStatus(HINTERNET hRequest, LONG* pnStatus) {
  char szStatus[64] = {};
  DWORD nLength = sizeof(szStatus);
  if (!HttpQueryInfoA(hRequest, HTTP_QUERY_STATUS_CODE, szStatus, &nLength, NULL)) return FALSE;
  szStatus[sizeof(szStatus) - 1] = '\0';
  *pnStatus = std::strtol(szStatus, nullptr, 10);
  return TRUE;
}

void CAsyncHttpSession::SendRequest(const char* pszUrl, const char* pszUser,
                                    const char* pszPassword, const BYTE* pBody, DWORD nBodyLength) {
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

  HINTERNET hInternet = NULL;
  {
    CSingleLock lock(&g_asyncSessionMap.m_cs, TRUE);
    if (m_bShut || m_hInternet == NULL) return;
    m_bRunActive = TRUE;
    hInternet = m_hInternet;
  }
  if (IsCancelled()) return EndRun(FALSE);
  const CDeadline deadline(m_nTimeout);

  if (IAsyncHttpHandler* pHandler = m_pHandler) pHandler->OnRequestBegin();

  char szUrl[URL_BUFFER_SIZE];
  std::strncpy(szUrl, pszUrl != nullptr ? pszUrl : "", URL_BUFFER_SIZE - 1);
  szUrl[URL_BUFFER_SIZE - 1] = '\0';
  char szHost[HOST_BUFFER_SIZE] = {};
  char szPath[URL_BUFFER_SIZE] = {};
  INTERNET_PORT nPort = 0;
  if (CrackUrl(szUrl, szHost, szPath, &nPort) != 2) return EndRun(FALSE);

  // Returns FALSE when the run is over (and has been ended).
  auto proceed = [this](WaitResult result) {
    if (result == WAIT_DONE) return TRUE;
    if (result == WAIT_CANCELLED) {
      EndRun(FALSE);
    } else {
      Fail(ERROR_INTERNET_TIMEOUT);
      EndRun(TRUE);
    }
    return FALSE;
  };
  auto fail = [this](DWORD nError) {
    Fail(nError);
    EndRun(TRUE);
  };

  // Connecting.
  m_bOpeningRequest = FALSE;
  HINTERNET hConnect =
      InternetConnectA(hInternet, szHost, nPort, pszUser, pszPassword, INTERNET_SERVICE_HTTP, 0,
                       reinterpret_cast<DWORD_PTR>(this));
  if (hConnect != NULL) {
    AdoptHandle(hConnect, &m_hConnect);
  } else {
    const DWORD nError = GetLastError();
    if (nError != ERROR_IO_PENDING) return fail(nError);
    if (!proceed(WaitFor(m_evtConnectCreated, deadline))) return;
    hConnect = GetConnectHandle();
    if (hConnect == NULL) return fail(ERROR_INTERNET_INTERNAL_ERROR);
  }

  // Opening.
  m_bOpeningRequest = TRUE;
  DWORD nFlags = kRequestFlags;
  if (nPort == INTERNET_DEFAULT_HTTPS_PORT) nFlags |= INTERNET_FLAG_SECURE;
  const char* pszVerb = nBodyLength != 0 ? "POST" : "GET";
  HINTERNET hRequest = HttpOpenRequestA(hConnect, pszVerb, szPath, "HTTP/1.1", NULL, NULL, nFlags,
                                        reinterpret_cast<DWORD_PTR>(this));
  if (hRequest != NULL) {
    AdoptHandle(hRequest, &m_hRequest);
  } else {
    const DWORD nError = GetLastError();
    if (nError != ERROR_IO_PENDING) return fail(nError);
    if (!proceed(WaitFor(m_evtRequestCreated, deadline))) return;
    hRequest = GetRequestHandle();
    if (hRequest == NULL) return fail(ERROR_INTERNET_INTERNAL_ERROR);
  }

  // Sending.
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
  m_evtRequestComplete.ResetEvent();
  m_nAsyncError = 0;
  if (IsCancelled()) return EndRun(FALSE);
  if (!HttpSendRequestA(hRequest, NULL, 0, const_cast<BYTE*>(pBody), nBodyLength)) {
    const DWORD nError = GetLastError();
    if (nError != ERROR_IO_PENDING) return fail(nError);
    if (!proceed(WaitFor(m_evtRequestComplete, deadline))) return;
    if (const DWORD nAsyncError = m_nAsyncError) return fail(nAsyncError);
  }

  // Answered.
  RecordHeaders(hRequest);
  LONG nStatus = 0;
  if (ReadStatus(hRequest, &nStatus)) {
    if (IAsyncHttpHandler* pHandler = m_pHandler) pHandler->OnStatusCode(nStatus);
    if (nStatus != 200 && nStatus != 304) return EndRun(TRUE);
  }

  // Streaming.
  for (;;) {
    std::memset(&m_buffers, 0, sizeof(m_buffers));
    m_buffers.dwStructSize = sizeof(m_buffers);
    m_buffers.lpvBuffer = m_readBuffer;
    m_buffers.dwBufferLength = READ_PIECE;
    m_evtRequestComplete.ResetEvent();
    m_nAsyncError = 0;
    if (IsCancelled()) return EndRun(FALSE);
    if (!InternetReadFileExA(hRequest, &m_buffers, 0, reinterpret_cast<DWORD_PTR>(this))) {
      const DWORD nError = GetLastError();
      if (nError != ERROR_IO_PENDING) return fail(nError);
      if (!proceed(WaitForRead(deadline))) return;
      if (const DWORD nAsyncError = m_nAsyncError) return fail(nAsyncError);
    }
    if (IsCancelled()) return EndRun(FALSE);
    const DWORD nRead = m_buffers.dwBufferLength;
    if (nRead == 0) {
      m_bClosed = TRUE;
      return EndRun(TRUE);
    }
    if (nRead > READ_PIECE) return fail(ERROR_INTERNET_INTERNAL_ERROR);
    if (IAsyncHttpHandler* pHandler = m_pHandler) pHandler->OnData(m_readBuffer, nRead);
    if (deadline.Remaining() == 0) return fail(ERROR_INTERNET_TIMEOUT);
  }
}

void CAsyncHttpSession::OnInternetStatus(DWORD dwStatus, LPVOID lpvInfo, DWORD dwInfoLength) {
  switch (dwStatus) {
    case INTERNET_STATUS_RESPONSE_RECEIVED: {
      if (lpvInfo == nullptr || dwInfoLength < sizeof(DWORD)) break;
      DWORD nBytes = 0;
      std::memcpy(&nBytes, lpvInfo, sizeof(nBytes));
      if (nBytes == 0 && !m_bClosed.exchange(TRUE)) m_evtClosed.SetEvent();
      break;
    }
    case INTERNET_STATUS_CONNECTION_CLOSED: {
      // WinInet reports the close while the read that carries the last
      // bytes is still under way, possibly on the run's own thread: a run
      // ends itself once they are read, so it is not ended here.
      BOOL bRunActive = FALSE;
      {
        CSingleLock lock(&g_asyncSessionMap.m_cs, TRUE);
        bRunActive = m_bRunActive;
      }
      if (bRunActive) break;
      if (IAsyncHttpHandler* pHandler = m_pHandler) pHandler->OnRequestEnd();
      break;
    }
    case INTERNET_STATUS_HANDLE_CREATED: {
      if (lpvInfo == nullptr || dwInfoLength < sizeof(DWORD_PTR)) break;
      INTERNET_ASYNC_RESULT result;
      std::memset(&result, 0, sizeof(result));
      std::memcpy(
          &result, lpvInfo,
          dwInfoLength < sizeof(result) ? static_cast<size_t>(dwInfoLength) : sizeof(result));
      HINTERNET hNew = reinterpret_cast<HINTERNET>(result.dwResult);
      if (m_bOpeningRequest) {
        if (AdoptHandle(hNew, &m_hRequest)) m_evtRequestCreated.SetEvent();
      } else {
        if (AdoptHandle(hNew, &m_hConnect)) m_evtConnectCreated.SetEvent();
      }
      break;
    }
    case INTERNET_STATUS_REQUEST_COMPLETE: {
      DWORD nError = 0;
      if (lpvInfo != nullptr && dwInfoLength >= sizeof(INTERNET_ASYNC_RESULT))
        nError = static_cast<const INTERNET_ASYNC_RESULT*>(lpvInfo)->dwError;
      m_nAsyncError = nError;
      m_evtRequestComplete.SetEvent();
      break;
    }
    default:
      break;
  }
}
