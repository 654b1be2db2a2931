#include "transport/ResponseHeadCheck.h"

#include <cstring>
#include <vector>

namespace {

const char kContentLength[] = "content-length";
const char kTransferEncoding[] = "transfer-encoding";
// 19 digits always fit in 64 bits.
const size_t kMaxLengthDigits = 19;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The lines of head up to and without the empty one, each without its line
// end. FALSE when one is too long or the empty line is missing.
bool SplitLines(const std::string& head, std::vector<std::string>* pLines,
                CResponseHeadCheck::Result* pResult) {
  size_t nAt = 0;
  for (;;) {
    const size_t nEnd = head.find('\n', nAt);
    if (nEnd == std::string::npos) {
      pResult->pszWhy = "the head has no end";
      return false;
    }
    size_t nLineEnd = nEnd;
    if (nLineEnd > nAt && head[nLineEnd - 1] == '\r') --nLineEnd;
    if (nLineEnd - nAt > CResponseHeadCheck::MAX_LINE) {
      pResult->pszWhy = "a header line is too long";
      return false;
    }
    if (nLineEnd == nAt) return true;
    pLines->push_back(head.substr(nAt, nLineEnd - nAt));
    nAt = nEnd + 1;
  }
}

// "HTTP/1.0" or "HTTP/1.1", a space, three digits, then the end or a space.
bool ParseStatusLine(const std::string& line, std::string* pVersion, long* pnStatus) {
  if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 ||
      (line[7] != '0' && line[7] != '1') || line[8] != ' ') {
    return false;
  }
  if (!IsDigit(line[9]) || !IsDigit(line[10]) || !IsDigit(line[11])) return false;
  if (line.size() > 12 && line[12] != ' ') return false;
  const long nStatus = (line[9] - '0') * 100L + (line[10] - '0') * 10L + (line[11] - '0');
  if (nStatus < 100) return false;
  *pVersion = line.substr(0, 8);
  *pnStatus = nStatus;
  return true;
}

std::string Trimmed(const std::string& text, size_t b) {
  size_t e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return text.substr(b, e - b);
}

// Whether line is a header of that (lower-case) name; *pValue gets its value.
bool IsHeader(const std::string& line, const char* pszName, std::string* pValue) {
  const size_t nName = std::strlen(pszName);
  if (line.size() <= nName || line[nName] != ':') return false;
  for (size_t i = 0; i < nName; ++i) {
    if (Lower(line[i]) != pszName[i]) return false;
  }
  *pValue = Trimmed(line, nName + 1);
  return true;
}

bool ParseLength(const std::string& value, uint64_t* pnLength) {
  if (value.empty() || value.size() > kMaxLengthDigits) return false;
  uint64_t n = 0;
  for (char c : value) {
    if (!IsDigit(c)) return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  *pnLength = n;
  return true;
}

// Every rule but the agreement with WinInet's own answers; pVersion gets
// the status line's version.
CResponseHeadCheck::Result JudgeHead(const std::string& head, std::string* pVersion) {
  CResponseHeadCheck::Result result;
  if (head.size() > CResponseHeadCheck::MAX_HEAD) {
    result.pszWhy = "the head is too long";
    return result;
  }
  std::vector<std::string> lines;
  if (!SplitLines(head, &lines, &result)) return result;
  if (lines.empty() || !ParseStatusLine(lines[0], pVersion, &result.nStatus)) {
    result.nStatus = 0;
    result.pszWhy = "no HTTP/1.x status line";
    return result;
  }
  if (result.nStatus < 200) {
    result.verdict = CResponseHeadCheck::HEAD_INTERIM;
    return result;
  }
  if (lines.size() < 2) {
    result.pszWhy = "a head without header lines";
    return result;
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string value;
    if (!IsHeader(lines[i], kContentLength, &value)) continue;
    uint64_t nLength = 0;
    if (!ParseLength(value, &nLength)) {
      result.pszWhy = "a Content-Length that is not a length";
      return result;
    }
    if (result.bHasLength && nLength != result.nLength) {
      result.pszWhy = "Content-Lengths that disagree";
      return result;
    }
    result.bHasLength = true;
    result.nLength = nLength;
  }
  result.verdict = CResponseHeadCheck::HEAD_GOOD;
  return result;
}

}  // namespace

CResponseHeadCheck::Result CResponseHeadCheck::Judge(const std::string& raw, const char* pszStatus,
                                                     const char* pszVersion,
                                                     const char* pszLength) {
  std::string version;
  Result result = JudgeHead(raw, &version);
  if (result.verdict == HEAD_BAD) return result;
  // WinInet read the head its own way: where it disagrees with the lines,
  // neither can be trusted.
  const std::string status = std::to_string(result.nStatus);
  uint64_t nLength = 0;
  const bool bLengthAgrees =
      pszLength == nullptr ? !result.bHasLength
                           : result.bHasLength && ParseLength(Trimmed(pszLength, 0), &nLength) &&
                                 nLength == result.nLength;
  if (pszStatus == nullptr || status != pszStatus || pszVersion == nullptr ||
      version != pszVersion || !bLengthAgrees) {
    Result bad;
    bad.nStatus = result.nStatus;
    bad.pszWhy = "WinInet read the head another way";
    return bad;
  }
  return result;
}

CResponseHeadCheck::Result CResponseHeadCheck::JudgeText(const std::string& head) {
  std::string version;
  Result result = JudgeHead(head, &version);
  if (result.verdict != HEAD_GOOD) return result;
  // WinInet took the interim answer for the whole and leaves its body as it
  // came: a coded one (chunked) cannot be read from there.
  std::vector<std::string> lines;
  SplitLines(head, &lines, &result);
  for (const std::string& line : lines) {
    std::string value;
    if (!IsHeader(line, kTransferEncoding, &value)) continue;
    Result bad;
    bad.nStatus = result.nStatus;
    bad.pszWhy = "a coded body after an interim head";
    return bad;
  }
  return result;
}

size_t CResponseHeadCheck::HeadEnd(const std::string& text) {
  for (size_t nAt = text.find('\n'); nAt != std::string::npos; nAt = text.find('\n', nAt + 1)) {
    if (nAt + 1 < text.size() && text[nAt + 1] == '\n') return nAt + 2;
    if (nAt + 2 < text.size() && text[nAt + 1] == '\r' && text[nAt + 2] == '\n') return nAt + 3;
  }
  return 0;
}
