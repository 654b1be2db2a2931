// Splitting a request body into its parameter lines, zero byte and body.

#include <gtest/gtest.h>

#include <string>

#include "tools/frames/Frames.h"

namespace qkframes {
namespace {

// Has the shape IsToken accepts, 36 characters with hyphens after the 8th, 12th, 16th and 20th hex
// digit, so the same constant serves the round trips and the token test.
const char* const kToken = "0123abcd-0123-4567-89ab-0123456789ab";

CommandParams Sample() { return CommandParams{"key", "19700101-080000", "TW", "user", kToken}; }

TEST(RequestBodyTest, BuildsTheFiveLinesAZeroByteAndTheBody) {
  // The explicit length 4 keeps the zero inside the body; built from the bare literal, the string
  // would end after "b".
  Bytes body = BuildRequestBody(Sample(), std::string("b\0dy", 4));
  // The token line has no line break of its own: the zero byte follows it directly, and the four
  // body bytes come after that, hence the length 5.
  EXPECT_EQ(body, std::string("X-CacheKey:key\r\nX-ETag:19700101-080000\r\nX-Lang:TW\r\n"
                              "X-UID:user\r\nX-Token:") +
                      kToken + std::string("\0b\0dy", 5));
}

TEST(RequestBodyTest, ParsesWhatItBuilds) {
  CommandParams p{"", "20240131-235959", "EN", "", kToken};
  CommandRequest out;
  std::string error;
  // The body itself begins with zero bytes, so this passes only if the parser splits at the first
  // zero and leaves later ones to the body.
  ASSERT_TRUE(ParseRequestBody(BuildRequestBody(p, std::string("\0\0x", 3)), &out, &error))
      << error;
  EXPECT_EQ(out.params.cacheKey, "");
  EXPECT_EQ(out.params.etag, "20240131-235959");
  EXPECT_EQ(out.params.lang, "EN");
  EXPECT_EQ(out.params.uid, "");
  EXPECT_EQ(out.params.token, kToken);
  EXPECT_EQ(out.body, std::string("\0\0x", 3));

  // A value keeps every colon after the first; an empty body is fine.
  p.cacheKey = "a:b:";
  ASSERT_TRUE(ParseRequestBody(BuildRequestBody(p, ""), &out, &error)) << error;
  EXPECT_EQ(out.params.cacheKey, "a:b:");
  EXPECT_EQ(out.body, "");
}

TEST(RequestBodyTest, NamesWhatIsWrong) {
  // Five valid lines but no zero byte, which makes it the first failing case as it stands; the
  // cases built from it append the zero so that a different rule fails.
  const std::string good = "X-CacheKey:k\r\nX-ETag:e\r\nX-Lang:TW\r\nX-UID:u\r\nX-Token:t";
  struct Case {
    std::string raw;
    std::string error;
  };
  // Names must match exactly, including case and a space before the colon. A line break after the
  // fifth line already opens a sixth, even an empty one, and an empty head is reported as a first
  // line without a colon rather than as too few lines.
  const Case cases[] = {
      {good, "no zero byte"},
      {std::string("\0", 1), "line 1 has no colon"},
      {"X-CacheKey:k\r\nX-ETag:e\r\nX-Lang:TW\r\nX-UID:u" + std::string("\0", 1),
       "has 4 lines, expected 5"},
      {good + "\r\nX-More:1" + std::string("\0", 1), "more than 5 lines"},
      {good + "\r\n" + std::string("\0", 1), "more than 5 lines"},
      {"X-CacheKey:k\r\nX-Etag:e\r\nX-Lang:TW\r\nX-UID:u\r\nX-Token:t" + std::string("\0", 1),
       "line 2 is 'X-Etag', expected X-ETag"},
      {"X-CacheKey :k\r\nX-ETag:e\r\nX-Lang:TW\r\nX-UID:u\r\nX-Token:t" + std::string("\0", 1),
       "line 1 is 'X-CacheKey ', expected X-CacheKey"},
      {"X-CacheKey:k\r\nX-ETag\r\nX-Lang:TW\r\nX-UID:u\r\nX-Token:t" + std::string("\0", 1),
       "line 2 has no colon"},
      {"X-CacheKey:k\nX-ETag:e\r\nX-Lang:TW\r\nX-UID:u\r\nX-Token:t" + std::string("\0", 1),
       "line break inside X-CacheKey"},
  };
  for (const Case& c : cases) {
    CommandRequest out;
    std::string error;
    EXPECT_FALSE(ParseRequestBody(c.raw, &out, &error)) << c.raw;
    // Only part of the message is compared, so its wording around these fragments can change.
    EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error;
  }
}

TEST(RequestBodyTest, TokenIsALowerCaseGuidWithoutBraces) {
  EXPECT_TRUE(IsToken(kToken));
  // Each string breaks the shape in its own way: upper case, braces, one digit short, a hyphen
  // missing at the right total length, a letter beyond f, and nothing at all.
  for (const char* bad :
       {"0123ABCD-0123-4567-89ab-0123456789ab", "{0123abcd-0123-4567-89ab-0123456789a}",
        "0123abcd-0123-4567-89ab-0123456789a", "0123abcd0123-4567-89ab-0123456789abc",
        "0123abcd-0123-4567-89ab-0123456789ag", ""}) {
    EXPECT_FALSE(IsToken(bad)) << bad;
  }
}

}  // namespace
}  // namespace qkframes
