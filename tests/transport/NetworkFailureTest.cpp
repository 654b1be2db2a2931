// The failures of real networks, by the code WinInet (or the Linux layer)
// gives them: each certificate check, the proxy's 407 and an answer that
// does not decode have a class of their own.
#include <gtest/gtest.h>

#include "transport/RunFailure.h"

namespace {

TEST(NetworkFailure, CertificateEncodingAndProxyCodesHaveTheirClass) {
  const struct {
    DWORD nError;
    FailureKind kind;
  } cases[] = {
      {12045, FailureKind::kTlsUntrusted},  // ERROR_INTERNET_INVALID_CA
      {12038, FailureKind::kTlsName},       // ERROR_INTERNET_SEC_CERT_CN_INVALID
      {12037, FailureKind::kTlsExpired},    // ERROR_INTERNET_SEC_CERT_DATE_INVALID
      {12057, FailureKind::kTls},           // revocation check failed (Wine: unknown root)
      {12157, FailureKind::kTls},           // ERROR_INTERNET_SECURITY_CHANNEL_ERROR
      {12175, FailureKind::kEncoding},      // ERROR_INTERNET_DECODING_FAILED
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nError);
    const RunFailure failure = RunFailure::FromWinInet(c.nError, RunPhase::kSend);
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.nCode, static_cast<long>(c.nError));
  }
  EXPECT_EQ(RunFailure::HttpStatus(407).kind, FailureKind::kProxyAuth);
  EXPECT_EQ(RunFailure::HttpStatus(401).kind, FailureKind::kHttpStatus);
}

}  // namespace
