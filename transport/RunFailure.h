// RunFailure: why a run failed, kept beside the status text that the sinks
// get (one of support/StatusTexts.h, or the server's own).
//
// Every failure of a run, wherever it is found (the session's WinInet calls
// and waits, the handler's look at the answer, the task's decoder), is one
// of these; the handler's Fail is its one way to the task, which keeps it
// as the task's last failure before the status goes out.
#ifndef ZAZ_TRANSPORT_RUNFAILURE_H_
#define ZAZ_TRANSPORT_RUNFAILURE_H_

#include <windows.h>

#include <string>

#include "ZAZadIve_c.h"

// The classes, numbered as the C interface numbers them.
enum class FailureKind : int {
  kNone = ZAZ_FAIL_NONE,
  kRefused = ZAZ_FAIL_REFUSED,
  kUnknownHost = ZAZ_FAIL_UNKNOWN_HOST,
  kConnectTimeout = ZAZ_FAIL_CONNECT_TIMEOUT,
  kSendTimeout = ZAZ_FAIL_SEND_TIMEOUT,
  kSilenceTimeout = ZAZ_FAIL_SILENCE_TIMEOUT,
  kHeadTimeout = ZAZ_FAIL_HEAD_TIMEOUT,
  kRunTimeout = ZAZ_FAIL_RUN_TIMEOUT,
  kTooSlow = ZAZ_FAIL_TOO_SLOW,
  kTlsUntrusted = ZAZ_FAIL_TLS_UNTRUSTED,
  kTlsName = ZAZ_FAIL_TLS_NAME,
  kTlsExpired = ZAZ_FAIL_TLS_EXPIRED,
  kTls = ZAZ_FAIL_TLS,
  kProxyAuth = ZAZ_FAIL_PROXY_AUTH,
  kProxy = ZAZ_FAIL_PROXY,
  kHttpStatus = ZAZ_FAIL_HTTP_STATUS,
  kCut = ZAZ_FAIL_CUT,
  kDamaged = ZAZ_FAIL_DAMAGED,
  kTooLarge = ZAZ_FAIL_TOO_LARGE,
  kServerStatus = ZAZ_FAIL_SERVER_STATUS,
  kBadHead = ZAZ_FAIL_BAD_HEAD,
  kEncoding = ZAZ_FAIL_ENCODING,
  kConnection = ZAZ_FAIL_CONNECTION,
  kLocal = ZAZ_FAIL_LOCAL,
};

// How far a run had come when a WinInet call failed: a time-out means a
// different thing in each.
enum class RunPhase { kConnect, kSend, kHead, kBody };

struct RunFailure {
  FailureKind kind = FailureKind::kNone;
  long nCode = 0;         // the WinInet error, the HTTP status or the server's code
  long nPart = 0;         // kCut: the parts that came
  long nTotal = 0;        // kCut: the parts announced
  std::string strDetail;  // a short English text; empty: the class's own

  static RunFailure Of(FailureKind kind, long nCode = 0, std::string strDetail = std::string());
  // A failed WinInet call (or a wait that ran out) in a phase of the run.
  static RunFailure FromWinInet(DWORD nError, RunPhase phase);
  static RunFailure Cut(long nPart, long nTotal);
  static RunFailure HttpStatus(long nStatus);

  bool IsFailure() const { return kind != FailureKind::kNone; }
  // "refused (WinInet 12029)", "HTTP status 500", "cut after part 2 of 5":
  // what the log line of a failure says after the task's id.
  std::string LogText() const;
  // The detail, or the class's own text when there is none.
  std::string Text() const;
};

// A class's short name ("refused", "unknown host", ...); "unknown" for a
// value that is none.
const char* FailureKindName(int nKind);

#endif  // ZAZ_TRANSPORT_RUNFAILURE_H_
