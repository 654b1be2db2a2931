// Throughput of one large answer in frames of a given size, text or gzip,
// fetched from qkcmd-server (a child process on other cores) by the library
// and by plain libcurl decoding as it streams, runs of the two taking turns
// in this one process. Prints the medians, MiB/s of answer data, CPU ms
// per MiB and the process's context switches per MiB (the hand-offs
// between threads, which small parts multiply), and the ratio of library
// to libcurl (zlib inflating; gzip answers also against libcurl with
// libdeflate, where built).
//
//   bench_transport [--mib N] [--small-mib N] [--runs N] [--wine-host EXE]
//                   [--only ENCODING:PART] [--sides library|both]
//
// Parts of 16 KiB and more make answers of --mib MiB (32), smaller ones of
// --small-mib (8). --wine-host runs the cross build's bench_e2e_host.exe
// under wine (the environment's WINEPREFIX) on the 64 KiB gzip answer,
// taking turns with bench_plain_wininet.exe beside it (plain synchronous
// WinInet and zlib), and prints the ratio of the two.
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
  std::vector<double> switchesPerMib;
  bool ok = true;

  void Add(double seconds, const zazbench::ProcessStats& before,
           const zazbench::ProcessStats& after, double mib) {
    mibPerSecond.push_back(mib / seconds);
    cpuMsPerMib.push_back((after.cpuSeconds - before.cpuSeconds) * 1000 / mib);
    switchesPerMib.push_back(static_cast<double>(after.contextSwitches - before.contextSwitches) /
                             mib);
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
  const zazbench::ProcessStats after = zazbench::ProcessStats::Now();
  const size_t nGot = pHost->Log().Record(pTask).nBytes;
  pHost->Release(pTask);
  if (!ok || nGot != nBytes) {
    std::fprintf(stderr, "library: %zu of %zu bytes\n", nGot, nBytes);
    pSample->ok = false;
    return;
  }
  pSample->Add(seconds, before, after, static_cast<double>(nBytes) / 1048576.0);
}

void RunCurl(zazbench::CurlCommand* pCurl, size_t nBytes, Sample* pSample) {
  const zazbench::ProcessStats before = zazbench::ProcessStats::Now();
  const auto start = Clock::now();
  const bool ok = pCurl->Run();
  const double seconds = Since(start);
  const zazbench::ProcessStats after = zazbench::ProcessStats::Now();
  if (!ok || pCurl->Decoder().DataBytes() != nBytes) {
    std::fprintf(stderr, "libcurl: %zu of %zu bytes\n", pCurl->Decoder().DataBytes(), nBytes);
    pSample->ok = false;
    return;
  }
  pSample->Add(seconds, before, after, static_cast<double>(nBytes) / 1048576.0);
}

// Each run's ratio of library to libcurl, as "r1,r2,...": the two took
// turns, so run i of one pairs with run i of the other. Empty when a run
// failed and the pairs are lost.
std::string RunRatios(const Sample& lib, const Sample& curl) {
  if (!lib.ok || !curl.ok || lib.mibPerSecond.size() != curl.mibPerSecond.size()) return "";
  std::string text;
  for (size_t i = 0; i < lib.mibPerSecond.size(); ++i) {
    char item[32];
    std::snprintf(item, sizeof item, "%s%.3f", i == 0 ? "" : ",",
                  lib.mibPerSecond[i] / curl.mibPerSecond[i]);
    text += item;
  }
  return text;
}

// Each run's MiB/s, as "v1,v2,...", so that a run that stands out shows
// which side moved.
std::string RunRates(const Sample& sample) {
  std::string text;
  for (size_t i = 0; i < sample.mibPerSecond.size(); ++i) {
    char item[32];
    std::snprintf(item, sizeof item, "%s%.0f", i == 0 ? "" : ",", sample.mibPerSecond[i]);
    text += item;
  }
  return text;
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

// The plain client is built beside the library's host.
std::string PlainHostBeside(const std::string& host) {
  const size_t nSlash = host.find_last_of("/\\");
  return (nSlash == std::string::npos ? std::string() : host.substr(0, nSlash + 1)) +
         "bench_plain_wininet.exe";
}

// The 32-bit DLL under Wine against a plain synchronous WinInet + zlib
// client under Wine, runs of the two taking turns.
void MeasureWine(const Options& options, const std::string& server, const std::string& body,
                 size_t nBytes) {
  const std::string plainHost = PlainHostBeside(options.wineHost);
  const auto command = [&](const std::string& exe) {
    return "wine '" + exe + "' " + server + " '" + body + "' 2>/dev/null";
  };
  Sample dll, plain;
  bool ok = RunHost(command(plainHost), nBytes, &plain);  // wine's own start
  plain = Sample();
  for (int run = 0; run < options.runs && ok; ++run) {
    ok = RunHost(command(plainHost), nBytes, &plain) &&
         RunHost(command(options.wineHost), nBytes, &dll);
  }
  const double dllRate = zazbench::Median(dll.mibPerSecond);
  const double plainRate = zazbench::Median(plain.mibPerSecond);
  const double ratio = ok && plainRate > 0 ? dllRate / plainRate : 0;
  std::printf(
      "gzip  %6d-byte parts under Wine: DLL %7.1f MiB/s, plain WinInet + zlib %7.1f MiB/s, "
      "ratio %.2f%s\n",
      65536, dllRate, plainRate, ratio, ok ? "" : "  FAILED");
  zazbench::ResultLine("transport_wine")
      .Add("part", 65536.0)
      .Add("mib", static_cast<double>(nBytes >> 20))
      .Add("lib_mibs", dllRate)
      .Add("plain_mibs", plainRate)
      .Add("ratio", ratio)
      .Add("ok", ok ? "1" : "0")
      .Print();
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
  // The server's part cache, and each side's first run: its connection and
  // the memory its parts take, which later runs find mapped in.
  if (options.curl) RunCurl(&curl, nBytes, &plain);
  if (bLibdeflate) RunCurl(&curlLibdeflate, nBytes, &plainLibdeflate);
  RunLibrary(pHost, body, nBytes, &lib);
  plain = plainLibdeflate = lib = Sample();
  for (int run = 0; run < options.runs; ++run) {
    if (options.curl) RunCurl(&curl, nBytes, &plain);
    if (bLibdeflate) RunCurl(&curlLibdeflate, nBytes, &plainLibdeflate);
    RunLibrary(pHost, body, nBytes, &lib);
  }
  const double libRate = zazbench::Median(lib.mibPerSecond);
  const double curlRate = zazbench::Median(plain.mibPerSecond);
  const double ratio = curlRate > 0 ? libRate / curlRate : 0;
  std::printf(
      "%-5s %6zu-byte parts, %3ld MiB: library %7.1f MiB/s (%5.2f ms/MiB CPU, %4.0f cs/MiB), "
      "libcurl %7.1f MiB/s (%5.2f ms/MiB, %4.0f cs/MiB), ratio %.2f%s\n",
      pszEncoding, nPart, mib, libRate, zazbench::Median(lib.cpuMsPerMib),
      zazbench::Median(lib.switchesPerMib), curlRate, zazbench::Median(plain.cpuMsPerMib),
      zazbench::Median(plain.switchesPerMib), ratio, lib.ok && plain.ok ? "" : "  FAILED RUNS");
  zazbench::ResultLine("transport")
      .Add("encoding", pszEncoding)
      .Add("part", static_cast<double>(nPart))
      .Add("mib", static_cast<double>(mib))
      .Add("lib_mibs", libRate)
      .Add("lib_cpu_ms_per_mib", zazbench::Median(lib.cpuMsPerMib))
      .Add("curl_mibs", curlRate)
      .Add("curl_cpu_ms_per_mib", zazbench::Median(plain.cpuMsPerMib))
      .Add("lib_switches_per_mib", zazbench::Median(lib.switchesPerMib))
      .Add("curl_switches_per_mib", zazbench::Median(plain.switchesPerMib))
      .Add("ratio", ratio)
      .Add("run_ratios", RunRatios(lib, plain))
      .Add("lib_run_mibs", RunRates(lib))
      .Add("curl_run_mibs", RunRates(plain))
      .Add("curl_libdeflate_mibs", zazbench::Median(plainLibdeflate.mibPerSecond))
      .Add("curl_libdeflate_cpu_ms_per_mib", zazbench::Median(plainLibdeflate.cpuMsPerMib))
      .Add("ok", lib.ok && plain.ok && plainLibdeflate.ok ? "1" : "0")
      .Print();
  if (bLibdeflate) {
    const double rate = zazbench::Median(plainLibdeflate.mibPerSecond);
    std::printf("      (libcurl with libdeflate %7.1f MiB/s, ratio %.2f)\n", rate,
                rate > 0 ? libRate / rate : 0);
  }

  if (!options.wineHost.empty() && nPart == 65536 && bGzip)
    MeasureWine(options, server, body, nBytes);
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
