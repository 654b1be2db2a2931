// An answer of one to four parts (text or gzip, any bytes) decoded by one
// task and written to its cache file; a second task with the same keys must
// load exactly those parts back, no more and no other.
//
// Input: a byte for the part count, the order and the encodings, then for
// each part a length byte and its bytes (an empty part becomes "-").
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzService.h"
#include "task/CmdTask.h"
#include "tools/frames/Frames.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void SetKeys(DORevEdo::CCmdTask* pTask) {
  pTask->SetModule("m");
  pTask->SetCommand("c");
  pTask->SetCacheKey("round-trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const long nTotal = 1 + (data[0] & 3);
  const bool bReversed = (data[0] & 4) != 0;
  std::vector<std::string> parts;
  size_t at = 1;
  for (long i = 0; i < nTotal; ++i) {
    const size_t len = at < size ? data[at++] : 0;
    const size_t n = len < size - at ? len : size - at;
    parts.emplace_back(reinterpret_cast<const char*>(data + at), n);
    at += n;
    // A frame without data is no part.
    if (parts.back().empty()) parts.back() = "-";
  }

  const std::time_t now = std::time(nullptr);
  std::string answer;
  for (long k = 0; k < nTotal; ++k) {
    const long i = bReversed ? nTotal - 1 - k : k;
    const bool bGzip = (data[0] >> (4 + i % 4)) & 1;
    std::string payload = parts[static_cast<size_t>(i)];
    if (!bGzip) {
      // A text part cannot hold the bytes that end a frame.
      for (char& c : payload) {
        if (c == 3 || c == 4) c = 'x';
      }
      parts[static_cast<size_t>(i)] = payload;
    }
    qkframes::HeaderLines headers;
    headers.SeqNo(i + 1).TotalNo(nTotal).Expire(now + 86400).ETag(now);
    answer += qkframes::OkFrame(
        payload, bGzip ? qkframes::Encoding::kGzip : qkframes::Encoding::kText, headers);
  }

  {
    DORevEdo::CCmdTask writer(zazfuzz::FuzzService());
    SetKeys(&writer);
    std::filesystem::remove(std::string(writer.GetCachePath().GetString()));
    writer.BeginRun();
    const BYTE* p = reinterpret_cast<const BYTE*>(answer.data());
    int left = static_cast<int>(answer.size());
    while (left > 0) {
      int consumed = 0;
      Check(!writer.DecodeFrames(p, left, &consumed).IsFailed());
      Check(consumed > 0 && consumed <= left);
      p += consumed;
      left -= consumed;
    }
    Check(writer.IsAnswerEnded() != FALSE);
    Check(writer.SaveCache() != FALSE);
  }

  DORevEdo::CCmdTask reader(zazfuzz::FuzzService());
  SetKeys(&reader);
  Check(reader.LoadCache() != FALSE);
  for (long seq = 1; seq <= nTotal + 1; ++seq) {
    BYTE* part = nullptr;
    UINT length = 0;
    const BOOL bFound = reader.GetData(seq, &part, &length, TRUE);
    if (seq > nTotal) {
      Check(!bFound);
    } else {
      const std::string& want = parts[static_cast<size_t>(seq - 1)];
      Check(bFound && part != nullptr && length == want.size());
      Check(std::memcmp(part, want.data(), want.size()) == 0);
    }
    delete[] part;
  }
  return 0;
}
