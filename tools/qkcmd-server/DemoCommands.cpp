/*
 * Builds the answers of the demo module, with one branch per command name. Short answers are
 * complete before Run returns, while the big command hands back a generator that makes one frame
 * per call. The frames of big draw on a cache of prepared parts, the only state that changes
 * between requests, and a mutex guards it. The helpers at the top are pure functions that read
 * sizes and query strings or fill in the expiry and version of an answer.
 */
#include "tools/qkcmd-server/DemoCommands.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace qkserver {
namespace {

// How many different big parts there are; part seq repeats part seq - 16.
constexpr long kBigPatterns = 16;
// Counted in entries, not bytes. One chunk size and encoding fills at most 16 entries for its full
// parts, plus one for a shorter last part.
constexpr size_t kBigCacheLimit = 64;

std::string_view Trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// "123", "64K", "32M", "1G" (binary multiples).
bool Size(std::string_view text, unsigned long long* out) {
  unsigned long long factor = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'k':
      case 'K':
        factor = 1ULL << 10;
        break;
      case 'm':
      case 'M':
        factor = 1ULL << 20;
        break;
      case 'g':
      case 'G':
        factor = 1ULL << 30;
        break;
      default:
        break;
    }
    // A lone "K" becomes empty here and is refused below.
    if (factor != 1) text.remove_suffix(1);
  }
  unsigned long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must reach the end of the text, so "12x", "1 M" and "-5" all fail, and from_chars
  // itself reports a value beyond 64 bits.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  // Tested by division because the product itself could wrap: for "17179869184G" the value is
  // 2^34, the limit is 2^34 - 1, and the text is refused instead of yielding 0.
  if (value > (~0ULL) / factor) return false;
  *out = value * factor;
  return true;
}

// The value of `name` in a query string "a=1&b=2"; nullopt when absent.
std::optional<std::string_view> QueryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    size_t eq = item.find('=');
    // Without '=' the whole item is the name, and its value is empty rather than absent. The first
    // match wins, and values come back as they stand, with no percent decoding.
    if (item.substr(0, eq) == name) {
      return eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

AnswerMeta Expiring(const CommandContext& context, long lifetime) {
  AnswerMeta meta;
  meta.expire = context.now + lifetime;
  return meta;
}

// The 304 and the full answer get the same expiry and version, because both are set before the
// request's tag is compared.
Answer Versioned(const CommandContext& context, long lifetime, std::vector<Part> parts) {
  AnswerMeta meta = Expiring(context, lifetime);
  meta.etag = context.version;
  if (IsCurrent(context.request.params.etag, context.version)) return NotModifiedAnswer(meta);
  return PartsAnswer(parts, meta);
}

}  // namespace

// Must agree with the names Run compares against; nothing ties the two together. The static local
// is built once, on first use, so the reference stays valid for callers.
const std::vector<std::string>& DemoCommands::Names() {
  static const std::vector<std::string> names = {"echo", "clock",     "quotes", "big",
                                                 "fail", "versioned", "params"};
  return names;
}

const std::vector<std::string>& DemoCommands::Quotes() {
  static const std::vector<std::string> quotes = {
      "A command sent is half answered.",
      "Fresh answers keep; stale ones ask again.",
      "Every part arrives in its own frame, and every frame keeps its own sum.",
      "When nothing has changed, say so in three digits.",
  };
  return quotes;
}

Bytes DemoCommands::BigPartData(long seq, size_t length) {
  static constexpr char kAlphabet[] = "etaoinshrdlu .,\n";
  // The seed must not be 0, since the shifts below would then give 0 forever. The remainder plus 1
  // runs from 1 to 16, and an odd multiplier keeps each product nonzero in 32 bits. Part 17 gives
  // 16 % 16 + 1 = 1, the seed of part 1.
  std::uint32_t x = 0x9e3779b9u * static_cast<std::uint32_t>((seq - 1) % kBigPatterns + 1);
  Bytes data(length, '\0');
  for (size_t i = 0; i < length; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The alphabet has exactly 16 characters, so the low four bits reach each of them and never
    // the closing NUL. None is a control byte except the newline.
    data[i] = kAlphabet[x & 15];
  }
  return data;
}

std::shared_ptr<const DemoCommands::BigPart> DemoCommands::BigPartWire(long seq, size_t length,
                                                                       bool text) {
  // The length belongs in the key because the last part of an answer may be shorter than the
  // others, and the encoding because the stored bytes differ.
  auto key = std::make_tuple((seq - 1) % kBigPatterns, length, text);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  }
  // Built outside the lock so that compression doesn't hold up other requests. Two threads may
  // then build the same part; emplace keeps the first, and both copies hold equal data.
  auto part = std::make_shared<BigPart>();
  part->wire = BigPartData(seq, length);
  if (!text) part->wire = qkframes::Gzip(part->wire);
  part->sum = qkframes::CheckByte(part->wire);
  std::lock_guard<std::mutex> lock(mu_);
  // Emptying the whole map is harmless to frames in progress, as their shared_ptr keeps the part
  // alive.
  if (cache_.size() >= kBigCacheLimit) cache_.clear();
  cache_.emplace(key, part);
  return part;
}

Bytes DemoCommands::BigTextFrame(const std::string& headerText, const BigPart& part) {
  // As qkframes::TextFrame makes it, with the data's sum taken from the
  // cache instead of summing and searching every byte again.
  Bytes frame;
  // The 5 bytes besides header and data are the start byte, the sum, the content type, the NUL and
  // the end byte.
  frame.reserve(headerText.size() + part.wire.size() + 5);
  frame.push_back(static_cast<char>(FrameFormat::kStart));
  // Holds the place of the sum, which is written to frame[1] at the end.
  frame.push_back('\0');
  frame.push_back(static_cast<char>(FrameFormat::kContentType));
  frame.append(headerText);
  frame.push_back('\0');
  frame.append(part.wire);
  frame.push_back(static_cast<char>(FrameFormat::kTextEnd));
  // Sums of pieces add up modulo 256, so the cached one can be reused. The NUL between header and
  // data would add 0 and is left out.
  const unsigned sum = FrameFormat::kContentType + qkframes::CheckByte(headerText) + part.sum;
  frame[1] = static_cast<char>(sum & 0xff);
  return frame;
}

Answer DemoCommands::Big(const CommandContext& context) {
  unsigned long long size = 0, chunk = kBigDefaultChunk;
  std::string_view body = Trim(context.request.body);
  std::string_view sizeText, chunkText, encodingText;
  if (!body.empty()) {
    size_t blank = body.find_first_of(" \t");
    sizeText = body.substr(0, blank);
    // The body is split at blanks into size, chunk and the rest, so "1M 64K text" gives three
    // words. Anything after a third word stays in the encoding and is refused below.
    if (blank != std::string_view::npos) chunkText = Trim(body.substr(blank));
    blank = chunkText.find_first_of(" \t");
    if (blank != std::string_view::npos) {
      encodingText = Trim(chunkText.substr(blank));
      chunkText = chunkText.substr(0, blank);
    }
  } else {
    // A missing size turns into empty text, which Size refuses; a missing chunk or encoding keeps
    // its default.
    sizeText = QueryValue(context.query, "size").value_or("");
    chunkText = QueryValue(context.query, "chunk").value_or("");
    encodingText = QueryValue(context.query, "encoding").value_or("");
  }
  if (!Size(sizeText, &size) || size == 0 || size > kBigMaxSize) {
    return ErrorAnswer("big needs a size from 1 byte to 4G, as in '1M'");
  }
  if (!chunkText.empty() && (!Size(chunkText, &chunk) || chunk == 0 || chunk > kBigMaxChunk)) {
    return ErrorAnswer("big chunk must be from 1 to 98304 bytes");
  }
  const bool text = encodingText == "text";
  if (!text && !encodingText.empty() && encodingText != "gzip") {
    return ErrorAnswer("big encoding must be gzip or text");
  }
  // The default chunk of 65536 is above this limit too, so a text answer has to name its chunk.
  if (text && chunk > kMaxTextPart)
    return ErrorAnswer("big text chunk must be at most 60000 bytes");
  // Rounds up: 150000 bytes in chunks of 65536 make (150000 + 65535) / 65536 = 3 parts, the last
  // with 150000 - 131072 = 18928 bytes.
  long total = static_cast<long>((size + chunk - 1) / chunk);
  AnswerMeta meta = Expiring(context, kBigLifetime);
  Answer answer;
  long seq = 0;
  // Everything is captured by value except this object, which must outlive the answer because the
  // cache is reached through it. The lambda is mutable so that its own seq advances with each
  // call.
  answer.generator = [this, meta, total, size, chunk, seq, text]() mutable -> std::optional<Bytes> {
    if (seq == total) return std::nullopt;
    ++seq;
    unsigned long long offset = static_cast<unsigned long long>(seq - 1) * chunk;
    size_t length = static_cast<size_t>(std::min(chunk, size - offset));
    qkframes::HeaderLines lines;
    lines.Code(200).SeqNo(seq).TotalNo(total);
    lines.Expire(*meta.expire);
    // Only the last frame is marked complete; the next call then returns nullopt and ends the
    // stream.
    if (seq == total) lines.Complete(true);
    auto part = BigPartWire(seq, length, text);
    if (text) return BigTextFrame(lines.Text(), *part);
    return qkframes::BinaryFrame(qkframes::Payload(lines.Text(), part->wire));
  };
  return answer;
}

// Comparison is exact and case-sensitive, and an unknown name returns nullopt rather than an error
// answer, leaving the caller to decide.
std::optional<Answer> DemoCommands::Run(const std::string& command, const CommandContext& context) {
  const Bytes& body = context.request.body;
  if (command == "echo") {
    if (body.empty()) return ErrorAnswer("nothing to echo: the body is empty");
    return PartsAnswer(SplitParts(body, kMaxTextPart), Expiring(context, kEchoLifetime));
  }
  if (command == "clock") {
    return PartsAnswer({Part{qkframes::FormatWireTime(context.now), qkframes::Encoding::kText}},
                       Expiring(context, kClockLifetime));
  }
  if (command == "quotes") {
    std::vector<Part> parts;
    for (const std::string& quote : Quotes()) parts.push_back({quote, qkframes::Encoding::kGzip});
    // The parts are built before the version check, so they are simply dropped when the answer is
    // a 304.
    return Versioned(context, kQuotesLifetime, parts);
  }
  if (command == "big") return Big(context);
  if (command == "fail") {
    return ErrorAnswer(body.empty() ? std::string("demo failure") : std::string(Trim(body)));
  }
  if (command == "versioned") {
    return Versioned(
        context, kVersionedLifetime,
        {Part{"version " + qkframes::FormatWireTime(context.version), qkframes::Encoding::kText}});
  }
  if (command == "params") {
    const qkframes::CommandParams& p = context.request.params;
    std::string text = "APPID:" + context.appId + "\nX-CacheKey:" + p.cacheKey +
                       "\nX-ETag:" + p.etag + "\nX-Lang:" + p.lang + "\nX-UID:" + p.uid +
                       "\nX-Token:" + p.token + "\nbody:" + std::to_string(body.size()) +
                       " bytes\n";
    // Neither expiry nor version is set, as the text mirrors this one request.
    return PartsAnswer({Part{text, std::nullopt}}, AnswerMeta{});
  }
  return std::nullopt;
}

}  // namespace qkserver
