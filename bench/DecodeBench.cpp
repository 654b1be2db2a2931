// Frame decoding throughput, text and gzip frames of 1 KiB to 64 KiB of
// JSON-like data (which compresses as real answers do), against the plain
// decoder that the libcurl baselines use (same check, same inflate, every
// part kept) on the same frames:
//   BM_Decode*     CCmdTask::DecodeFrames, each frame stored as a part
//   BM_Plain*      PlainFrameDecoder
// After the runs a table gives MB/s (of frame bytes for text, of data for
// gzip) and the ratios of the
// library to the plain decoder, with result lines for bench/report.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/common/PlainFrameDecoder.h"
#include "bench/common/Stats.h"
#include "svc/QKCmdService.h"
#include "task/CmdTask.h"
#include "tools/frames/Frames.h"

namespace {

using DORevEdo::CCmdTask;
using DORevEdo::CQKCmdService;

// Records of a product list, as a command server would send them: about
// six to one under gzip, never a 03 or 04.
std::string JsonLikeData(size_t n) {
  static const char* const kNames[] = {"apples",  "pears",   "plums",   "cherries",
                                       "quinces", "damsons", "medlars", "figs"};
  static const char* const kTags[] = {"fresh", "local", "organic", "sale", "new"};
  std::string s;
  s.reserve(n + 200);
  unsigned x = 2463534242u;
  for (unsigned id = 1; s.size() < n; ++id) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s += "{\"id\":" + std::to_string(id) + ",\"name\":\"" + kNames[x % 8] +
         "\",\"price\":" + std::to_string(x % 10000 / 100) + "." + std::to_string(x % 100) +
         ",\"stock\":" + std::to_string(x % 977) + ",\"tags\":[\"" + kTags[x % 5] + "\",\"" +
         kTags[(x >> 8) % 5] + "\"]},\n";
  }
  s.resize(n);
  return s;
}

// The first of many parts, again and again: it replaces itself and the answer never
// ends, so every frame is stored in full.
const qkframes::HeaderLines& Lines() {
  static const qkframes::HeaderLines lines =
      qkframes::HeaderLines().SeqNo(1).TotalNo(100000).ETag(1700000000);
  return lines;
}

// A text frame of exactly nSize bytes (text frames hold at most 65,535).
std::string TextFrameOf(size_t nSize) {
  const size_t nOverhead = qkframes::OkFrame("", qkframes::Encoding::kText, Lines()).size();
  return qkframes::OkFrame(JsonLikeData(nSize - nOverhead), qkframes::Encoding::kText, Lines());
}

// A gzip frame carrying nSize bytes of data.
std::string BinaryFrameOf(size_t nSize) {
  return qkframes::OkFrame(JsonLikeData(nSize), qkframes::Encoding::kGzip, Lines());
}

size_t FrameSize(const benchmark::State& state) {
  return std::min<size_t>(static_cast<size_t>(state.range(0)), FrameFormat::kMaxFrameLength - 6);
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

// The decoder says how a block ended either as a flag (older libraries, the
// baseline of this bench) or as an outcome.
[[maybe_unused]] bool DecodeFailed(BOOL bDecoded) { return !bDecoded; }
template <class Outcome>
bool DecodeFailed(const Outcome& outcome) {
  return outcome.IsFailed();
}

void Decode(benchmark::State& state, const std::string& frame, size_t nData) {
  CCmdTask* pTask = BenchTask();
  const BYTE* p = reinterpret_cast<const BYTE*>(frame.data());
  const int n = static_cast<int>(frame.size());
  for (auto _ : state) {
    int nConsumed = 0;
    const bool bFailed = DecodeFailed(pTask->DecodeFrames(p, n, &nConsumed));
    if (bFailed || nConsumed != n) {
      state.SkipWithError("frame not decoded");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * nData));
}

void PlainWith(benchmark::State& state, const std::string& frame, size_t nData,
               zazbench::PlainFrameDecoder::Inflater inflater) {
  zazbench::PlainFrameDecoder decoder(inflater);
  const auto* p = reinterpret_cast<const std::uint8_t*>(frame.data());
  for (auto _ : state) {
    decoder.Reset();
    decoder.Add(p, frame.size());
    if (decoder.Parts() != 1 || decoder.BadFrames() != 0) state.SkipWithError("not decoded");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * nData));
}

void Plain(benchmark::State& state, const std::string& frame, size_t nData) {
  PlainWith(state, frame, nData, zazbench::PlainFrameDecoder::kZlib);
}
void PlainLibdeflate(benchmark::State& state, const std::string& frame, size_t nData) {
  PlainWith(state, frame, nData, zazbench::PlainFrameDecoder::kLibdeflate);
}

// Text frames of the size given, gzip frames of that much data; throughput
// counts frame bytes of the one, data bytes of the other.
using Runner = void (*)(benchmark::State&, const std::string&, size_t);
void Text(benchmark::State& state, Runner run) {
  const std::string frame = TextFrameOf(FrameSize(state));
  run(state, frame, frame.size());
}
void Binary(benchmark::State& state, Runner run) {
  run(state, BinaryFrameOf(FrameSize(state)), FrameSize(state));
}

void BM_DecodeText(benchmark::State& state) { Text(state, Decode); }
void BM_DecodeBinary(benchmark::State& state) { Binary(state, Decode); }
void BM_PlainText(benchmark::State& state) { Text(state, Plain); }
void BM_PlainBinary(benchmark::State& state) { Binary(state, Plain); }
void BM_PlainBinaryLibdeflate(benchmark::State& state) { Binary(state, PlainLibdeflate); }

#define ZAZ_FRAME_SIZES RangeMultiplier(4)->Range(1 << 10, 1 << 16)
BENCHMARK(BM_DecodeText)->ZAZ_FRAME_SIZES;
BENCHMARK(BM_PlainText)->ZAZ_FRAME_SIZES;
BENCHMARK(BM_DecodeBinary)->ZAZ_FRAME_SIZES;
BENCHMARK(BM_PlainBinary)->ZAZ_FRAME_SIZES;
BENCHMARK(BM_PlainBinaryLibdeflate)->ZAZ_FRAME_SIZES;

// The console output, plus the throughputs kept for the table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions, only the medians.
      if (!run.aggregate_name.empty() && run.aggregate_name != "median") continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      std::string name = run.run_name.function_name;
      m_mbps[std::stol(run.run_name.args)][name] = it->second.value / 1e6;
    }
  }
  void PrintTable() const {
    std::printf("\nMB/s of text frames, of gzip data; the plain decoder with zlib%s\n",
                zazbench::PlainFrameDecoder::HasLibdeflate() ? " and with libdeflate" : "");
    std::printf("%8s %10s %10s %8s %10s %10s %8s %10s\n", "bytes", "text", "plain", "ratio", "gzip",
                "zlib", "ratio", "libdeflate");
    for (const auto& row : m_mbps) {
      const auto get = [&](const char* pszName) {
        const auto it = row.second.find(pszName);
        return it == row.second.end() ? 0.0 : it->second;
      };
      const double text = get("BM_DecodeText"), plainText = get("BM_PlainText");
      const double gzip = get("BM_DecodeBinary"), plainGzip = get("BM_PlainBinary");
      const double libdeflate = get("BM_PlainBinaryLibdeflate");
      std::printf("%8ld %10.0f %10.0f %8.3f %10.0f %10.0f %8.3f %10.0f\n", row.first, text,
                  plainText, plainText > 0 ? text / plainText : 0.0, gzip, plainGzip,
                  plainGzip > 0 ? gzip / plainGzip : 0.0, libdeflate);
      for (const char* pszEncoding : {"text", "gzip"}) {
        const bool bText = pszEncoding[0] == 't';
        const double lib = bText ? text : gzip, plain = bText ? plainText : plainGzip;
        zazbench::ResultLine("decode")
            .Add("encoding", pszEncoding)
            .Add("frame", static_cast<double>(row.first))
            .Add("lib_mbps", lib)
            .Add("plain_mbps", plain)
            .Add("ratio", plain > 0 ? lib / plain : 0)
            .Add("plain_libdeflate_mbps", bText ? 0.0 : libdeflate)
            .Print();
      }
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
