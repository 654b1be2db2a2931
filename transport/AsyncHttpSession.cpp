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

namespace {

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

}  // namespace

CAsyncHttpSession::CAsyncHttpSession()
    : m_pHandler(nullptr),
      m_evtWake(FALSE, FALSE),
      m_hInternet(NULL),
      m_hConnect(NULL),
      m_hRequest(NULL),
      m_bOpeningRequest(FALSE),
      m_bCancelled(FALSE),
      m_nTimeout(0),
      m_bCreated(FALSE),
      m_bCompleted(FALSE),
      m_nAsyncError(0),
      m_bShut(FALSE),
      m_bRunActive(FALSE),
      m_nInCallback(0),
      m_nCallbackWaiters(0),
      m_evtNoCallback(FALSE, TRUE),
      m_nPhase(static_cast<int>(RunPhase::kConnect)),
      m_nRunDeadline(0),
      m_nMinSpeed(0),
      m_nSpeedSeconds(0),
      m_step(Step::kEnd),
      m_bPending(false),
      m_nQuietSince(0),
      m_nWakeDeadline(NO_DEADLINE),
      m_pBlock(nullptr),
      m_nPort(0),
      m_bSecure(FALSE),
      m_hRunInternet(NULL),
      m_hRunConnect(NULL),
      m_hRunRequest(NULL),
      m_nSendTick(0),
      m_nBodyBytes(0),
      m_nSpanTick(0),
      m_nSpanBytes(0),
      m_nAvailable(0),
      m_bTakeWhatIsThere(false),
      m_nAsked(0),
      m_pDeliver(nullptr),
      m_nDeliver(0),
      m_bHeadInBody(false),
      m_bBodyCapped(false),
      m_nBodyLeft(0) {}

CAsyncHttpSession::~CAsyncHttpSession() {
  ClearHeaders();
  // Normally Close has closed everything; a run that never ended leaves its
  // handles and its block here.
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
  // The flag first, so that the turn the wake brings finds it.
  m_bCancelled = TRUE;
  m_pHandler = nullptr;
  Wake();
}

void CAsyncHttpSession::Close() {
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

void CAsyncHttpSession::WaitForCallbacks() {
  for (;;) {
    {
      CMutexLock lock(g_asyncSessionMap.m_cs);
      if (m_nInCallback == 0) return;
      // Reset under the lock: the wake of the last one out comes after it.
      ++m_nCallbackWaiters;
      m_evtNoCallback.ResetEvent();
    }
    ::WaitForSingleObject(m_evtNoCallback, INFINITE);
    // Another notification may have begun before this thread looked again.
    CMutexLock lock(g_asyncSessionMap.m_cs);
    --m_nCallbackWaiters;
  }
}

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
