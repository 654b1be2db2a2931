// The status line and the headers of one answer, as they arrive.
#ifndef ZAZ_POSIX_WININET_RESPONSE_HEAD_H_
#define ZAZ_POSIX_WININET_RESPONSE_HEAD_H_

#include <wininet.h>

#include <string>
#include <vector>

namespace zaz_wininet {

class ResponseHead {
 public:
  // WinInet keeps this much of a header line and drops the rest of it.
  static constexpr size_t kMaxLine = 4095;

  // Takes one header line with its line end. A status line starts a new
  // head (a 100 Continue is dropped this way; any other 1xx is final, as
  // WinInet takes it). Returns true for the empty line that ends the final
  // head; lines after it are ignored.
  bool OnLine(const char* line, size_t length);
  // The head WinInet makes up for an answer without a status line:
  // "HTTP/1.0 200 OK" without headers, or with status 0 and no line at all
  // when the answer ended before its first line did.
  void MakeUp(bool firstLineEnded);

  bool complete() const { return complete_; }
  // Bytes of the final head as received.
  size_t bytes() const { return bytes_; }
  // 0 when the status line could not be read.
  DWORD status() const { return status_; }
  std::string Version() const;
  std::string StatusText() const;

  // Status line and headers, each ended by `separator`, then one more
  // `separator`.
  std::string Raw(const char* separator) const;

  // Value of the index-th header of that name (ignoring case).
  bool Find(const std::string& name, DWORD index, std::string* value) const;

  // Whether the server closes the connection after this answer.
  bool ClosesConnection() const;
  // Whether the body, if any, is ended by the close of the connection (no
  // length, not chunked).
  bool BodyEndsWithClose() const;
  // A redirect that libcurl follows when asked to.
  bool IsRedirect() const;
  // A final head with a 1xx status: what libcurl reads as the next head is
  // WinInet's body.
  bool IsInterim() const { return status_ > 100 && status_ < 200; }

 private:
  std::vector<std::string> lines_;  // lines_[0] is the status line
  DWORD status_ = 0;
  size_t bytes_ = 0;
  bool complete_ = false;
};

}  // namespace zaz_wininet

#endif  // ZAZ_POSIX_WININET_RESPONSE_HEAD_H_
