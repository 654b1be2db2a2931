// Frame decoding throughput: text and binary (gzip) frames of 1 KiB to
// 64 KiB through CCmdTask::DecodeFrames, each stored as a part, beside
// memcpy of the same bytes in the same run. After the runs a table gives
// MB/s of each and the ratio to memcpy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "svc/QKCmdService.h"
#include "task/CmdTask.h"
#include "tools/frames/Frames.h"

namespace {

using DORevEdo::CCmdTask;
using DORevEdo::CQKCmdService;

// Bytes that may stand in a text frame (no 03, no 04) and do not compress.
std::string RandomData(size_t n, unsigned nSeed) {
  std::mt19937 rng(nSeed);
  std::string s(n, '\0');
  for (char& c : s) {
    unsigned char b;
    do {
      b = static_cast<unsigned char>(rng());
    } while (b == 0x03 || b == 0x04);
    c = static_cast<char>(b);
  }
  return s;
}

const qkframes::HeaderLines& Lines() {
  static const qkframes::HeaderLines lines =
      qkframes::HeaderLines().SeqNo(1).TotalNo(1).ETag(1700000000);
  return lines;
}

// A frame of exactly nSize bytes.
std::string TextFrameOf(size_t nSize) {
  const size_t nOverhead = qkframes::OkFrame("", qkframes::Encoding::kText, Lines()).size();
  return qkframes::OkFrame(RandomData(nSize - nOverhead, 1), qkframes::Encoding::kText, Lines());
}

// A gzip frame of at most nSize bytes (the largest binary frame is
// 65,541): incompressible data, so that it inflates to about its own size.
std::string BinaryFrameOf(size_t nSize) {
  if (nSize > FrameFormat::kMaxFrameLength) nSize = FrameFormat::kMaxFrameLength;
  // Header lines and gzip's own bytes take well under 128.
  size_t nData = nSize - 128;
  std::string frame = qkframes::OkFrame(RandomData(nData, 2), qkframes::Encoding::kGzip, Lines());
  while (frame.size() > nSize) {
    nData -= frame.size() - nSize;
    frame = qkframes::OkFrame(RandomData(nData, 2), qkframes::Encoding::kGzip, Lines());
  }
  return frame;
}

// One service and task for every run: not started, so reports go nowhere
// and only the decoding and storing are measured.
CCmdTask* BenchTask() {
  static CQKCmdService* s_pService = new CQKCmdService;
  static CCmdTask* s_pTask = [] {
    auto* pTask = static_cast<CCmdTask*>(s_pService->CreateTask());
    pTask->SetModule("bench");
    pTask->SetCommand("decode");
    return pTask;
  }();
  return s_pTask;
}

void Decode(benchmark::State& state, const std::string& frame) {
  CCmdTask* pTask = BenchTask();
  const BYTE* p = reinterpret_cast<const BYTE*>(frame.data());
  const int n = static_cast<int>(frame.size());
  for (auto _ : state) {
    int nConsumed = 0;
    benchmark::DoNotOptimize(pTask->DecodeFrames(p, n, &nConsumed));
    if (nConsumed != n) state.SkipWithError("frame not consumed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void BM_DecodeText(benchmark::State& state) {
  Decode(state, TextFrameOf(static_cast<size_t>(state.range(0))));
}
void BM_DecodeBinary(benchmark::State& state) {
  Decode(state, BinaryFrameOf(static_cast<size_t>(state.range(0))));
}
void BM_Memcpy(benchmark::State& state) {
  const std::string src = RandomData(static_cast<size_t>(state.range(0)), 3);
  std::vector<char> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(src.size()));
}

BENCHMARK(BM_Memcpy)->RangeMultiplier(4)->Range(1 << 10, 1 << 16);
BENCHMARK(BM_DecodeText)->RangeMultiplier(4)->Range(1 << 10, 1 << 16);
BENCHMARK(BM_DecodeBinary)->RangeMultiplier(4)->Range(1 << 10, 1 << 16);

// The console output, plus the throughputs kept for the table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || !run.aggregate_name.empty()) continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      m_mbps[std::stol(run.run_name.args)][run.run_name.function_name] = it->second.value / 1e6;
    }
  }
  void PrintTable() const {
    std::printf("\n%8s %14s %14s %14s %8s %8s\n", "bytes", "memcpy MB/s", "text MB/s",
                "binary MB/s", "text/mc", "bin/mc");
    for (const auto& row : m_mbps) {
      const auto get = [&](const char* pszName) {
        const auto it = row.second.find(pszName);
        return it == row.second.end() ? 0.0 : it->second;
      };
      const double memcpyMbps = get("BM_Memcpy");
      const double text = get("BM_DecodeText");
      const double binary = get("BM_DecodeBinary");
      std::printf("%8ld %14.0f %14.0f %14.0f %8.3f %8.3f\n", row.first, memcpyMbps, text, binary,
                  memcpyMbps > 0 ? text / memcpyMbps : 0.0,
                  memcpyMbps > 0 ? binary / memcpyMbps : 0.0);
    }
  }

 private:
  // By size, then by benchmark.
  std::map<long, std::map<std::string, double>> m_mbps;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTable();
  benchmark::Shutdown();
  return 0;
}
