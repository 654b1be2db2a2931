#ifndef ZAZ_TOOLS_QKCMD_SERVER_DEMOCOMMANDS_H_
#define ZAZ_TOOLS_QKCMD_SERVER_DEMOCOMMANDS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/qkcmd-server/Answer.h"
#include "tools/qkcmd-server/CommandContext.h"

namespace qkserver {

// The built-in commands of module "demo":
//   echo       the body back, in parts of up to 60000 bytes; expires in 60 s
//   clock      the server's time as wire time; expires in 1 s
//   quotes     four gzip parts with X-TOTALNO, versioned; expires in 300 s
//   big        SIZE[K|M|G] [CHUNK [gzip|text]] in the body (or
//              ?size=&chunk=&encoding=): SIZE bytes in parts of CHUNK bytes
//              (default 65536; text parts at most 60000), gzip binary frames
//              unless text is asked for, streamed
//   fail       X-CODE 500, X-DESC the body or "demo failure"
//   versioned  one text part, X-ETAG the version time; expires in 2 s
//   params     the request's APPID and parameter lines as text
// Versioned commands answer 304 while the request's X-ETag names the
// server's version time.
class DemoCommands {
 public:
  static constexpr long kEchoLifetime = 60;
  static constexpr long kClockLifetime = 1;
  static constexpr long kQuotesLifetime = 300;
  static constexpr long kBigLifetime = 60;
  static constexpr long kVersionedLifetime = 2;
  static constexpr size_t kBigDefaultChunk = 65536;
  static constexpr size_t kBigMaxChunk = 98304;
  static constexpr unsigned long long kBigMaxSize = 1ULL << 32;

  // Nullopt when "demo" has no such command.
  std::optional<Answer> Run(const std::string& command, const CommandContext& context);

  static const std::vector<std::string>& Names();
  static const std::vector<std::string>& Quotes();

  // The data of part `seq` (from 1) of a big answer cut into `length`-byte
  // parts: the same for the same arguments, so that readers can check it.
  static Bytes BigPartData(long seq, size_t length);

 private:
  Answer Big(const CommandContext& context);
  // BigPartData as sent, gzip or raw, with its byte sum, kept: parts
  // repeat, so an answer of any size costs a few compressions.
  struct BigPart {
    Bytes wire;
    std::uint8_t sum = 0;
  };
  std::shared_ptr<const BigPart> BigPartWire(long seq, size_t length, bool text);
  static Bytes BigTextFrame(const std::string& headerText, const BigPart& part);

  std::mutex mu_;  // guards cache_
  std::map<std::tuple<long, size_t, bool>, std::shared_ptr<const BigPart>> cache_;
};

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_DEMOCOMMANDS_H_
