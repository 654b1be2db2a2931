// Prints the throughput of one large answer fetched through the library and
// through plain libcurl in the same run, and the handler's cost per byte
// for binary frames of 1 KiB to 64 KiB arriving in 255-byte pieces (flat
// across sizes when the work per piece is constant).
//
//   bench_transport [SIZE_MIB]   (default 32)
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "ZAZadIve.h"
#include "task/CmdTask.h"
#include "tools/frames/FrameReader.h"
#include "tools/frames/Frames.h"
#include "tools/frames/Gzip.h"
#include "tools/frames/HeaderLines.h"
#include "tools/frames/RequestBody.h"
#include "tools/qkcmd-server/CommandServer.h"
#include "transport/AsyncHttpHandler.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

class BytesSink : public DORevEdo::IQKCmdServiceEvent {
 public:
  virtual ~BytesSink() = default;
  void Watch(DORevEdo::ICmdTask* pTask) { m_pTask = pTask; }
  void OnCmdResult(long, long nSeqNo, long, long bComplete) override {
    BYTE* pData = nullptr;
    UINT nLength = 0;
    if (m_pTask->GetData(nSeqNo, &pData, &nLength, TRUE)) delete[] pData;
    std::lock_guard<std::mutex> lock(m_mu);
    m_nBytes += nLength;
    if (bComplete) m_bDone = true;
    m_changed.notify_all();
  }
  void OnCmdStatus(long, long nCode, const CString& strText) override {
    std::fprintf(stderr, "status %ld %s\n", nCode, strText.GetString());
    std::lock_guard<std::mutex> lock(m_mu);
    m_bDone = true;
    m_changed.notify_all();
  }
  size_t Wait() {
    std::unique_lock<std::mutex> lock(m_mu);
    m_changed.wait(lock, [this] { return m_bDone; });
    return m_nBytes;
  }

 private:
  DORevEdo::ICmdTask* m_pTask = nullptr;
  std::mutex m_mu;
  std::condition_variable m_changed;
  size_t m_nBytes = 0;
  bool m_bDone = false;
};

double ThroughLibrary(const std::string& server, const std::string& size, size_t* pBytes) {
  const auto dir = std::filesystem::temp_directory_path() / "zaz-bench-transport";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  DORevEdo::zaZadIveInit(NULL, dir.string().c_str(), "bench", "");
  DORevEdo::zaZadIveConnect(server.c_str(), "bench-cookie");
  BytesSink sink;
  DORevEdo::IQKCmdService* pService = DORevEdo::zaZadIveGetService();
  pService->AddEventSink(&sink);
  DORevEdo::ICmdTask* pTask = pService->CreateTask();
  sink.Watch(pTask);
  pTask->SetModule("demo");
  pTask->SetCommand("big");
  pTask->SetBody(size.data(), static_cast<UINT>(size.size()));
  const auto start = Clock::now();
  pTask->Start();
  *pBytes = sink.Wait();
  const double seconds = Seconds(start);
  DORevEdo::zaZadIveFini();
  std::filesystem::remove_all(dir);
  return seconds;
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

double ThroughCurl(const std::string& server, const std::string& size, size_t* pBytes) {
  qkframes::CommandParams params;
  params.etag = "19700101-000000";
  params.token = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const qkframes::Bytes body = qkframes::BuildRequestBody(params, size);
  const std::string url = "http://" + server + "/DORevEdo/demo/big.qksvr";
  std::string answer;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "QK-COOKIE: bench-cookie");
  headers = curl_slist_append(headers, "APPID: bench");
  headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  const auto start = Clock::now();
  curl_easy_perform(curl);
  // The same work on the answer: every frame checked and inflated.
  size_t bytes = 0;
  for (const qkframes::ReadFrame& frame : qkframes::ReadFrames(answer).frames)
    bytes += frame.data.size();
  const double seconds = Seconds(start);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  *pBytes = bytes;
  return seconds;
}

// Feeds `frames` copies of one binary frame of `payload` bytes to a handler
// in 255-byte pieces; returns nanoseconds per byte.
double HandlerCostPerByte(size_t payload, int frames) {
  // Data that does not compress, so that the gzip stream fills the frame.
  std::string data(payload > 200 ? payload - 200 : payload, '\0');
  unsigned state = 12345;
  for (char& c : data) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  const std::string frame = qkframes::BinaryFrame(qkframes::Payload(
      qkframes::HeaderLines().Code(200).SeqNo(1).TotalNo(1).Text() + "\r\n", qkframes::Gzip(data)));
  DORevEdo::CCmdTask task(nullptr);
  CAsyncHttpHandler handler;
  handler.Init(&task);
  const auto start = Clock::now();
  for (int f = 0; f < frames; ++f) {
    for (size_t pos = 0; pos < frame.size(); pos += 255) {
      const size_t n = std::min<size_t>(255, frame.size() - pos);
      handler.OnData(reinterpret_cast<const BYTE*>(frame.data() + pos), static_cast<DWORD>(n));
    }
  }
  const double seconds = Seconds(start);
  return seconds * 1e9 / (static_cast<double>(frame.size()) * frames);
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 32;
  const std::string size = std::to_string(mib) + "M";
  curl_global_init(CURL_GLOBAL_DEFAULT);
  qkserver::CommandServer server;
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "server: %s\n", error.c_str());
    return 1;
  }
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());

  size_t curlBytes = 0;
  size_t libBytes = 0;
  ThroughCurl(address, "1M", &curlBytes);  // warm the server's part cache
  const double curlSeconds = ThroughCurl(address, size, &curlBytes);
  const double libSeconds = ThroughLibrary(address, size, &libBytes);
  const double curlRate = curlBytes / 1048576.0 / curlSeconds;
  const double libRate = libBytes / 1048576.0 / libSeconds;
  std::printf("answer of %ld MiB in 64 KiB gzip frames from 127.0.0.1\n", mib);
  std::printf("  libcurl + frame check and inflate: %8.1f MiB/s (%zu bytes)\n", curlRate,
              curlBytes);
  std::printf("  library (255-byte reads, decode, store, report): %8.1f MiB/s (%zu bytes)\n",
              libRate, libBytes);
  std::printf("  library / libcurl: %.2f\n", libRate / curlRate);

  std::printf("handler cost per byte, one binary frame arriving in 255-byte pieces\n");
  for (size_t payload : {1024u, 4096u, 16384u, 65535u}) {
    const int frames = static_cast<int>((8u << 20) / payload);
    std::printf("  %6zu-byte payload: %6.2f ns/byte\n", payload,
                HandlerCostPerByte(payload, frames));
  }
  server.Stop();
  curl_global_cleanup();
  return 0;
}
