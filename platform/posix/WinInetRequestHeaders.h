// The headers that a caller adds to one request.
#ifndef ZAZ_POSIX_WININET_REQUEST_HEADERS_H_
#define ZAZ_POSIX_WININET_REQUEST_HEADERS_H_

#include <wininet.h>

#include <string>
#include <utility>
#include <vector>

namespace zaz_wininet {

class RequestHeaders {
 public:
  using Header = std::pair<std::string, std::string>;

  // Applies "Name: value" lines (separated by CR and/or LF) under the
  // HTTP_ADDREQ_FLAG_* modifiers. Returns 0, or an error code and changes
  // nothing.
  DWORD Apply(const char* text, size_t length, DWORD modifiers);

  // Whether a header of that name (ignoring case) is present.
  bool Has(const char* name) const;

  const std::vector<Header>& items() const { return items_; }

 private:
  std::vector<Header> items_;
};

}  // namespace zaz_wininet

#endif  // ZAZ_POSIX_WININET_REQUEST_HEADERS_H_
