// Fetches one answer of demo/big as a plain client would: synchronous
// WinInet, the same POST as the library sends, then InternetReadFile in a
// loop with a large buffer into the plain frame decoder (checksum, header
// lines, zlib inflate, every part kept). Prints "bytes=N seconds=S": the
// time from opening the request to the last part, as bench_e2e_host does.
//
//   bench_plain_wininet HOST:PORT BODY     (BODY as demo/big takes it)
#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/PlainFrameDecoder.h"
#include "tools/frames/RequestBody.h"

namespace {

using Clock = std::chrono::steady_clock;

// The library's own request flags, so that both take the same path.
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_UI |
                                INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_COOKIES |
                                INTERNET_FLAG_NO_CACHE_WRITE;
constexpr char kHeaders[] =
    "QK-COOKIE: bench-cookie\r\nAPPID: bench\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\n";
constexpr DWORD kReadBuffer = 1u << 20;

class Handle {
 public:
  explicit Handle(HINTERNET h) : m_h(h) {}
  ~Handle() {
    if (m_h != NULL) InternetCloseHandle(m_h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET Get() const { return m_h; }

 private:
  HINTERNET m_h;
};

struct Result {
  bool ok = false;
  size_t nBytes = 0;
  double seconds = 0;
};

Result Fetch(const std::string& host, INTERNET_PORT nPort, const std::string& body) {
  Result result;
  qkframes::CommandParams params;
  params.etag = "19700101-000000";
  params.token = "0f8fad5b-d9cb-469f-a165-70867728950e";
  qkframes::Bytes request = qkframes::BuildRequestBody(params, body);
  zazbench::PlainFrameDecoder decoder;
  std::vector<std::uint8_t> buffer(kReadBuffer);

  Handle internet(InternetOpenA("bench", INTERNET_OPEN_TYPE_DIRECT, NULL, NULL, 0));
  if (internet.Get() == NULL) return result;
  Handle connect(InternetConnectA(internet.Get(), host.c_str(), nPort, NULL, NULL,
                                  INTERNET_SERVICE_HTTP, 0, 0));
  if (connect.Get() == NULL) return result;
  const auto start = Clock::now();
  Handle http(HttpOpenRequestA(connect.Get(), "POST", "/DORevEdo/demo/big.qksvr", "HTTP/1.1", NULL,
                               NULL, kRequestFlags, 0));
  if (http.Get() == NULL) return result;
  if (!HttpSendRequestA(http.Get(), kHeaders, static_cast<DWORD>(sizeof kHeaders - 1),
                        request.data(), static_cast<DWORD>(request.size()))) {
    std::fprintf(stderr, "HttpSendRequest failed: %lu\n", GetLastError());
    return result;
  }
  DWORD nStatus = 0;
  DWORD nSize = sizeof nStatus;
  if (!HttpQueryInfoA(http.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &nStatus, &nSize,
                      NULL) ||
      nStatus != 200) {
    std::fprintf(stderr, "status %lu\n", nStatus);
    return result;
  }
  for (;;) {
    DWORD nRead = 0;
    if (!InternetReadFile(http.Get(), buffer.data(), kReadBuffer, &nRead)) {
      std::fprintf(stderr, "InternetReadFile failed: %lu\n", GetLastError());
      return result;
    }
    if (nRead == 0) break;
    decoder.Add(buffer.data(), nRead);
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  result.nBytes = decoder.DataBytes();
  result.ok = decoder.Complete() && decoder.BadFrames() == 0;
  if (decoder.BadFrames() != 0) std::fprintf(stderr, "%zu bad frames\n", decoder.BadFrames());
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string server = argc == 3 ? argv[1] : "";
  const size_t nColon = server.rfind(':');
  if (nColon == std::string::npos || nColon == 0) {
    std::fprintf(stderr, "usage: bench_plain_wininet HOST:PORT BODY\n");
    return 2;
  }
  const long nPort = std::atol(server.c_str() + nColon + 1);
  const Result result = Fetch(server.substr(0, nColon), static_cast<INTERNET_PORT>(nPort), argv[2]);
  std::printf("bytes=%zu seconds=%.6f\n", result.nBytes, result.seconds);
  return result.ok ? 0 : 1;
}
