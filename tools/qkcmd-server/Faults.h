#ifndef ZAZ_TOOLS_QKCMD_SERVER_FAULTS_H_
#define ZAZ_TOOLS_QKCMD_SERVER_FAULTS_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qkserver {

// Test-only misbehaviour of an answer. Several may be combined; a stall
// outweighs everything that would write the body, and a redirect sends none.
struct Faults {
  std::optional<size_t> closeAfter;  // close-after=N: close after N body bytes
  bool stall = false;    // stall: headers, then nothing until the client leaves or the server stops
  size_t dripBytes = 0;  // drip=N[:MS]: pieces of N bytes...
  std::chrono::milliseconds dripDelay{1};    // ...MS apart (default 1)
  int badChecksumFrame = 0;                  // bad-checksum[=K]: frame K (default 1) is wrong
  bool garbage = false;                      // garbage: noise before each frame
  std::chrono::milliseconds slowHeaders{0};  // slow-headers=MS: delay before the status line
  int httpStatus = 0;                        // status=CODE[:TEXT]: this HTTP status...
  std::string statusError;                   // ...with TEXT as "QK_Error"
  std::string redirectUrl;                   // redirect=URL[:CODE]: Location URL, no body...
  int redirectCode = 302;                    // ...with this 3xx status
  std::string setCookie;                     // set-cookie=TEXT: a Set-Cookie header
  std::optional<int> cutAfterFrame;          // cut-after-frame=K: frames 1..K, then a clean end
  bool shortLength = false;                  // short-length: a Content-Length beyond the body
  std::chrono::milliseconds pause{0};        // pause=MS: between frames, each sent at once

  bool Any() const;
  // True when the body can no longer go out in one piece.
  bool ShapesBody() const;
  std::string Describe() const;
};

// Parses a comma-separated list such as "drip=16:5,garbage,status=503:busy"
// into *out (added to what it holds). False with a reason in *error.
bool ParseFaults(std::string_view spec, Faults* out, std::string* error);

// "[MODULE/COMMAND:]LIST": the faults of LIST for one command, or for all
// when no command is named (module and command then stay empty).
struct FaultSpec {
  std::string module;
  std::string command;
  Faults faults;
};
bool ParseFaultSpec(std::string_view spec, FaultSpec* out, std::string* error);

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_FAULTS_H_
