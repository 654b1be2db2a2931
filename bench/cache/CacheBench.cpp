// The disk cache's cost. A 1,000-part answer (1 KiB parts, demo/big) from
// qkcmd-server in another process, fetched with a cache key (a new key each
// run, so each writes its file) and without: time from Start to the
// complete part, and the bytes this process wrote until the cache file was
// whole (/proc/self/io write_bytes, and wchar: bytes passed to write
// calls). Then a cache hit, a new task of a cached key reporting the
// answer, against reading the same file with read(2); and what the Release
// of a task holding a cached 10 MiB answer writes.
//
//   bench_cache [--runs N] [--parts N]
//
// The data folder is made under the working folder, which should be on a
// disk (a tmpfs counts no write_bytes).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/BenchRig.h"
#include "bench/common/LibraryHost.h"
#include "bench/common/ProcessStats.h"
#include "bench/common/Stats.h"

namespace {

using zazbench::Clock;
namespace fs = std::filesystem;

constexpr size_t kPart = 1024;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The largest file directly in the data folder's tree: the cache file just
// written (temporary files are removed or renamed).
fs::path LargestFile(const fs::path& dir, std::uintmax_t* pSize) {
  fs::path largest;
  *pSize = 0;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::uintmax_t size = entry.file_size(ec);
    if (!ec && size > *pSize) {
      *pSize = size;
      largest = entry.path();
    }
  }
  return largest;
}

// The files of at least `nBytes` in the folder's tree.
long CountFiles(const fs::path& dir, std::uintmax_t nBytes) {
  long count = 0;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
    if (entry.is_regular_file(ec) && entry.file_size(ec) >= nBytes && !ec) ++count;
  }
  return count;
}

// Waits (bounded) until `count` files of at least `nBytes` are in the
// folder: the cache is written once the run has brought the answer, which
// may be just after its complete part was reported.
bool WaitForFiles(const fs::path& dir, std::uintmax_t nBytes, long count) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (CountFiles(dir, nBytes) < count) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

double ReadFile(const fs::path& path, std::vector<char>* pBuffer) {
  const auto start = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  size_t nTotal = 0;
  for (;;) {
    const ssize_t n = ::read(fd, pBuffer->data(), pBuffer->size());
    if (n <= 0) break;
    nTotal += static_cast<size_t>(n);
  }
  ::close(fd);
  return nTotal > 0 ? Since(start) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  long parts = 1000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--runs") {
      runs = std::atoi(argv[i + 1]);
    } else if (name == "--parts") {
      parts = std::atol(argv[i + 1]);
    } else {
      runs = 0;
    }
  }
  if (runs <= 0 || parts <= 0 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: bench_cache [--runs N] [--parts N]\n");
    return 2;
  }
  zazbench::BenchRig rig;
  if (!rig.Start()) return 1;
  zazbench::LibraryHost host(rig.Server(), fs::current_path());
  const size_t nBytes = static_cast<size_t>(parts) * kPart;
  zazbench::TaskSettings settings;
  settings.command = "big";
  settings.body = std::to_string(nBytes) + " " + std::to_string(kPart);
  const auto timeout = std::chrono::seconds(120);

  std::vector<double> plain, keyed, writeBytes, writtenChars;
  std::uintmax_t nFileSize = 0;
  std::string lastKey;
  bool ok = true;
  for (int run = 0; run < runs && ok; ++run) {
    settings.cacheKey.clear();
    DORevEdo::ICmdTask* pTask = host.NewTask(settings);
    auto start = Clock::now();
    ok = host.RunOnce(pTask, timeout);
    plain.push_back(Since(start));
    host.Release(pTask);

    const fs::path runDir = host.DataDir();
    settings.cacheKey = lastKey = "bench-" + std::to_string(run);
    const zazbench::ProcessStats before = zazbench::ProcessStats::Now();
    pTask = host.NewTask(settings);
    start = Clock::now();
    ok = host.RunOnce(pTask, timeout) && ok;
    keyed.push_back(Since(start));
    host.Release(pTask);
    // Each key's file is new and the earlier ones stay.
    ok = ok && WaitForFiles(runDir, nBytes, run + 1);
    const zazbench::ProcessStats after = zazbench::ProcessStats::Now();
    LargestFile(runDir, &nFileSize);
    writeBytes.push_back(static_cast<double>(after.writeBytes - before.writeBytes));
    writtenChars.push_back(static_cast<double>(after.writtenChars - before.writtenChars));
  }

  // A hit: a new task of the last key finds its unexpired file.
  std::vector<double> hits, reads;
  std::uintmax_t nSize = 0;
  const fs::path file = LargestFile(host.DataDir(), &nSize);
  std::vector<char> buffer(1 << 20);
  settings.cacheKey = lastKey;
  for (int run = 0; run < runs && ok; ++run) {
    DORevEdo::ICmdTask* pTask = host.NewTask(settings);
    const auto start = Clock::now();
    ok = host.RunOnce(pTask, timeout);
    hits.push_back(Since(start));
    host.Release(pTask);
    reads.push_back(ReadFile(file, &buffer));
  }

  // Release of a task that holds a cached 10 MiB answer: what it writes.
  // The removal runs on the worker before the small run queued after it.
  double releaseWritten = 0;
  if (ok) {
    zazbench::TaskSettings big = settings;
    big.body = "10M";
    big.cacheKey = "bench-release";
    DORevEdo::ICmdTask* pTask = host.NewTask(big);
    ok = host.RunOnce(pTask, timeout) && WaitForFiles(host.DataDir(), 10u << 20, 1);
    zazbench::TaskSettings small;
    small.command = "echo";
    small.body = "after";
    DORevEdo::ICmdTask* pAfter = host.NewTask(small);
    const zazbench::ProcessStats before = zazbench::ProcessStats::Now();
    host.Release(pTask);
    ok = host.RunOnce(pAfter, timeout) && ok;
    releaseWritten =
        static_cast<double>(zazbench::ProcessStats::Now().writtenChars - before.writtenChars);
    host.Release(pAfter);
  }

  const double plainTime = zazbench::Median(plain);
  const double keyedTime = zazbench::Median(keyed);
  const double written = zazbench::Median(writeBytes);
  const double chars = zazbench::Median(writtenChars);
  const double file_mb = static_cast<double>(nFileSize) / 1e6;
  std::printf("%ld-part answer of %zu-byte parts, %d runs%s\n", parts, kPart, runs,
              ok ? "" : "  (FAILED RUNS)");
  std::printf("  without a cache key %.4f s, with one %.4f s: ratio %.2f\n", plainTime, keyedTime,
              plainTime > 0 ? keyedTime / plainTime : 0);
  std::printf(
      "  written for one answer: %.2f MB to storage, %.2f MB in write calls; "
      "the file is %.2f MB (%.2fx)\n",
      written / 1e6, chars / 1e6, file_mb, file_mb > 0 ? chars / 1e6 / file_mb : 0);
  const double hit = zazbench::Median(hits);
  const double read = zazbench::Median(reads);
  std::printf("  cache hit %.1f us, read(2) of the file %.1f us: ratio %.1f\n", hit * 1e6,
              read * 1e6, read > 0 ? hit / read : 0);
  std::printf("  Release of a task holding a cached 10 MiB answer: %.2f MB written\n",
              releaseWritten / 1e6);
  zazbench::ResultLine("cache")
      .Add("parts", static_cast<double>(parts))
      .Add("plain_s", plainTime)
      .Add("keyed_s", keyedTime)
      .Add("ratio", plainTime > 0 ? keyedTime / plainTime : 0)
      .Add("write_bytes", written)
      .Add("wchar", chars)
      .Add("file_bytes", static_cast<double>(nFileSize))
      .Add("written_per_file", nFileSize > 0 ? chars / static_cast<double>(nFileSize) : 0)
      .Add("hit_us", hit * 1e6)
      .Add("read_us", read * 1e6)
      .Add("hit_ratio", read > 0 ? hit / read : 0)
      .Add("release_written", releaseWritten)
      .Add("ok", ok ? "1" : "0")
      .Print();
  return ok ? 0 : 1;
}
