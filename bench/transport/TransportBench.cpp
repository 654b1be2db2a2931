// Throughput of one large answer in frames of a given size, text or gzip,
// fetched from qkcmd-server (a child process on other cores) by the library
// and by plain libcurl decoding as it streams, runs of the two taking turns
// in this one process. Prints the medians, MiB/s of answer data and CPU
// ms per MiB, and the ratio of library to libcurl (zlib inflating; gzip
// answers also against libcurl with libdeflate, where built).
//
//   bench_transport [--mib N] [--small-mib N] [--runs N] [--wine-host EXE]
//                   [--only ENCODING:PART] [--sides library|both]
//
// Parts of 16 KiB and more make answers of --mib MiB (32), smaller ones of
// --small-mib (8). --wine-host runs the cross build's bench_e2e_host.exe
// under wine (the environment's WINEPREFIX) on the 64 KiB gzip answer.
// --only measures one answer, e.g. text:60000; --sides library leaves
// libcurl out (for a profile of the library alone).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/common/BenchRig.h"
#include "bench/common/CurlCommand.h"
#include "bench/common/LibraryHost.h"
#include "bench/common/ProcessStats.h"
#include "bench/common/Stats.h"

namespace {

using zazbench::Clock;

struct Options {
  long mib = 32;
  long smallMib = 8;
  int runs = 5;
  std::string wineHost;
  std::string only;  // "ENCODING:PART", or every one
  bool curl = true;
};

struct Sample {
  std::vector<double> mibPerSecond;
  std::vector<double> cpuMsPerMib;
  bool ok = true;

  void Add(double seconds, double cpuSeconds, double mib) {
    mibPerSecond.push_back(mib / seconds);
    cpuMsPerMib.push_back(cpuSeconds * 1000 / mib);
  }
};

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void RunLibrary(zazbench::LibraryHost* pHost, const std::string& body, size_t nBytes,
                Sample* pSample) {
  zazbench::TaskSettings settings;
  settings.command = "big";
  settings.body = body;
  DORevEdo::ICmdTask* pTask = pHost->NewTask(settings);
  const zazbench::ProcessStats before = zazbench::ProcessStats::Now();
  const auto start = Clock::now();
  const bool ok = pHost->RunOnce(pTask, std::chrono::seconds(120));
  const double seconds = Since(start);
  const double cpu = zazbench::ProcessStats::Now().cpuSeconds - before.cpuSeconds;
  const size_t nGot = pHost->Log().Record(pTask).nBytes;
  pHost->Release(pTask);
  if (!ok || nGot != nBytes) {
    std::fprintf(stderr, "library: %zu of %zu bytes\n", nGot, nBytes);
    pSample->ok = false;
    return;
  }
  pSample->Add(seconds, cpu, static_cast<double>(nBytes) / 1048576.0);
}

void RunCurl(zazbench::CurlCommand* pCurl, size_t nBytes, Sample* pSample) {
  const zazbench::ProcessStats before = zazbench::ProcessStats::Now();
  const auto start = Clock::now();
  const bool ok = pCurl->Run();
  const double seconds = Since(start);
  const double cpu = zazbench::ProcessStats::Now().cpuSeconds - before.cpuSeconds;
  if (!ok || pCurl->Decoder().DataBytes() != nBytes) {
    std::fprintf(stderr, "libcurl: %zu of %zu bytes\n", pCurl->Decoder().DataBytes(), nBytes);
    pSample->ok = false;
    return;
  }
  pSample->Add(seconds, cpu, static_cast<double>(nBytes) / 1048576.0);
}

// Runs a host program and reads its "bytes=N seconds=S" line.
bool RunHost(const std::string& command, size_t nBytes, Sample* pSample) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  char line[256] = {0};
  size_t nGot = 0;
  double seconds = 0;
  bool ok = false;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    ok = std::sscanf(line, "bytes=%zu seconds=%lf", &nGot, &seconds) == 2 || ok;
  }
  ok = ::pclose(pipe) == 0 && ok && nGot == nBytes && seconds > 0;
  if (ok) pSample->mibPerSecond.push_back(static_cast<double>(nBytes) / 1048576.0 / seconds);
  return ok;
}

void Measure(const Options& options, zazbench::LibraryHost* pHost, const std::string& server,
             const char* pszEncoding, size_t nPart) {
  const long mib = nPart >= 16384 ? options.mib : options.smallMib;
  const size_t nBytes = static_cast<size_t>(mib) << 20;
  const std::string body = std::to_string(mib) + "M " + std::to_string(nPart) + " " + pszEncoding;
  const bool bGzip = std::strcmp(pszEncoding, "gzip") == 0;
  zazbench::CurlCommand curl(server, "demo", "big", body);
  // Gzip answers also against a plain client on libdeflate, where built.
  const bool bLibdeflate = options.curl && bGzip && zazbench::PlainFrameDecoder::HasLibdeflate();
  zazbench::CurlCommand curlLibdeflate(server, "demo", "big", body,
                                       zazbench::PlainFrameDecoder::kLibdeflate);
  Sample lib, plain, plainLibdeflate;
  // The server's part cache and the connection.
  if (options.curl) RunCurl(&curl, nBytes, &plain);
  if (bLibdeflate) RunCurl(&curlLibdeflate, nBytes, &plainLibdeflate);
  plain = plainLibdeflate = Sample();
  for (int run = 0; run < options.runs; ++run) {
    if (options.curl) RunCurl(&curl, nBytes, &plain);
    if (bLibdeflate) RunCurl(&curlLibdeflate, nBytes, &plainLibdeflate);
    RunLibrary(pHost, body, nBytes, &lib);
  }
  const double libRate = zazbench::Median(lib.mibPerSecond);
  const double curlRate = zazbench::Median(plain.mibPerSecond);
  const double ratio = curlRate > 0 ? libRate / curlRate : 0;
  std::printf(
      "%-5s %6zu-byte parts, %3ld MiB: library %7.1f MiB/s (%5.2f ms/MiB CPU), "
      "libcurl %7.1f MiB/s (%5.2f ms/MiB), ratio %.2f%s\n",
      pszEncoding, nPart, mib, libRate, zazbench::Median(lib.cpuMsPerMib), curlRate,
      zazbench::Median(plain.cpuMsPerMib), ratio, lib.ok && plain.ok ? "" : "  FAILED RUNS");
  zazbench::ResultLine("transport")
      .Add("encoding", pszEncoding)
      .Add("part", static_cast<double>(nPart))
      .Add("mib", static_cast<double>(mib))
      .Add("lib_mibs", libRate)
      .Add("lib_cpu_ms_per_mib", zazbench::Median(lib.cpuMsPerMib))
      .Add("curl_mibs", curlRate)
      .Add("curl_cpu_ms_per_mib", zazbench::Median(plain.cpuMsPerMib))
      .Add("ratio", ratio)
      .Add("curl_libdeflate_mibs", zazbench::Median(plainLibdeflate.mibPerSecond))
      .Add("ok", lib.ok && plain.ok && plainLibdeflate.ok ? "1" : "0")
      .Print();
  if (bLibdeflate) {
    const double rate = zazbench::Median(plainLibdeflate.mibPerSecond);
    std::printf("      (libcurl with libdeflate %7.1f MiB/s, ratio %.2f)\n", rate,
                rate > 0 ? libRate / rate : 0);
  }

  if (!options.wineHost.empty() && nPart == 65536 && bGzip) {
    Sample wine;
    bool ok = true;
    for (int run = 0; run < 3 && ok; ++run) {
      ok = RunHost("wine '" + options.wineHost + "' " + server + " '" + body + "' 2>/dev/null",
                   nBytes, &wine);
    }
    const double wineRate = zazbench::Median(wine.mibPerSecond);
    std::printf("gzip  %6zu-byte parts under Wine: %7.1f MiB/s, ratio to libcurl %.2f%s\n", nPart,
                wineRate, curlRate > 0 ? wineRate / curlRate : 0, ok ? "" : "  FAILED");
    zazbench::ResultLine("transport_wine")
        .Add("part", static_cast<double>(nPart))
        .Add("lib_mibs", wineRate)
        .Add("curl_mibs", curlRate)
        .Add("ratio", curlRate > 0 ? wineRate / curlRate : 0)
        .Add("ok", ok ? "1" : "0")
        .Print();
  }
}

bool ParseOptions(int argc, char** argv, Options* pOptions) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--mib") {
      pOptions->mib = std::atol(value);
    } else if (name == "--small-mib") {
      pOptions->smallMib = std::atol(value);
    } else if (name == "--runs") {
      pOptions->runs = std::atoi(value);
    } else if (name == "--wine-host") {
      pOptions->wineHost = value;
    } else if (name == "--only") {
      pOptions->only = value;
    } else if (name == "--sides") {
      pOptions->curl = std::string(value) != "library";
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && pOptions->mib > 0 && pOptions->smallMib > 0 && pOptions->runs > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: bench_transport [--mib N] [--small-mib N] [--runs N] [--wine-host EXE] "
                 "[--only ENCODING:PART] [--sides library|both]\n");
    return 2;
  }
  zazbench::BenchRig rig;
  if (!rig.Start()) return 1;
  std::printf("libcurl side: frame check, header lines, zlib inflate, every part kept\n");
  zazbench::LibraryHost host(rig.Server());
  const auto measure = [&](const char* pszEncoding, size_t nPart) {
    const std::string name = std::string(pszEncoding) + ":" + std::to_string(nPart);
    if (options.only.empty() || options.only == name) {
      Measure(options, &host, rig.Server(), pszEncoding, nPart);
    }
  };
  for (size_t nPart : {1024u, 4096u, 16384u, 65536u}) measure("gzip", nPart);
  for (size_t nPart : {1024u, 4096u, 16384u, 60000u}) measure("text", nPart);
  return 0;
}
