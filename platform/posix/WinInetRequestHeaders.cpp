/*
 * Parses a block of header lines and merges it into the stored list in two passes. Apply first
 * checks and trims every line into `parsed`, then edits a copy of `items_` under the modifiers and
 * swaps it in at the end, so an early return in either pass leaves the list as it was. Names
 * compare without regard to case, in Apply as in Has.
 */
#include "WinInetRequestHeaders.h"

#include <string.h>
#include <strings.h>

namespace zaz_wininet {
namespace {

bool IsTokenChar(unsigned char c) {
  // The range test comes first because strchr would also match a zero byte, as the string's
  // terminator.
  return c > 0x20 && c < 0x7F && strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

std::string Trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

}  // namespace

DWORD RequestHeaders::Apply(const char* text, size_t length, DWORD modifiers) {
  if (memchr(text, '\0', length) != nullptr) return ERROR_HTTP_INVALID_HEADER;
  // Every line is checked before any is applied.
  std::vector<Header> parsed;
  size_t pos = 0;
  while (pos < length) {
    size_t end = pos;
    while (end < length && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string line(text + pos, end - pos);
    // Steps over one separator; the LF of a CR LF pair then reads as an empty line, which is
    // skipped.
    pos = end + 1;
    if (Trim(line).empty()) continue;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return ERROR_HTTP_INVALID_HEADER;
    const std::string name = Trim(line.substr(0, colon));
    if (name.empty()) return ERROR_HTTP_INVALID_HEADER;
    for (char c : name) {
      if (!IsTokenChar(static_cast<unsigned char>(c))) return ERROR_HTTP_INVALID_HEADER;
    }
    parsed.emplace_back(name, Trim(line.substr(colon + 1)));
  }
  if (parsed.empty()) return ERROR_HTTP_INVALID_HEADER;

  std::vector<Header> result = items_;
  for (const Header& h : parsed) {
    auto same = result.end();
    // The search runs over the copy, so earlier lines of this call count: with ADD_IF_NEW, a new
    // "A: 1" followed by "A: 2" fails at the second. Of several entries with the same name, the
    // first is the one replaced or erased.
    for (auto it = result.begin(); it != result.end(); ++it) {
      if (strcasecmp(it->first.c_str(), h.first.c_str()) == 0) {
        same = it;
        break;
      }
    }
    if (modifiers & HTTP_ADDREQ_FLAG_REPLACE) {
      if (same != result.end()) {
        if (h.second.empty()) {
          result.erase(same);
        } else {
          same->second = h.second;
        }
      } else if (modifiers & HTTP_ADDREQ_FLAG_ADD) {
        if (!h.second.empty()) result.push_back(h);
      } else {
        return ERROR_HTTP_HEADER_NOT_FOUND;
      }
    } else if ((modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) && same != result.end()) {
      return ERROR_HTTP_HEADER_ALREADY_EXISTS;
    } else {
      result.push_back(h);
    }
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
