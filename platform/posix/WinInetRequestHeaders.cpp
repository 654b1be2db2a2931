#include "WinInetRequestHeaders.h"

#include <string.h>
#include <strings.h>

namespace zaz_wininet {
namespace {

using Header = RequestHeaders::Header;
using Headers = std::vector<Header>;

bool IsTokenChar(unsigned char c) {
  // The range test comes first because strchr would also match a zero byte, as the string's
  // terminator.
  return c > 0x20 && c < 0x7F && strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

bool IsToken(const std::string& name) {
  for (char c : name) {
    if (!IsTokenChar(static_cast<unsigned char>(c))) return false;
  }
  return !name.empty();
}

std::string Trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

Headers::iterator FindByName(Headers& headers, const std::string& name) {
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (strcasecmp(it->first.c_str(), name.c_str()) == 0) return it;
  }
  return headers.end();
}

// One "Name: value" line, not blank; appends it to *out.
DWORD ParseLine(const std::string& line, Headers* out) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return ERROR_HTTP_INVALID_HEADER;
  std::string name = Trim(line.substr(0, colon));
  if (!IsToken(name)) return ERROR_HTTP_INVALID_HEADER;
  out->emplace_back(std::move(name), Trim(line.substr(colon + 1)));
  return 0;
}

// Splits at every CR or LF; blank lines are skipped, and at least one
// header must remain.
DWORD ParseLines(const char* text, size_t length, Headers* out) {
  if (memchr(text, '\0', length) != nullptr) return ERROR_HTTP_INVALID_HEADER;
  size_t pos = 0;
  while (pos < length) {
    size_t end = pos;
    while (end < length && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string line(text + pos, end - pos);
    pos = end + 1;
    if (Trim(line).empty()) continue;
    if (DWORD error = ParseLine(line, out)) return error;
  }
  return out->empty() ? ERROR_HTTP_INVALID_HEADER : 0;
}

// REPLACE: an empty value removes the header; an absent one is added only
// with ADD as well.
DWORD Replace(Headers* headers, const Header& h, DWORD modifiers) {
  const auto same = FindByName(*headers, h.first);
  if (same == headers->end()) {
    if ((modifiers & HTTP_ADDREQ_FLAG_ADD) == 0) return ERROR_HTTP_HEADER_NOT_FOUND;
    if (!h.second.empty()) headers->push_back(h);
  } else if (h.second.empty()) {
    headers->erase(same);
  } else {
    same->second = h.second;
  }
  return 0;
}

DWORD Merge(Headers* headers, const Header& h, DWORD modifiers) {
  if (modifiers & HTTP_ADDREQ_FLAG_REPLACE) return Replace(headers, h, modifiers);
  if ((modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) &&
      FindByName(*headers, h.first) != headers->end()) {
    return ERROR_HTTP_HEADER_ALREADY_EXISTS;
  }
  headers->push_back(h);
  return 0;
}

}  // namespace

DWORD RequestHeaders::Apply(const char* text, size_t length, DWORD modifiers) {
  // Every line is checked, and merged into a copy, before any is applied.
  Headers parsed;
  if (DWORD error = ParseLines(text, length, &parsed)) return error;
  Headers result = items_;
  for (const Header& h : parsed) {
    if (DWORD error = Merge(&result, h, modifiers)) return error;
  }
  items_.swap(result);
  return 0;
}

bool RequestHeaders::Has(const char* name) const {
  for (const Header& h : items_) {
    if (strcasecmp(h.first.c_str(), name) == 0) return true;
  }
  return false;
}

}  // namespace zaz_wininet
