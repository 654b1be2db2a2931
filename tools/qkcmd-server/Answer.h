#ifndef ZAZ_TOOLS_QKCMD_SERVER_ANSWER_H_
#define ZAZ_TOOLS_QKCMD_SERVER_ANSWER_H_

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/frames/Frames.h"

namespace qkserver {

using qkframes::Bytes;

// What a command sends back: the HTTP status, the "QK_Error" header (left
// out when empty), and the body as frames. A generator, when set, yields
// further frames after `frames` one at a time, so that a large answer is
// never held whole; it is called from one thread only.
struct Answer {
  int httpStatus = 200;
  std::string qkError;
  std::vector<Bytes> frames;
  std::function<std::optional<Bytes>()> generator;
  // The body as it goes out when it is not framed (an HTTP error).
  Bytes plainBody;

  static Answer HttpError(int status, const std::string& qkError);
};

// The facts that every frame of an answer repeats.
struct AnswerMeta {
  std::optional<std::time_t> expire;  // X-EXPIRE
  std::optional<std::time_t> etag;    // X-ETAG
  std::optional<long> totalNo;        // X-TOTALNO; unset: the number of parts
  qkframes::HeaderLines extra;        // further lines of every frame
};

struct Part {
  Bytes data;
  std::optional<qkframes::Encoding> encoding;  // unset: text when it fits, else gzip
};

// Frames for `parts`, numbered from 1 (X-SEQNO), X-COMPLETE:1 on the last.
Answer PartsAnswer(const std::vector<Part>& parts, const AnswerMeta& meta);
// One 304 frame carrying the meta's expiry and ETag.
Answer NotModifiedAnswer(const AnswerMeta& meta);
// One frame with `code` (500 unless told) and X-DESC.
Answer ErrorAnswer(const std::string& desc, const AnswerMeta& meta = {}, int code = 500);

// `data` cut into parts of at most `chunk` bytes; an empty `data` gives none.
std::vector<Part> SplitParts(const Bytes& data, size_t chunk);

// Text frames beyond this size would not fit the client's decode window.
constexpr size_t kMaxTextPart = 60000;

// The encoding a part gets when it names none.
qkframes::Encoding ChooseEncoding(const Bytes& data);

// True when the request's X-ETag names `version`.
bool IsCurrent(const std::string& requestETag, std::time_t version);

// `text` with every byte that may not stand in a header line or HTTP header
// replaced by '?', cut to `max` bytes.
std::string Printable(const std::string& text, size_t max = 200);

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_ANSWER_H_
