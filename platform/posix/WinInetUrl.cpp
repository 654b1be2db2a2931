// InternetCanonicalizeUrlA, InternetCrackUrlA and the URL helpers.
#include "WinInetUrl.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace zaz_wininet {
namespace {

// Digits for AppendEscaped, indexed by a value from 0 to 15.
const char kHex[] = "0123456789ABCDEF";

// Takes hex letters of either case. The -1 for other characters is what lets Decode leave a
// malformed escape alone.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// c is unsigned so that c >> 4 stays within kHex: byte 0xE9 gives "%E9", while a negative char
// would index before the table.
void AppendEscaped(std::string* out, unsigned char c) {
  out->push_back('%');
  out->push_back(kHex[c >> 4]);
  out->push_back(kHex[c & 15]);
}

// Works in a single pass, so the result of an escape is not looked at again: "%2541" becomes
// "%41", not "A". A '%' without two hex digits after it is copied as it stands.
std::string Decode(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // The length test comes first to keep both digit reads inside the string; a closing "%4" fails
    // it and stays literal.
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool IsUnsafe(unsigned char c) {
  // This test also takes NUL, which strchr below would otherwise match against its own terminator.
  if (c <= 0x20 || c >= 0x7F) return true;
  return strchr("<>\"{}|^`[]\\", c) != nullptr;
}

// ICU_NO_ENCODE overrides the other flags, and ICU_ENCODE_SPACES_ONLY overrides
// ICU_ENCODE_PERCENT. Unless percent encoding is asked for, '%' passes through, so an existing
// "%20" does not become "%2520".
std::string Encode(const std::string& s, DWORD flags) {
  if (flags & ICU_NO_ENCODE) return s;
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool escape = (flags & ICU_ENCODE_SPACES_ONLY)
                            ? c == ' '
                            : IsUnsafe(c) || (c == '%' && (flags & ICU_ENCODE_PERCENT));
    if (escape) {
      AppendEscaped(&out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Removes . and .. segments from an absolute path.
std::string RemoveDotSegments(const std::string& path) {
  // The kept segments form a stack that ".." pops: "/a/b/../c" pushes a and b, drops b, pushes c
  // and gives "/a/c".
  std::vector<std::string> segments;
  size_t pos = 1;  // path starts with '/'
  bool trailingSlash = false;
  // With <=, a path that ends in '/' still yields a last, empty segment, which puts the slash
  // back: "/a/" splits into "a" and "" and is joined as "/a/" again.
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string seg = path.substr(pos, end - pos);
    const bool last = end == path.size();
    if (seg == ".") {
      trailingSlash = last;
    } else if (seg == "..") {
      // At the root there is nothing to pop, so "/../x" gives "/x".
      if (!segments.empty()) segments.pop_back();
      // A closing ".." names a directory, so the slash has to survive: "/a/b/.." gives "/a/". The
      // same holds for a closing ".".
      trailingSlash = last;
    } else {
      segments.push_back(seg);
      trailingSlash = false;
    }
    pos = end + 1;
  }
  std::string out;
  for (const std::string& seg : segments) {
    out += '/';
    out += seg;
  }
  if (out.empty() || trailingSlash) out += '/';
  return out;
}

// Length of a valid "scheme:" prefix without the colon, or 0.
size_t SchemeLength(const char* s, size_t n) {
  if (n == 0 || !isalpha(static_cast<unsigned char>(s[0]))) return 0;
  for (size_t i = 1; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ':') return i;
    if (!isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

struct SchemeInfo {
  const char* name;
  INTERNET_SCHEME scheme;
  INTERNET_PORT port;
};

// Crack compares these names ignoring case. Port 0 means that the scheme has no default port. A
// scheme missing here still cracks, as INTERNET_SCHEME_UNKNOWN with port 0.
const SchemeInfo kSchemes[] = {
    {"ftp", INTERNET_SCHEME_FTP, INTERNET_DEFAULT_FTP_PORT},
    {"gopher", INTERNET_SCHEME_GOPHER, INTERNET_DEFAULT_GOPHER_PORT},
    {"http", INTERNET_SCHEME_HTTP, INTERNET_DEFAULT_HTTP_PORT},
    {"https", INTERNET_SCHEME_HTTPS, INTERNET_DEFAULT_HTTPS_PORT},
    {"file", INTERNET_SCHEME_FILE, 0},
    {"news", INTERNET_SCHEME_NEWS, 0},
    {"mailto", INTERNET_SCHEME_MAILTO, 0},
    {"socks", INTERNET_SCHEME_SOCKS, 0},
    {"javascript", INTERNET_SCHEME_JAVASCRIPT, 0},
    {"vbscript", INTERNET_SCHEME_VBSCRIPT, 0},
    {"res", INTERNET_SCHEME_RES, 0},
};

// Offset and length of one component inside the cracked URL.
struct Span {
  size_t off = 0;
  size_t len = 0;
};

// The spans index the caller's URL text, so cracking copies nothing. user and password stay empty
// when the authority has no '@'.
struct Cracked {
  INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
  INTERNET_PORT port = 0;
  Span schemeName, user, password, host, path, extra;
};

// The port digits in url[start, end); 0 or an error code.
DWORD CrackPort(const char* url, size_t start, size_t end, INTERNET_PORT* port) {
  unsigned long value = 0;
  for (size_t i = start; i < end; ++i) {
    if (!isdigit(static_cast<unsigned char>(url[i]))) return ERROR_INTERNET_INVALID_URL;
    value = value * 10 + static_cast<unsigned long>(url[i] - '0');
    // Tested after each digit, so value cannot overflow however long the run of digits is.
    if (value > 65535) return ERROR_INTERNET_INVALID_URL;
  }
  *port = static_cast<INTERNET_PORT>(value);
  return 0;
}

// The authority after "//" at pos: user, password, host and port; *end
// comes to the first byte after it. 0 or an error code.
DWORD CrackAuthority(const char* url, size_t n, size_t pos, Cracked* out, size_t* pEnd) {
  size_t end = pos;
  while (end < n && url[end] != '/' && url[end] != '?' && url[end] != '#') ++end;
  *pEnd = end;
  size_t hostStart = pos;
  // Searches backwards so that the last '@' ends the user information; an earlier one belongs to
  // the user name or password.
  for (size_t i = end; i > pos; --i) {
    if (url[i - 1] == '@') {
      hostStart = i;
      size_t colon = pos;
      while (colon < i - 1 && url[colon] != ':') ++colon;
      out->user = {pos, colon - pos};
      out->password = {colon < i - 1 ? colon + 1 : i - 1, colon < i - 1 ? i - 2 - colon : 0};
      break;
    }
  }
  size_t hostEnd = end;
  size_t portStart = end;
  // A bracketed IPv6 address has colons of its own, so the port is looked for only after the ']'.
  // The brackets stay part of the host.
  if (hostStart < end && url[hostStart] == '[') {
    const char* close = static_cast<const char*>(memchr(url + hostStart, ']', end - hostStart));
    if (close == nullptr) return ERROR_INTERNET_INVALID_URL;
    hostEnd = static_cast<size_t>(close - url) + 1;
    if (hostEnd < end) {
      if (url[hostEnd] != ':') return ERROR_INTERNET_INVALID_URL;
      portStart = hostEnd + 1;
    }
  } else {
    const char* colon = static_cast<const char*>(memchr(url + hostStart, ':', end - hostStart));
    if (colon != nullptr) {
      hostEnd = static_cast<size_t>(colon - url);
      portStart = hostEnd + 1;
    }
  }
  out->host = {hostStart, hostEnd - hostStart};
  // An absent or empty port, as in "h" or "h:", leaves the default that Crack stored before the
  // call.
  return portStart < end ? CrackPort(url, portStart, end, &out->port) : 0;
}

// Splits url[0, n) into its parts; 0 or an error code.
DWORD Crack(const char* url, size_t n, bool wantExtra, Cracked* out) {
  const size_t schemeLen = SchemeLength(url, n);
  if (schemeLen == 0) return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  out->schemeName = {0, schemeLen};
  INTERNET_PORT defaultPort = 0;
  for (const SchemeInfo& info : kSchemes) {
    if (strlen(info.name) == schemeLen && strncasecmp(url, info.name, schemeLen) == 0) {
      out->scheme = info.scheme;
      defaultPort = info.port;
    }
  }
  // The colon sits at schemeLen, below n, so pos is at most n and n - pos cannot wrap around.
  size_t pos = schemeLen + 1;
  out->port = defaultPort;
  // Stays in force when no "//" follows; the rest is then all path, as "a@b" is in "mailto:a@b".
  out->host = {pos, 0};
  if (n - pos >= 2 && url[pos] == '/' && url[pos + 1] == '/') {
    const DWORD error = CrackAuthority(url, n, pos + 2, out, &pos);
    if (error != 0) return error;
  }
  if ((out->scheme == INTERNET_SCHEME_HTTP || out->scheme == INTERNET_SCHEME_HTTPS) &&
      out->host.len == 0) {
    return ERROR_INTERNET_INVALID_URL;
  }
  size_t pathEnd = n;
  // When the caller does not ask for the extra part, the query and fragment stay in the path
  // instead of being lost.
  if (wantExtra) {
    pathEnd = pos;
    while (pathEnd < n && url[pathEnd] != '?' && url[pathEnd] != '#') ++pathEnd;
  }
  out->path = {pos, pathEnd - pos};
  out->extra = {pathEnd, n - pathEnd};
  return 0;
}

// Hands one component out as InternetCrackUrlA documents; false when the
// caller's buffer is too small (its length then holds the size needed).
bool PutComponent(const char* url, Span span, bool decode, LPSTR* ptr, DWORD* len) {
  // The caller's pointer and length choose the mode. Null and 0 skip the component; null and a
  // nonzero length return a pointer into url, neither decoded nor terminated; a buffer receives a
  // terminated copy.
  if (*ptr == nullptr && *len == 0) return true;
  if (*ptr == nullptr) {
    *ptr = const_cast<LPSTR>(url + span.off);
    *len = static_cast<DWORD>(span.len);
    return true;
  }
  std::string text(url + span.off, span.len);
  if (decode) text = Decode(text);
  // On input the length counts room for the terminating zero, and so does the size reported on
  // failure; after a successful copy it does not.
  if (text.size() + 1 > *len) {
    *len = static_cast<DWORD>(text.size() + 1);
    return false;
  }
  memcpy(*ptr, text.c_str(), text.size() + 1);
  *len = static_cast<DWORD>(text.size());
  return true;
}

}  // namespace

std::string CanonicalizeUrl(const std::string& input, DWORD flags) {
  std::string s;
  s.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\r' && c != '\n') s.push_back(c);
  }
  size_t begin = 0;
  while (begin < s.size() && IsSpace(static_cast<unsigned char>(s[begin]))) ++begin;
  s.erase(0, begin);
  // Browser mode passes the text from '?' or '#' on through unchanged, so blanks at its end belong
  // to it and are not trimmed.
  const bool keepTail = (flags & ICU_BROWSER_MODE) && s.find_first_of("?#") != std::string::npos;
  if (!keepTail) {
    while (!s.empty() && IsSpace(static_cast<unsigned char>(s.back()))) s.pop_back();
  }
  // Decoding comes before the split, so decoded characters take part in it: "%2E%2E" is then
  // removed as a ".." segment. Encode escapes again whatever is still unsafe.
  if (flags & ICU_DECODE) s = Decode(s);

  const size_t schemeLen = SchemeLength(s.data(), s.size());
  // Text without a scheme is only escaped; its dot segments and backslashes are not resolved.
  if (schemeLen == 0) return Encode(s, flags);
  std::string out = s.substr(0, schemeLen + 1);
  size_t pos = schemeLen + 1;
  const bool hierarchical = s.compare(pos, 2, "//") == 0;
  if (hierarchical) {
    size_t end = pos + 2;
    while (end < s.size() && strchr("/\\?#", s[end]) == nullptr) ++end;
    out.append(s, pos, end - pos);
    pos = end;
  }
  size_t pathEnd = s.find_first_of("?#", pos);
  if (pathEnd == std::string::npos) pathEnd = s.size();
  std::string path = s.substr(pos, pathEnd - pos);
  if (hierarchical) {
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || path[0] != '/') path.insert(0, 1, '/');
    if (!(flags & ICU_NO_META)) path = RemoveDotSegments(path);
  }
  out += Encode(path, flags);
  const std::string rest = s.substr(pathEnd);
  out += (flags & ICU_BROWSER_MODE) ? rest : Encode(rest, flags);
  return out;
}

std::string RequestTarget(const char* object) {
  std::string out;
  // Null and "" both give "/", and "?q" gives "/?q".
  if (object == nullptr || object[0] != '/') out.push_back('/');
  if (object == nullptr) return out;
  for (const char* p = object; *p != '\0' && *p != '#'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // '%' is not escaped here, so escapes already in the object are sent unchanged: "a%20b c"
    // gives "/a%20b%20c".
    if (c <= 0x20 || c >= 0x7F) {
      AppendEscaped(&out, c);
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

bool IsUsableHost(const std::string& host) {
  if (host.empty()) return false;
  for (char ch : host) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Characters such as '/', '?', '#' and '@' would end the host early or turn the text before
    // them into user information when the URL is split.
    if (c <= 0x20 || c == 0x7F || strchr("/\\?#@%<>\"{}|^`", c) != nullptr) return false;
  }
  return true;
}

}  // namespace zaz_wininet

using zaz_wininet::CanonicalizeUrl;

BOOL WINAPI InternetCanonicalizeUrlA(LPCSTR lpszUrl, LPSTR lpszBuffer, LPDWORD lpdwBufferLength,
                                     DWORD dwFlags) {
  if (lpszUrl == nullptr || lpdwBufferLength == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string canonical = CanonicalizeUrl(lpszUrl, dwFlags);
  if (lpszBuffer == nullptr || canonical.size() + 1 > *lpdwBufferLength) {
    *lpdwBufferLength = static_cast<DWORD>(canonical.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // lpszBuffer may be lpszUrl itself; the result is complete before it is
  // written.
  memcpy(lpszBuffer, canonical.c_str(), canonical.size() + 1);
  *lpdwBufferLength = static_cast<DWORD>(canonical.size());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL WINAPI InternetCrackUrlA(LPCSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags,
                              LPURL_COMPONENTSA uc) {
  if (lpszUrl == nullptr || uc == nullptr ||
      (uc->dwStructSize != sizeof(URL_COMPONENTSA) &&
       uc->dwStructSize != ZAZ_URL_COMPONENTSA_SIZE32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A length of 0 means that the URL is zero-terminated.
  const size_t n = dwUrlLength != 0 ? dwUrlLength : strlen(lpszUrl);
  // Has to be known before cracking, because it decides where the path ends.
  const bool wantExtra = uc->lpszExtraInfo != nullptr || uc->dwExtraInfoLength != 0;
  zaz_wininet::Cracked parts;
  const DWORD error = zaz_wininet::Crack(lpszUrl, n, wantExtra, &parts);
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  const bool decode = (dwFlags & ICU_DECODE) != 0;
  using zaz_wininet::PutComponent;
  bool fits = PutComponent(lpszUrl, parts.schemeName, false, &uc->lpszScheme, &uc->dwSchemeLength);
  // &= rather than && so that the remaining components are still handled after one did not fit,
  // and the caller learns every size needed from one call.
  fits &= PutComponent(lpszUrl, parts.host, decode, &uc->lpszHostName, &uc->dwHostNameLength);
  fits &= PutComponent(lpszUrl, parts.user, decode, &uc->lpszUserName, &uc->dwUserNameLength);
  fits &= PutComponent(lpszUrl, parts.password, decode, &uc->lpszPassword, &uc->dwPasswordLength);
  fits &= PutComponent(lpszUrl, parts.path, decode, &uc->lpszUrlPath, &uc->dwUrlPathLength);
  fits &= PutComponent(lpszUrl, parts.extra, decode, &uc->lpszExtraInfo, &uc->dwExtraInfoLength);
  uc->nScheme = parts.scheme;
  uc->nPort = parts.port;
  if (!fits) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
