// The frame encoder against frames known byte for byte, and its guards.

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "tools/frames/Frames.h"

namespace qkframes {
namespace {

// Builds a byte string from numbers. Zero bytes and values above 0x7F can be listed plainly, where
// a string literal would stop at the first zero when converted.
Bytes Hex(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

TEST(FramesTest, NotModifiedFrameIsTheSixteenByteExample) {
  // The check byte is the sum of the type byte and the payload, modulo 256: 5 plus 643 for the
  // header line is 653, and 653 - 512 = 141, or 0x8D. One start byte, the check byte, the type, 12
  // characters and the end byte make 16.
  Bytes expected = Hex({0x02, 0x8D, 0x05}) + "X-CODE:304\r\n" + Hex({0x03});
  EXPECT_EQ(NotModifiedFrame(), expected);
  EXPECT_EQ(NotModifiedFrame().size(), 16u);
}

TEST(FramesTest, BadCheckByteDiffersAndTypeIsCovered) {
  Bytes bad = NotModifiedFrame({}, Check::kBad);
  ASSERT_EQ(bad.size(), 16u);
  // A bad check byte is the right one plus one, and nothing else in the frame changes.
  EXPECT_EQ(static_cast<unsigned char>(bad[1]), 0x8E);
  EXPECT_EQ(bad.substr(2), NotModifiedFrame().substr(2));
  // Type 6 adds one to the sum: 0x8E is then the matching check byte.
  Bytes type6 = TextFrame("X-CODE:304\r\n", 6);
  EXPECT_EQ(static_cast<unsigned char>(type6[1]), 0x8E);
  EXPECT_EQ(static_cast<unsigned char>(type6[2]), 6);
}

TEST(FramesTest, BinaryFrameOfFortyBytesIsFortySix) {
  Bytes payload(40, '\0');
  for (int i = 0; i < 40; ++i) payload[i] = static_cast<char>(0xF0 + (i % 16));
  Bytes frame = BinaryFrame(payload);
  // The six extra bytes are the start byte, the check byte, the type, two length bytes and the end
  // byte.
  ASSERT_EQ(frame.size(), 46u);
  // The check byte is copied from the frame here, since it is tested on its own below. The mask
  // keeps it in 0 to 255 where char is signed.
  EXPECT_EQ(frame.substr(0, 5), Hex({0x02, frame[1] & 0xff, 0x04, 40, 0}));
  EXPECT_EQ(frame.substr(5, 40), payload);
  // The sum covers the type, the length and the payload, but not the start, check and end bytes.
  // The high length byte is 0 and adds nothing.
  unsigned sum = 0x04 + 40;
  for (unsigned char c : payload) sum += c;
  EXPECT_EQ(static_cast<unsigned char>(frame[1]), sum % 256);
  EXPECT_EQ(static_cast<unsigned char>(frame[45]), 0x03);
}

TEST(FramesTest, LengthIsLittleEndianUpToTheLimit) {
  // The largest payload fills both length bytes with 0xFF, which is 65535. One byte more cannot be
  // written in two bytes and must throw.
  Bytes frame = BinaryFrame(Bytes(FrameFormat::kMaxBinaryPayload, 'z'));
  EXPECT_EQ(frame.size(), FrameFormat::kMaxBinaryPayload + FrameFormat::kBinaryOverhead);
  EXPECT_EQ(static_cast<unsigned char>(frame[3]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(frame[4]), 0xFF);
  // 0x0102 is 258 bytes, and the low byte 02 comes first.
  Bytes small = BinaryFrame(Bytes(0x0102, 'z'));
  EXPECT_EQ(static_cast<unsigned char>(small[3]), 0x02);
  EXPECT_EQ(static_cast<unsigned char>(small[4]), 0x01);
  EXPECT_THROW(BinaryFrame(Bytes(FrameFormat::kMaxBinaryPayload + 1, 'z')), std::length_error);
}

TEST(FramesTest, CheckByteWrapsModulo256) {
  EXPECT_EQ(CheckByte(""), 0);
  EXPECT_EQ(CheckByte(Bytes(3, '\xFF')), 0xFD);  // 765 % 256
  EXPECT_EQ(CheckByte(Bytes(256, '\x01')), 0);
}

TEST(FramesTest, RejectsBytesThatWouldEndAFrameOrLine) {
  // In a text frame 0x03 is the end and 0x04 marks a binary frame, so neither may occur in the
  // payload, nor may 4 be the type.
  EXPECT_THROW(TextFrame("a\x03"), std::invalid_argument);
  EXPECT_THROW(TextFrame("a\x04"), std::invalid_argument);
  EXPECT_THROW(TextFrame("a", FrameFormat::kBinaryType), std::invalid_argument);
  EXPECT_THROW(OkFrame("raw\x03", Encoding::kText), std::invalid_argument);
  for (const char* bad : {"a\rb", "a\nb", "a\x03", "a\x04"}) {
    EXPECT_THROW(HeaderLines().Add("X-A", bad), std::invalid_argument) << bad;
    EXPECT_THROW(HeaderLines().Add(bad, "v"), std::invalid_argument) << bad;
  }
  // A zero byte separates the headers from the data. The explicit length is needed, as the literal
  // alone would end at the zero.
  EXPECT_THROW(HeaderLines().Add(std::string("a\0b", 3), "v"), std::invalid_argument);
  EXPECT_THROW(HeaderLines().Add("", "v"), std::invalid_argument);
  // A colon in the name would move the point where readers begin the value.
  EXPECT_THROW(HeaderLines().Add("X:A", "v"), std::invalid_argument);
  // A colon in a value is fine: readers take everything after the first one.
  EXPECT_EQ(HeaderLines().Add("X-DESC", "a:b").Text(), "X-DESC:a:b\r\n");
}

TEST(FramesTest, HeaderLinesKeepOrderAndEndEachLine) {
  // The time is parsed and formatted in the same local zone, so the expected text holds in every
  // zone.
  std::time_t t = *ParseWireTime("20240131-235959");
  HeaderLines lines;
  lines.Code(200).SeqNo(2).TotalNo(3).Expire(t).ETag(t).Complete(true).Desc("d").Add("X-Other", "");
  EXPECT_EQ(lines.Text(),
            "X-CODE:200\r\nX-SEQNO:2\r\nX-TOTALNO:3\r\nX-EXPIRE:20240131-235959\r\n"
            "X-ETAG:20240131-235959\r\nX-COMPLETE:1\r\nX-DESC:d\r\nX-Other:\r\n");
}

TEST(FramesTest, PayloadPutsAZeroByteOnlyBeforeData) {
  EXPECT_EQ(Payload("X-CODE:200\r\n"), "X-CODE:200\r\n");
  // Only the first zero byte separates; later ones belong to the data. Three header bytes, the
  // zero and three data bytes make 7.
  EXPECT_EQ(Payload("H\r\n", std::string("d\0e", 3)), std::string("H\r\n\0d\0e", 7));
}

TEST(FramesTest, BuildersReadBack) {
  static const char kData[] = "zero \0 and \x03\x04 bytes";
  // The size without the closing zero keeps the zero inside the text, where a plain conversion
  // from the literal would stop. The bytes 03 and 04 are why this part is sent as gzip and not as
  // text.
  Bytes data(kData, sizeof kData - 1);
  Bytes stream = OkFrame(data, Encoding::kGzip, HeaderLines().SeqNo(1)) +
                 OkFrame("plain", Encoding::kText, HeaderLines().SeqNo(2)) + ErrorFrame("busy") +
                 ErrorFrame("", {}, 501) + NotModifiedFrame();
  ReadResult read = ReadFrames(stream);
  ASSERT_EQ(read.frames.size(), 5u);
  EXPECT_EQ(read.noiseBytes, 0u);
  EXPECT_EQ(read.incompleteBytes, 0u);
  for (const ReadFrame& f : read.frames) EXPECT_TRUE(f.checkOk);

  const ReadFrame& gz = read.frames[0];
  EXPECT_TRUE(gz.binary);
  EXPECT_TRUE(gz.inflated);
  EXPECT_EQ(gz.data, data);
  // The code line comes before the lines the caller passes in.
  EXPECT_EQ(gz.lines[0], (std::pair<std::string, std::string>("X-CODE", "200")));
  EXPECT_EQ(gz.Value("x-seqno"), "1");

  const ReadFrame& text = read.frames[1];
  EXPECT_FALSE(text.binary);
  EXPECT_EQ(text.type, FrameFormat::kContentType);
  EXPECT_EQ(text.data, "plain");

  EXPECT_EQ(read.frames[2].Value("X-CODE"), "500");
  EXPECT_EQ(read.frames[2].Value("X-DESC"), "busy");
  EXPECT_FALSE(read.frames[2].hasData);
  EXPECT_EQ(read.frames[3].Value("X-CODE"), "501");
  // An empty description leaves the X-DESC line out altogether.
  EXPECT_FALSE(read.frames[3].Has("X-DESC"));
  EXPECT_EQ(read.frames[4].Value("X-CODE"), "304");
}

TEST(FramesTest, GzipPartOfEmptyDataStillCarriesData) {
  // A text frame cannot carry an empty part (no data after the zero byte
  // means none); a gzip stream of nothing can.
  ReadResult read = ReadFrames(OkFrame("", Encoding::kGzip) + OkFrame("", Encoding::kText));
  ASSERT_EQ(read.frames.size(), 2u);
  EXPECT_TRUE(read.frames[0].hasData);
  EXPECT_TRUE(read.frames[0].inflated);
  EXPECT_EQ(read.frames[0].data, "");
  EXPECT_FALSE(read.frames[1].hasData);
}

TEST(GzipTest, RoundTripsAndRefusesDamage) {
  Bytes data;
  // The largest product is 199999 * 7919 = 1583792081, which fits a 32-bit int. Going much beyond
  // 271000 rounds would overflow it.
  for (int i = 0; i < 200000; ++i) data.push_back(static_cast<char>((i * 7919) >> 3));
  Bytes gz = Gzip(data);
  // A gzip stream has at least a 10-byte header and an 8-byte trailer, and starts with 1f 8b.
  ASSERT_GE(gz.size(), 18u);
  EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
  EXPECT_EQ(Gunzip(gz), data);
  EXPECT_EQ(Gunzip(Gzip("")), Bytes());

  EXPECT_EQ(Gunzip(gz.substr(0, gz.size() - 1)), std::nullopt);  // trailer cut short
  Bytes flipped = gz;
  // The changed byte lies in the compressed data, so either the data no longer decodes or the
  // checksum in the trailer does not match.
  flipped[gz.size() / 2] ^= 0x55;
  EXPECT_EQ(Gunzip(flipped), std::nullopt);
  EXPECT_EQ(Gunzip("not gzip at all"), std::nullopt);
  EXPECT_EQ(Gunzip(""), std::nullopt);
}

TEST(GzipTest, LimitBoundsTheOutput) {
  Bytes gz = Gzip(Bytes(100000, 'a'));
  // The limit is inclusive, and output over it gives no result at all, not a shortened one.
  EXPECT_EQ(Gunzip(gz, 99999), std::nullopt);
  ASSERT_TRUE(Gunzip(gz, 100000));
  EXPECT_EQ(Gunzip(gz, 100000)->size(), 100000u);
}

TEST(WireTimeTest, FormatsLocalTimeAndReadsItBack) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 0;
  tm.tm_mday = 31;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 58;
  // With -1, mktime works out itself whether daylight saving time applies, so the test does not
  // depend on the zone.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  EXPECT_EQ(FormatWireTime(t), "20240131-235958");
  EXPECT_EQ(ParseWireTime("20240131-235958"), t);
  EXPECT_EQ(ParseWireTime("20240131x235958 and more"), t);  // position 8 is not read
  for (std::int64_t when : {std::int64_t{86400}, std::int64_t{1700000000}, std::int64_t{t} + 1}) {
    EXPECT_EQ(ParseWireTime(FormatWireTime(when)), when);
  }
}

// Past 2038 on every target, also where the runtime's time_t has 32 bits:
// 2095-06-01 12:00 and 2200-07-09 00:00 UTC, the same year in every zone.
TEST(WireTimeTest, FarTimesKeepTheirYear) {
  const struct {
    std::int64_t when;
    const char* pszYear;
  } cases[] = {{3957768000, "2095"}, {7274448000, "2200"}};
  for (const auto& c : cases) {
    const std::string text = FormatWireTime(c.when);
    // Only the year is compared with fixed text, because day and hour depend on the zone. The
    // round trip below checks the rest.
    EXPECT_EQ(text.substr(0, 4), c.pszYear) << text;
    EXPECT_EQ(ParseWireTime(text), c.when) << text;
  }
}

TEST(WireTimeTest, RejectsUnreadableValues) {
  // Each value breaks one rule: a digit short, month 13, day 0 or 32, hour 24, minute or second
  // 60, the year 1899, a letter O for a zero, a leading blank, nothing at all. The blank matters
  // because common number parsers skip it.
  for (const char* bad : {"20240131-23595", "20241331-235959", "20240100-235959", "20240132-235959",
                          "20240131-245959", "20240131-236059", "20240131-235960",
                          "18991231-235959", "2024O131-235959", " 0240131-235959", ""}) {
    EXPECT_EQ(ParseWireTime(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace qkframes
