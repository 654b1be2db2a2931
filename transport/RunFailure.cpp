/*
 * Turns the raw cause of a failed run (a WinInet error and the phase it struck in, an HTTP status,
 * an answer cut short) into a FailureKind with its numbers and wording. The factories all build on
 * Of; FromWinInet leaves the choice of kind to WinInetKind, which asks TimeoutKind when the error
 * is a time-out. Text, LogText and FailureKindName then word the result from one constant table,
 * kKindNames, searched by FindKind. No mutable state is shared, so the calls need no lock and no
 * order.
 */
#include "transport/RunFailure.h"

#include <utility>

namespace {

// WinInet's error numbers, spelled out here: not every wininet.h has all.
enum : DWORD {
  kErrTimeout = 12002,
  kErrInternal = 12004,
  kErrInvalidUrl = 12005,
  kErrUnrecognizedScheme = 12006,
  kErrNameNotResolved = 12007,
  kErrCannotConnect = 12029,
  kErrConnectionAborted = 12030,
  kErrConnectionReset = 12031,
  kErrCertDate = 12037,
  kErrCertName = 12038,
  kErrClientCert = 12044,
  kErrInvalidCa = 12045,
  kErrCertErrors = 12055,
  kErrCertRevocationFailed = 12057,
  kErrInvalidServerResponse = 12152,
  kErrSecurityChannel = 12157,
  kErrProxyUnreachable = 12165,
  kErrCertInvalid = 12169,
  kErrCertRevoked = 12170,
  kErrDecodingFailed = 12175,
  // Socket errors that Wine's WinInet passes on as they are.
  kWsaTimedOut = 10060,
  kWsaConnRefused = 10061,
};

struct KindName {
  FailureKind kind;
  const char* pszName;
  const char* pszText;
};

// Rows are found by kind, not by position, so their order is free. A kind without a row still
// works but reads as "unknown" in both Text and LogText.
const KindName kKindNames[] = {
    {FailureKind::kNone, "none", "the run did not fail"},
    {FailureKind::kRefused, "refused", "the server refused the connection"},
    {FailureKind::kUnknownHost, "unknown host", "the server's name could not be resolved"},
    {FailureKind::kConnectTimeout, "connect time-out", "no connection within the time-out"},
    {FailureKind::kSendTimeout, "send time-out", "the request could not be sent in time"},
    {FailureKind::kSilenceTimeout, "silence time-out",
     "the answer stayed silent for longer than the time-out"},
    {FailureKind::kHeadTimeout, "head time-out",
     "the answer's head was not in within its deadline"},
    {FailureKind::kRunTimeout, "run time-out", "the run's whole-run deadline passed"},
    {FailureKind::kTooSlow, "too slow", "the answer came slower than the progress bound"},
    {FailureKind::kTlsUntrusted, "TLS untrusted", "the server's certificate is not trusted"},
    {FailureKind::kTlsName, "TLS name mismatch", "the certificate does not name the server"},
    {FailureKind::kTlsExpired, "TLS expired", "the certificate has expired or is not valid yet"},
    {FailureKind::kTls, "TLS", "the secure connection failed"},
    {FailureKind::kProxyAuth, "proxy authentication", "the proxy needs authentication"},
    {FailureKind::kProxy, "proxy", "the proxy could not be reached"},
    {FailureKind::kHttpStatus, "HTTP status", "the answer's HTTP status is neither 200 nor 304"},
    {FailureKind::kCut, "cut", "the answer ended before its last part"},
    {FailureKind::kDamaged, "damaged frame", "a frame failed its check or could not be read"},
    {FailureKind::kTooLarge, "too large", "the answer passed a size or part limit"},
    {FailureKind::kServerStatus, "server status", "the server answered with an error status"},
    {FailureKind::kBadHead, "bad head", "the answer's head is not a valid HTTP/1.x head"},
    {FailureKind::kEncoding, "encoding", "a Content-Encoding that could not be decoded"},
    {FailureKind::kConnection, "connection", "the connection failed or was cut"},
    {FailureKind::kLocal, "local", "nothing could be sent"},
};

// Takes a plain int because FailureKindName may be given a number that is no FailureKind. Such a
// number gives null, which callers must check for.
const KindName* FindKind(int nKind) {
  for (const KindName& entry : kKindNames)
    if (static_cast<int>(entry.kind) == nKind) return &entry;
  return nullptr;
}

// The same error means different things by phase: 12002 in kSend becomes kSendTimeout, while in
// kHead or kBody it becomes kSilenceTimeout. kHeadTimeout and kRunTimeout never come from here;
// whoever watches those deadlines has to name them through Of.
FailureKind TimeoutKind(RunPhase phase) {
  switch (phase) {
    case RunPhase::kConnect:
      return FailureKind::kConnectTimeout;
    case RunPhase::kSend:
      return FailureKind::kSendTimeout;
    case RunPhase::kHead:
    case RunPhase::kBody:
      break;
  }
  return FailureKind::kSilenceTimeout;
}

// The phase matters only for the two time-out numbers; any other error maps to the same kind
// wherever it struck.
FailureKind WinInetKind(DWORD nError, RunPhase phase) {
  switch (nError) {
    case kErrTimeout:
    case kWsaTimedOut:
      return TimeoutKind(phase);
    case kWsaConnRefused:
      return FailureKind::kRefused;
    case kErrNameNotResolved:
      return FailureKind::kUnknownHost;
    case kErrCannotConnect:
      return FailureKind::kRefused;
    case kErrInvalidCa:
      return FailureKind::kTlsUntrusted;
    case kErrCertName:
      return FailureKind::kTlsName;
    case kErrCertDate:
      return FailureKind::kTlsExpired;
    case kErrDecodingFailed:
      return FailureKind::kEncoding;
    case kErrSecurityChannel:
    case kErrClientCert:
    case kErrCertErrors:
    case kErrCertRevocationFailed:
    case kErrCertInvalid:
    case kErrCertRevoked:
      return FailureKind::kTls;
    case kErrProxyUnreachable:
      return FailureKind::kProxy;
    case kErrInvalidServerResponse:
      return FailureKind::kBadHead;
    // These concern the request or this machine rather than the server's answer.
    case kErrInternal:
    case kErrInvalidUrl:
    case kErrUnrecognizedScheme:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return FailureKind::kLocal;
    // Unlisted numbers, among them 12030 and 12031, count as a failed connection, so a new error
    // number needs a case only if it deserves a kind of its own.
    default:
      break;
  }
  return FailureKind::kConnection;
}

// Tells LogText how to label nCode. Kinds not listed count as carrying a WinInet number, so a new
// kind whose code comes from elsewhere must be added here or its log line will say "WinInet".
bool HasWinInetCode(FailureKind kind) {
  switch (kind) {
    case FailureKind::kHttpStatus:
    case FailureKind::kProxyAuth:
    case FailureKind::kServerStatus:
    case FailureKind::kCut:
      return false;
    default:
      return true;
  }
}

}  // namespace

RunFailure RunFailure::Of(FailureKind kind, long nCode, std::string strDetail) {
  RunFailure failure;
  failure.kind = kind;
  failure.nCode = nCode;
  failure.strDetail = std::move(strDetail);
  return failure;
}

RunFailure RunFailure::FromWinInet(DWORD nError, RunPhase phase) {
  return Of(WinInetKind(nError, phase), static_cast<long>(nError));
}

// LogText words a cut from nPart and nTotal, Text from strDetail. Cut(0, 5) therefore logs "cut
// after part 0 of 5", while Text says that the answer ended before any part.
RunFailure RunFailure::Cut(long nPart, long nTotal) {
  RunFailure failure = Of(FailureKind::kCut);
  failure.nPart = nPart;
  failure.nTotal = nTotal;
  failure.strDetail = nPart == 0 ? std::string("the answer ended before any part")
                                 : "the answer ended after part " + std::to_string(nPart) + " of " +
                                       std::to_string(nTotal);
  return failure;
}

RunFailure RunFailure::HttpStatus(long nStatus) {
  // 407 is the proxy's demand for credentials. The detail stays empty here, so Text falls back to
  // the table's sentence instead of a bare number. The status is not checked otherwise: the caller
  // decides that it is a failure.
  if (nStatus == 407) return Of(FailureKind::kProxyAuth, nStatus);
  return Of(FailureKind::kHttpStatus, nStatus, "HTTP status " + std::to_string(nStatus));
}

std::string RunFailure::Text() const {
  if (!strDetail.empty()) return strDetail;
  const KindName* pEntry = FindKind(static_cast<int>(kind));
  return pEntry != nullptr ? pEntry->pszText : "unknown";
}

std::string RunFailure::LogText() const {
  std::string strText = FailureKindName(static_cast<int>(kind));
  // Must come before the test for a zero code: Cut leaves nCode at 0, and the part counts would be
  // lost.
  if (kind == FailureKind::kCut) {
    return strText + " after part " + std::to_string(nPart) + " of " + std::to_string(nTotal);
  }
  // From here on the code is not zero, so a failure without one never shows an empty "(WinInet
  // 0)".
  if (nCode == 0) return strText;
  if (kind == FailureKind::kHttpStatus) return strText + " " + std::to_string(nCode);
  if (kind == FailureKind::kProxyAuth) return strText + " (HTTP " + std::to_string(nCode) + ")";
  if (!HasWinInetCode(kind)) return strText + " (code " + std::to_string(nCode) + ")";
  return strText + " (WinInet " + std::to_string(nCode) + ")";
}

const char* FailureKindName(int nKind) {
  const KindName* pEntry = FindKind(nKind);
  return pEntry != nullptr ? pEntry->pszName : "unknown";
}
