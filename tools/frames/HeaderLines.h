#ifndef ZAZ_TOOLS_FRAMES_HEADERLINES_H_
#define ZAZ_TOOLS_FRAMES_HEADERLINES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace qkframes {

// Builds the header text of a frame payload: one "name:value" line per call,
// each ended by CR LF, in the order of the calls.
//
// Names and values may not hold CR, LF, NUL, 0x03 or 0x04 (they would end
// the line, the header text or the frame); a name may not be empty or hold
// a colon. Such input throws std::invalid_argument.
class HeaderLines {
 public:
  HeaderLines& Code(int code);               // X-CODE
  HeaderLines& Expire(std::int64_t when);    // X-EXPIRE, as local wire time
  HeaderLines& ETag(std::int64_t version);   // X-ETAG, as local wire time
  HeaderLines& SeqNo(long seq);              // X-SEQNO
  HeaderLines& TotalNo(long total);          // X-TOTALNO
  HeaderLines& Complete(bool complete);      // X-COMPLETE:1 or 0
  HeaderLines& Desc(std::string_view text);  // X-DESC
  HeaderLines& Add(std::string_view name, std::string_view value);
  HeaderLines& Append(const HeaderLines& other);

  const std::string& Text() const { return text_; }
  bool Empty() const { return text_.empty(); }

  // True when `text` can stand in a name or value.
  static bool IsClean(std::string_view text);

 private:
  std::string text_;
};

}  // namespace qkframes

#endif  // ZAZ_TOOLS_FRAMES_HEADERLINES_H_
