// Prints the throughput of one large answer (32 MiB unless told) fetched
// from a reference server in this process by plain libcurl (streaming, each
// frame checked and inflated as soon as it is in), by the library's native
// build and by its 32-bit Windows build under Wine, and the ratios.
//
//   bench_e2e [SIZE_MIB] [WINDOWS_HOST_EXE]
//
// The Windows host is bench_e2e_host.exe of the cross build (or
// ZAZ_BENCH_WIN_HOST); it runs as "wine EXE" with the environment's
// WINEPREFIX. Left out, that row is skipped.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/frames/FrameReader.h"
#include "tools/frames/RequestBody.h"
#include "tools/qkcmd-server/CommandServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Cuts complete frames off the front of what has come so far and decodes
// each at once, so that nothing waits for the end of the answer.
class StreamingDecoder {
 public:
  void Add(const char* data, size_t n) {
    m_buffer.append(data, n);
    for (;;) {
      const size_t start = m_buffer.find('\x02', m_pos);
      if (start == std::string::npos) {
        m_pos = m_buffer.size();
        break;
      }
      const size_t end = FrameEnd(start);
      if (end == std::string::npos) {
        m_pos = start;
        break;
      }
      for (const qkframes::ReadFrame& frame :
           qkframes::ReadFrames(std::string_view(m_buffer).substr(start, end - start)).frames) {
        if (frame.checkOk) m_nBytes += frame.data.size();
      }
      m_pos = end;
    }
    if (m_pos > (1u << 20)) {
      m_buffer.erase(0, m_pos);
      m_pos = 0;
    }
  }
  size_t Bytes() const { return m_nBytes; }

 private:
  // One past the frame that starts at `start`, or npos while it is not in.
  size_t FrameEnd(size_t start) const {
    if (start + 5 > m_buffer.size()) return std::string::npos;
    if (m_buffer[start + 2] == '\x04') {
      const size_t length = static_cast<unsigned char>(m_buffer[start + 3]) |
                            static_cast<size_t>(static_cast<unsigned char>(m_buffer[start + 4]))
                                << 8;
      const size_t end = start + length + 6;
      return end <= m_buffer.size() ? end : std::string::npos;
    }
    const size_t close = m_buffer.find('\x03', start + 2);
    return close == std::string::npos ? close : close + 1;
  }

  std::string m_buffer;
  size_t m_pos = 0;
  size_t m_nBytes = 0;
};

size_t Feed(char* data, size_t size, size_t count, void* user) {
  static_cast<StreamingDecoder*>(user)->Add(data, size * count);
  return size * count;
}

bool ThroughCurl(const std::string& server, const std::string& size, double* pSeconds,
                 size_t* pBytes) {
  qkframes::CommandParams params;
  params.etag = "19700101-000000";
  params.token = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const qkframes::Bytes body = qkframes::BuildRequestBody(params, size);
  const std::string url = "http://" + server + "/DORevEdo/demo/big.qksvr";
  StreamingDecoder decoder;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "QK-COOKIE: bench-cookie");
  headers = curl_slist_append(headers, "APPID: bench");
  headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Feed);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &decoder);
  const auto start = Clock::now();
  const CURLcode rc = curl_easy_perform(curl);
  *pSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  *pBytes = decoder.Bytes();
  return rc == CURLE_OK;
}

// Runs a host program and reads its "bytes=N seconds=S" line.
bool ThroughHost(const std::string& command, double* pSeconds, size_t* pBytes) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char line[256] = {0};
  bool ok = false;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    ok = std::sscanf(line, "bytes=%zu seconds=%lf", pBytes, pSeconds) == 2 || ok;
  }
  return ::pclose(pipe) == 0 && ok;
}

void Row(const char* name, bool ok, double seconds, size_t bytes) {
  if (!ok) {
    std::printf("  %-34s failed\n", name);
    return;
  }
  std::printf("  %-34s %8.1f MiB/s  %6.3f s  (%zu bytes)\n", name, bytes / 1048576.0 / seconds,
              seconds, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 32;
  const char* env = std::getenv("ZAZ_BENCH_WIN_HOST");
  const std::string winHost = argc > 2 ? argv[2] : env != nullptr ? env : "";
  const std::string size = std::to_string(mib) + "M";
  curl_global_init(CURL_GLOBAL_DEFAULT);
  qkserver::CommandServer server;
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());

  double curlSeconds = 0, nativeSeconds = 0, wineSeconds = 0;
  size_t curlBytes = 0, nativeBytes = 0, wineBytes = 0;
  ThroughCurl(address, "1M", &curlSeconds, &curlBytes);  // warm the server's part cache
  const bool curlOk = ThroughCurl(address, size, &curlSeconds, &curlBytes);
  const bool nativeOk = ThroughHost(std::string(ZAZ_BENCH_NATIVE_HOST) + " " + address + " " + size,
                                    &nativeSeconds, &nativeBytes);
  const bool wineOk = !winHost.empty() &&
                      ThroughHost("wine '" + winHost + "' " + address + " " + size + " 2>/dev/null",
                                  &wineSeconds, &wineBytes);

  std::printf("answer of %ld MiB in 64 KiB gzip frames from 127.0.0.1, Start to last part\n", mib);
  Row("libcurl, decoding as it streams", curlOk, curlSeconds, curlBytes);
  Row("library, native build", nativeOk, nativeSeconds, nativeBytes);
  if (!winHost.empty()) Row("library, 32-bit build under Wine", wineOk, wineSeconds, wineBytes);
  if (curlOk && nativeOk) std::printf("  native / libcurl: %.2f\n", curlSeconds / nativeSeconds);
  if (curlOk && wineOk) std::printf("  Wine / libcurl:   %.2f\n", curlSeconds / wineSeconds);
  if (nativeOk && wineOk) std::printf("  Wine / native:    %.2f\n", nativeSeconds / wineSeconds);
  std::printf("  (ratios of throughput; 1.00 is as fast, below is slower)\n");
  server.Stop();
  curl_global_cleanup();
  return 0;
}
