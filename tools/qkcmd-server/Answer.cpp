/*
 * Turns results into an Answer: either an unframed HTTP error, or frames under HTTP status 200,
 * where a 304 or error code travels inside the frame. The framed builders share one helper for the
 * meta's lines, and error texts pass through Printable first.
 */
#include "tools/qkcmd-server/Answer.h"

#include <algorithm>

namespace qkserver {

using qkframes::Encoding;
using qkframes::HeaderLines;

Answer Answer::HttpError(int status, const std::string& qkError) {
  Answer answer;
  answer.httpStatus = status;
  answer.qkError = Printable(qkError);
  // The newline is added after Printable, which would turn it into '?'.
  answer.plainBody = answer.qkError + "\n";
  return answer;
}

namespace {

HeaderLines Common(const AnswerMeta& meta) {
  HeaderLines lines;
  if (meta.expire) lines.Expire(*meta.expire);
  if (meta.etag) lines.ETag(*meta.etag);
  lines.Append(meta.extra);
  return lines;
}

}  // namespace

Encoding ChooseEncoding(const Bytes& data) {
  return data.size() <= kMaxTextPart && qkframes::FitsTextFrame(data) ? Encoding::kText
                                                                      : Encoding::kGzip;
}

Answer PartsAnswer(const std::vector<Part>& parts, const AnswerMeta& meta) {
  Answer answer;
  // A preset total wins over the count, so X-TOTALNO can differ from the frames made here.
  long total = meta.totalNo.value_or(static_cast<long>(parts.size()));
  for (size_t i = 0; i < parts.size(); ++i) {
    HeaderLines lines;
    lines.SeqNo(static_cast<long>(i + 1)).TotalNo(total).Append(Common(meta));
    if (i + 1 == parts.size()) lines.Complete(true);
    const Part& part = parts[i];
    answer.frames.push_back(
        qkframes::OkFrame(part.data, part.encoding.value_or(ChooseEncoding(part.data)), lines));
  }
  return answer;
}

Answer NotModifiedAnswer(const AnswerMeta& meta) {
  Answer answer;
  answer.frames.push_back(qkframes::NotModifiedFrame(Common(meta)));
  return answer;
}

Answer ErrorAnswer(const std::string& desc, const AnswerMeta& meta, int code) {
  Answer answer;
  answer.frames.push_back(qkframes::ErrorFrame(Printable(desc), Common(meta), code));
  return answer;
}

std::vector<Part> SplitParts(const Bytes& data, size_t chunk) {
  std::vector<Part> parts;
  // `chunk` must be above 0, or `pos` never advances. Ten bytes with chunk 4 give parts of 4, 4
  // and 2.
  for (size_t pos = 0; pos < data.size(); pos += chunk) {
    parts.push_back(Part{data.substr(pos, chunk), std::nullopt});
  }
  return parts;
}

bool IsCurrent(const std::string& requestETag, std::time_t version) {
  auto sent = qkframes::ParseWireTime(requestETag);
  // Only an exact match counts; an unreadable tag or a later time is not current.
  return sent && *sent == version;
}

std::string Printable(const std::string& text, size_t max) {
  std::string out = text.substr(0, max);
  std::replace_if(
      out.begin(), out.end(),
      [](char c) {
        // Where char is signed, bytes from 0x80 up would compare as negative and be replaced; the
        // cast keeps UTF-8 bytes.
        unsigned char u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
      },
      '?');
  return out;
}

}  // namespace qkserver
