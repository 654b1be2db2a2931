#include "WinInetResponseHead.h"

#include <string.h>
#include <strings.h>

#include <cctype>

namespace zaz_wininet {
namespace {

// Compares whole comma-separated elements, trimmed and ignoring case: in "keep-alive, Close" the
// second element runs from 12 up to 17, five characters, and matches "close".
bool HasToken(const std::string& list, const char* token) {
  const size_t n = strlen(token);
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    size_t b = pos;
    size_t e = end;
    while (b < e && isspace(static_cast<unsigned char>(list[b]))) ++b;
    while (e > b && isspace(static_cast<unsigned char>(list[e - 1]))) --e;
    if (e - b == n && strncasecmp(list.data() + b, token, n) == 0) return true;
    pos = end + 1;
  }
  return false;
}

}  // namespace

bool ResponseHead::OnLine(const char* line, size_t length) {
  if (complete_) return false;
  std::string text(line, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.compare(0, 5, "HTTP/") == 0) {
    lines_.clear();
    bytes_ = 0;
    status_ = 0;
    const size_t sp = text.find(' ');
    if (sp != std::string::npos && sp + 4 <= text.size() &&
        isdigit(static_cast<unsigned char>(text[sp + 1])) &&
        isdigit(static_cast<unsigned char>(text[sp + 2])) &&
        isdigit(static_cast<unsigned char>(text[sp + 3])) &&
        (sp + 4 == text.size() || text[sp + 4] == ' ')) {
      status_ = static_cast<DWORD>((text[sp + 1] - '0') * 100 + (text[sp + 2] - '0') * 10 +
                                   (text[sp + 3] - '0'));
    }
  }
  if (text.size() > kMaxLine) text.resize(kMaxLine);
  bytes_ += length;
  if (!text.empty()) {
    // Lines before the status line are not part of the head.
    if (!lines_.empty() || text.compare(0, 5, "HTTP/") == 0) lines_.push_back(text);
    return false;
  }
  if (lines_.empty() || status_ == 100) return false;
  complete_ = true;
  return true;
}

void ResponseHead::MakeUp(bool firstLineEnded) {
  lines_.clear();
  if (firstLineEnded) lines_.push_back("HTTP/1.0 200 OK");
  status_ = firstLineEnded ? 200 : 0;
  bytes_ = 0;
  complete_ = true;
}

std::string ResponseHead::Version() const {
  if (lines_.empty()) return std::string();
  return lines_[0].substr(0, lines_[0].find(' '));
}

std::string ResponseHead::StatusText() const {
  if (lines_.empty()) return std::string();
  const size_t sp = lines_[0].find(' ');
  if (sp == std::string::npos) return std::string();
  const size_t sp2 = lines_[0].find(' ', sp + 1);
  return sp2 == std::string::npos ? std::string() : lines_[0].substr(sp2 + 1);
}

std::string ResponseHead::Raw(const char* separator) const {
  std::string out;
  for (const std::string& line : lines_) {
    out += line;
    out += separator;
  }
  out += separator;
  return out;
}

bool ResponseHead::Find(const std::string& name, DWORD index, std::string* value) const {
  DWORD seen = 0;
  for (size_t i = 1; i < lines_.size(); ++i) {
    const std::string& line = lines_[i];
    const size_t colon = line.find(':');
    // The colon's position must equal the name's length, so a line without a colon (npos) or with
    // a longer name is passed over before any text is compared.
    if (colon != name.size() || strncasecmp(line.c_str(), name.c_str(), colon) != 0) continue;
    if (seen++ != index) continue;
    size_t b = colon + 1;
    size_t e = line.size();
    while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
    while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
    *value = line.substr(b, e - b);
    return true;
  }
  return false;
}

bool ResponseHead::ClosesConnection() const {
  std::string connection;
  bool close = false;
  bool keepAlive = false;
  for (DWORD i = 0; Find("Connection", i, &connection); ++i) {
    close = close || HasToken(connection, "close");
    keepAlive = keepAlive || HasToken(connection, "keep-alive");
  }
  // An explicit close wins over keep-alive; with neither present, HTTP/1.0 counts as closing and
  // other versions do not.
  return close || (Version() == "HTTP/1.0" && !keepAlive);
}

bool ResponseHead::BodyEndsWithClose() const {
  std::string value;
  if (status_ == 204 || status_ == 304 || Find("Content-Length", 0, &value)) return false;
  for (DWORD i = 0; Find("Transfer-Encoding", i, &value); ++i) {
    if (HasToken(value, "chunked")) return false;
  }
  return true;
}

bool ResponseHead::IsRedirect() const {
  std::string location;
  return status_ >= 300 && status_ < 400 && status_ != 304 && Find("Location", 0, &location) &&
         !location.empty();
}

}  // namespace zaz_wininet
