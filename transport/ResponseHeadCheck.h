// CResponseHeadCheck: the library's own verdict on an answer's head, taken
// from what WinInet hands up (the raw head, its status code and version),
// so that every WinInet, however lenient, leads to the same outcome.
//
// Rules:
//  - the first line is "HTTP/1.0" or "HTTP/1.1", one space and three
//    digits, then the end or a space and a text; WinInet's status code and
//    version agree with it;
//  - at least one header line: for an answer without a status line WinInet
//    makes up "HTTP/1.0 200 OK" with no header at all, which is refused
//    with it;
//  - 1xx is interim: the real head is still to come;
//  - every Content-Length is a plain decimal number and all of them agree;
//  - no line longer than MAX_LINE and no head longer than MAX_HEAD.
#ifndef ZAZ_TRANSPORT_RESPONSEHEADCHECK_H_
#define ZAZ_TRANSPORT_RESPONSEHEADCHECK_H_

#include <cstddef>
#include <cstdint>
#include <string>

class CResponseHeadCheck {
 public:
  enum : size_t {
    // WinInet keeps a header line to its first 4095 bytes and drops the
    // rest, leaving no trace of how long it was: a line that long may be
    // missing bytes and is not trusted, and no higher bound could be told
    // apart from it.
    MAX_LINE = 4094,
    MAX_HEAD = 1024 * 1024,
  };

  enum Verdict { HEAD_GOOD, HEAD_INTERIM, HEAD_BAD };

  struct Result {
    Verdict verdict = HEAD_BAD;
    long nStatus = 0;         // from the status line; 0 when it could not be read
    bool bHasLength = false;  // a Content-Length was given
    uint64_t nLength = 0;     // its value
    const char* pszWhy = "";  // for the log when HEAD_BAD
  };

  // raw: the head as WinInet hands it up, or as much of it as the rules
  // look at (lines ended by CRLF, then an empty line); pszStatus, pszVersion and pszLength: the
  // answers to HTTP_QUERY_STATUS_CODE, HTTP_QUERY_VERSION and
  // HTTP_QUERY_CONTENT_LENGTH, null when WinInet had none.
  static Result Judge(const std::string& raw, const char* pszStatus, const char* pszVersion,
                      const char* pszLength);

  // The same for a head read out of the body (after an interim answer that
  // WinInet handed up as final): lines ended by CRLF or LF, the empty line
  // included; the status and version come from its own status line. Its
  // body is as the server sent it, so a Transfer-Encoding is refused.
  static Result JudgeText(const std::string& head);

  // Where the head that starts text ends (after its empty line), or 0 when
  // it is not all there yet.
  static size_t HeadEnd(const std::string& text);
};

#endif  // ZAZ_TRANSPORT_RESPONSEHEADCHECK_H_
