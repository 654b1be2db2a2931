/*
 * Turns the end of an answer and the facts gathered from the log into an exit status and a
 * one-line reason. Classify tests from the most specific evidence to the least, and the first
 * match wins, so the order of its tests decides the result.
 */
#include "Outcome.h"

namespace qkcmd {
namespace {

// The library's own status texts for a failure without a server's word.
const char kTransportFailure[] = "Unkown Error!";
const char kDamagedAnswer[] = "Parse Data Error!";

// WinInet error numbers, as the library logs them.
enum : long {
  kErrTimeout = 12002,
  kErrNameNotResolved = 12007,
  kErrCannotConnect = 12029,
  kErrConnectionAborted = 12030,
  kErrConnectionReset = 12031,
  kErrInvalidServerResponse = 12152,
};

// Brings its own leading space, so callers can append it directly: 3 parts of 5 give " after part
// 3 of 5", and no parts give an empty string.
std::string HowFar(const AnswerEnd& end) {
  if (end.partsInOrder <= 0) return std::string();
  return " after part " + std::to_string(end.partsInOrder) + " of " + std::to_string(end.total);
}

}  // namespace

Outcome Classify(const AnswerEnd& end, const RunFacts& facts) {
  if (end.complete || end.code == 304 || end.code == 200) return {};
  // An HTTP status outranks the tests below, even when parts had arrived. The library's generic
  // text is left out of the reason, as it would add nothing.
  if (facts.httpStatus != 0) {
    std::string reason = "the server answered HTTP status " + std::to_string(facts.httpStatus);
    if (end.text != kTransportFailure && !end.text.empty()) reason += ": " + end.text;
    return {kExitHttpStatus, reason};
  }
  // Text that is neither of the library's two constants is taken as the server's own word on the
  // command.
  const bool ourText = end.text == kTransportFailure || end.text == kDamagedAnswer;
  if (!ourText) {
    return {kExitCommandFailed,
            "the command failed with status " + std::to_string(end.code) + ": " + end.text};
  }
  // These errors are settled before the parts are looked at, so a time-out after part 2 of 5 stays
  // a time-out and is not reported as a broken answer.
  switch (facts.connectError) {
    case kErrTimeout:
      return {kExitTimeout, "no answer" + HowFar(end) + " within the timeout of " +
                                std::to_string(end.timeoutMs) + " ms"};
    case kErrNameNotResolved:
      return {kExitUnreachable, "cannot reach the server: unknown host"};
    case kErrCannotConnect:
      return {kExitUnreachable, "cannot reach the server: connection refused"};
    default:
      break;
  }
  if (end.partsInOrder > 0 || facts.damagedFrame || end.text == kDamagedAnswer ||
      facts.connectError == kErrConnectionAborted || facts.connectError == kErrConnectionReset ||
      facts.connectError == kErrInvalidServerResponse) {
    // Several of these conditions can hold at once; the reason names the first in this order, so a
    // bad frame after part 2 is reported as damage.
    std::string why = facts.damagedFrame           ? "the answer was damaged (a bad frame)"
                      : end.partsInOrder > 0       ? "the answer ended" + HowFar(end)
                      : end.text == kDamagedAnswer ? "the answer could not be read"
                                                   : "the connection was cut before any part";
    return {kExitBrokenAnswer, why};
  }
  // Reached only when no part had arrived, so any other error number counts as a server that could
  // not be reached.
  if (facts.connectError != 0) {
    return {kExitUnreachable,
            "cannot reach the server (WinInet error " + std::to_string(facts.connectError) + ")"};
  }
  return {kExitFailed, "the request failed; the library gave no reason (see -v)"};
}

}  // namespace qkcmd
