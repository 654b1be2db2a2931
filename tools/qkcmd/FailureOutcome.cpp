/*
 * Turns the end of one answer into an exit status and a one-line reason. FromFailure first lets
 * through the ends that are no failure, then goes by the library's failure class, and last falls
 * back on the status text when no class matched. The small helpers each return a fragment that
 * begins with its own separator, or an empty string, so they can be appended without further
 * checks.
 */
#include "FailureOutcome.h"

#include <cstring>
#include <string>

namespace qkcmd {
namespace {

// The library's own status text for a failure without a server's word.
const char kTransportFailure[] = "Unkown Error!";

std::string Ms(long ms) { return std::to_string(ms) + " ms"; }

// ": TEXT" when the status carries the server's own text.
std::string ServerText(const AnswerEnd& end) {
  if (end.text.empty() || end.text == kTransportFailure) return std::string();
  return ": " + end.text;
}

// ": TEXT" with the library's short text of the failure, if it has one.
std::string Detail(const zaz_failure& f) {
  // strnlen stops at the array's size, so a text that fills it without a terminating NUL is not
  // read past its end.
  std::string text(f.text, strnlen(f.text, sizeof f.text));
  return text.empty() ? std::string() : ": " + text;
}

// The library's numbers win when they are above zero; otherwise the sink's own count is used, each
// of the two on its own. With f.part 0, f.total 0 and an answer that stopped at 3 of 5, the result
// is " after part 3 of 5". Without any part it is empty.
std::string HowFar(const zaz_failure& f, const AnswerEnd& end) {
  const long parts = f.part > 0 ? f.part : end.partsInOrder;
  const long total = f.total > 0 ? f.total : end.total;
  if (parts <= 0) return std::string();
  return " after part " + std::to_string(parts) + " of " + std::to_string(total);
}

}  // namespace

Outcome FromFailure(const AnswerEnd& end, const zaz_failure& f) {
  // This test comes before the class is looked at, so a complete answer, a 304 or a 200 gives the
  // default Outcome whatever the failure record holds.
  if (end.complete || end.code == 304 || end.code == 200) return {};
  const std::string timeout = " within the timeout of " + Ms(end.timeoutMs);
  switch (f.kind) {
    case ZAZ_FAIL_REFUSED:
      return {kExitUnreachable, "cannot reach the server: connection refused"};
    case ZAZ_FAIL_UNKNOWN_HOST:
      return {kExitUnreachable, "cannot reach the server: unknown host"};
    case ZAZ_FAIL_PROXY:
      return {kExitUnreachable, "cannot reach the proxy" + Detail(f)};
    case ZAZ_FAIL_CONNECT_TIMEOUT:
      return {kExitTimeout, "no connection" + timeout};
    case ZAZ_FAIL_SEND_TIMEOUT:
      return {kExitTimeout, "the request could not be sent" + timeout};
    case ZAZ_FAIL_SILENCE_TIMEOUT:
      return {kExitTimeout, "no answer" + HowFar(f, end) + timeout};
    case ZAZ_FAIL_HEAD_TIMEOUT:
      // The head is allowed twice the time-out: with 5000 ms the text says 10000 ms.
      return {kExitTimeout, "the answer's head did not come within two time-outs (" +
                                Ms(2 * end.timeoutMs) + ")"};
    case ZAZ_FAIL_RUN_TIMEOUT:
      return {kExitTimeout, "the run's deadline passed" + HowFar(f, end)};
    case ZAZ_FAIL_TOO_SLOW:
      return {kExitTimeout, "the answer came too slowly" + HowFar(f, end)};
    case ZAZ_FAIL_TLS_UNTRUSTED:
      return {kExitTls, "TLS: certificate not trusted"};
    case ZAZ_FAIL_TLS_NAME:
      return {kExitTls, "TLS: name does not match"};
    case ZAZ_FAIL_TLS_EXPIRED:
      return {kExitTls, "TLS: certificate expired or not valid yet"};
    case ZAZ_FAIL_TLS:
      return {kExitTls, "TLS" + Detail(f)};
    case ZAZ_FAIL_PROXY_AUTH:
      return {kExitHttpStatus, "the proxy answered HTTP status 407: it needs authentication"};
    case ZAZ_FAIL_HTTP_STATUS:
      return {kExitHttpStatus,
              "the server answered HTTP status " + std::to_string(f.code) + ServerText(end)};
    case ZAZ_FAIL_CUT:
      // A cut with no part at all needs a sentence of its own, because HowFar would leave "the
      // answer ended" without saying where.
      return {kExitBrokenAnswer, HowFar(f, end).empty() ? "the connection was cut before any part"
                                                        : "the answer ended" + HowFar(f, end)};
    case ZAZ_FAIL_DAMAGED:
      return {kExitBrokenAnswer, "the answer was damaged" + Detail(f)};
    case ZAZ_FAIL_TOO_LARGE:
      return {kExitBrokenAnswer, "the answer was too large" + Detail(f)};
    case ZAZ_FAIL_BAD_HEAD:
      return {kExitBrokenAnswer, "the answer's head is not valid HTTP" + Detail(f)};
    case ZAZ_FAIL_ENCODING:
      return {kExitBrokenAnswer, "the answer's encoding could not be decoded" + Detail(f)};
    case ZAZ_FAIL_CONNECTION:
      return {kExitBrokenAnswer, "the connection failed" + HowFar(f, end) + " (WinInet error " +
                                     std::to_string(f.code) + ")"};
    case ZAZ_FAIL_SERVER_STATUS:
      // The number comes from the status the sink received, not from f.code, which the HTTP status
      // and connection cases use.
      return {kExitCommandFailed,
              "the command failed with status " + std::to_string(end.code) + ServerText(end)};
    case ZAZ_FAIL_LOCAL:
      return {kExitFailed, "nothing could be sent" + Detail(f)};
    // Kinds without a case of their own, no failure among them, go on to the check of the status
    // text below.
    default:
      break;
  }
  // A status the library did not class as a failure is the server's own.
  if (end.text != kTransportFailure) {
    return {kExitCommandFailed,
            "the command failed with status " + std::to_string(end.code) + ServerText(end)};
  }
  // Reached only when no class matched and the text is the library's generic one, so there is
  // nothing of the server's to quote.
  return {kExitFailed, "the request failed; the library gave no reason (see -v)"};
}

}  // namespace qkcmd
