#include "transport/RunExchange.h"

#include <cstring>
#include <vector>

CRunExchangeBook g_runExchanges;

namespace {

// The headers whose values are secrets: the cookie, and what WinInet may
// add for a server or a proxy that asks for credentials.
const char* const kSecretNames[] = {"QK-COOKIE", "Authorization", "Proxy-Authorization"};

bool IsSecretLine(const std::string& line, size_t* pnName) {
  for (const char* pszName : kSecretNames) {
    const size_t nName = std::strlen(pszName);
    if (line.size() > nName && line[nName] == ':' && _strnicmp(line.c_str(), pszName, nName) == 0) {
      *pnName = nName;
      return true;
    }
  }
  return false;
}

bool EndsHead(const std::string& text) {
  return text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0;
}

// What HttpQueryInfoA gives for dwLevel as text; FALSE when it fails.
BOOL QueryText(HINTERNET hRequest, DWORD dwLevel, size_t nMax, std::string* pText) {
  std::vector<char> buffer(nMax + 1);
  DWORD nLength = static_cast<DWORD>(buffer.size());
  if (!HttpQueryInfoA(hRequest, dwLevel, buffer.data(), &nLength, NULL)) return FALSE;
  if (nLength >= buffer.size()) nLength = static_cast<DWORD>(buffer.size() - 1);
  pText->assign(buffer.data(), nLength);
  return TRUE;
}

// The raw head that dwLevel names; for one longer than the book keeps, a
// line that says so, after the status line when bAnswer. "" when WinInet
// has none.
std::string ReadRawHead(HINTERNET hRequest, DWORD dwLevel, bool bAnswer) {
  std::string text;
  const BOOL bRead = QueryText(hRequest, dwLevel, CRunExchangeBook::kMaxHeadBytes, &text);
  // Wine may hand out the front of a head too long for the buffer.
  if (bRead && EndsHead(text)) return text;
  if (!bRead && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::string();
  std::string note;
  std::string version, code, reason;
  if (bAnswer && QueryText(hRequest, HTTP_QUERY_VERSION, 64, &version) &&
      QueryText(hRequest, HTTP_QUERY_STATUS_CODE, 64, &code)) {
    QueryText(hRequest, HTTP_QUERY_STATUS_TEXT, 256, &reason);
    note = version + " " + code + (reason.empty() ? "" : " " + reason) + "\r\n";
  }
  return note + "(a head longer than " + std::to_string(CRunExchangeBook::kMaxHeadBytes) +
         " bytes, not kept)\r\n\r\n";
}

}  // namespace

std::string MaskSecrets(const std::string& strHead) {
  std::string masked;
  masked.reserve(strHead.size());
  size_t nStart = 0;
  while (nStart < strHead.size()) {
    size_t nEnd = strHead.find('\n', nStart);
    nEnd = nEnd == std::string::npos ? strHead.size() : nEnd + 1;
    const std::string line = strHead.substr(nStart, nEnd - nStart);
    size_t nName = 0;
    if (IsSecretLine(line, &nName)) {
      const bool bCrLf = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
      const bool bLf = !bCrLf && line.back() == '\n';
      masked += line.substr(0, nName) + ": ***" + (bCrLf ? "\r\n" : bLf ? "\n" : "");
    } else {
      masked += line;
    }
    nStart = nEnd;
  }
  return masked;
}

void CRunExchangeBook::BeginRun(long nKey) {
  if (nKey == 0) return;
  CMutexLock lock(m_cs);
  m_exchanges[nKey] = RunExchange();
}

void CRunExchangeBook::NoteHead(long nKey, HINTERNET hRequest, long nMsToHead,
                                const std::string& strBodyHead) {
  if (nKey == 0) return;
  RunExchange exchange;
  exchange.nMsToHead = nMsToHead;
  if (IsKeeping()) {
    exchange.requestHead = MaskSecrets(ReadRawHead(
        hRequest, HTTP_QUERY_RAW_HEADERS_CRLF | HTTP_QUERY_FLAG_REQUEST_HEADERS, false));
    exchange.responseHead = ReadRawHead(hRequest, HTTP_QUERY_RAW_HEADERS_CRLF, true);
    if (exchange.responseHead.size() + strBodyHead.size() <= kMaxHeadBytes) {
      exchange.responseHead += strBodyHead;
    }
  }
  CMutexLock lock(m_cs);
  m_exchanges[nKey] = std::move(exchange);
}

BOOL CRunExchangeBook::Find(long nKey, RunExchange* pExchange) {
  CMutexLock lock(m_cs);
  auto it = m_exchanges.find(nKey);
  if (it == m_exchanges.end()) return FALSE;
  *pExchange = it->second;
  return TRUE;
}

void CRunExchangeBook::Forget(long nKey) {
  CMutexLock lock(m_cs);
  m_exchanges.erase(nKey);
}
