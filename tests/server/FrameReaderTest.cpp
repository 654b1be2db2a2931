// The plain frame reader that the server tests check answers with.

#include <gtest/gtest.h>

#include "tools/frames/Frames.h"

namespace qkframes {
namespace {

TEST(FrameReaderTest, SkipsNoiseAndCountsIt) {
  Bytes frame = NotModifiedFrame();
  ReadResult read = ReadFrames("abc" + frame + std::string("\x00\x03\x04", 3) + frame);
  ASSERT_EQ(read.frames.size(), 2u);
  EXPECT_EQ(read.noiseBytes, 6u);
  EXPECT_EQ(read.incompleteBytes, 0u);
  EXPECT_EQ(read.frames[1].Value("X-CODE"), "304");
}

TEST(FrameReaderTest, ReportsAnUnfinishedFrameAtTheEnd) {
  Bytes text = ErrorFrame("busy");
  Bytes binary = BinaryFrame(Bytes(40, 'b'));
  for (const Bytes& frame : {text, binary}) {
    for (size_t cut = 1; cut < frame.size(); ++cut) {
      ReadResult read = ReadFrames(NotModifiedFrame() + frame.substr(0, cut));
      ASSERT_EQ(read.frames.size(), 1u) << cut;
      EXPECT_EQ(read.incompleteBytes, cut) << cut;
    }
  }
}

TEST(FrameReaderTest, FlagsAWrongCheckByteAndReadsOn) {
  ReadResult read =
      ReadFrames(NotModifiedFrame({}, Check::kBad) +
                 BinaryFrame(Payload("X-CODE:200\r\n"), Check::kBad) + NotModifiedFrame());
  ASSERT_EQ(read.frames.size(), 3u);
  EXPECT_FALSE(read.frames[0].checkOk);
  EXPECT_FALSE(read.frames[1].checkOk);
  EXPECT_TRUE(read.frames[2].checkOk);
}

TEST(FrameReaderTest, ReadsOnlyLineEndedHeaderLines) {
  ReadResult read = ReadFrames(TextFrame(Payload("X-CODE:200\r\nno colon\r\nX-A:b:c\r\nX-TAIL:1")));
  ASSERT_EQ(read.frames.size(), 1u);
  const ReadFrame& f = read.frames[0];
  ASSERT_EQ(f.lines.size(), 2u);
  EXPECT_EQ(f.Value("x-a"), "b:c");
  EXPECT_FALSE(f.Has("X-TAIL"));
  EXPECT_FALSE(f.hasData);
}

TEST(FrameReaderTest, BinaryDataThatIsNotGzipIsNotInflated) {
  ReadResult read = ReadFrames(BinaryFrame(Payload("X-CODE:200\r\n", "plain")));
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_TRUE(read.frames[0].hasData);
  EXPECT_FALSE(read.frames[0].inflated);
  EXPECT_EQ(read.frames[0].data, "");
}

TEST(FrameReaderTest, TextFrameEndingAtItsTypeByte) {
  // 02 check 03: an empty frame whose type byte is the end byte.
  ReadResult read = ReadFrames(std::string("\x02\x00\x03", 3) + NotModifiedFrame());
  ASSERT_EQ(read.frames.size(), 2u);
  EXPECT_TRUE(read.frames[0].payload.empty());
  EXPECT_EQ(read.frames[1].Value("X-CODE"), "304");
}

// A 0x04 before the 0x03 of a text frame is damage, whatever the check
// byte says: the reader ends the frame there, as the library's decoder does,
// rather than reading it to its 0x03 as a good frame.
TEST(FrameReaderTest, BinaryMarkInsideATextFrameIsDamage) {
  const Bytes covered("\x05X-CODE:304\x04\r\n", 14);
  Bytes damaged = Bytes("\x02", 1) + static_cast<char>(CheckByte(covered)) + covered + "\x03";
  ReadResult read = ReadFrames(damaged + NotModifiedFrame());
  ASSERT_EQ(read.frames.size(), 2u);
  EXPECT_TRUE(read.frames[0].damaged);
  EXPECT_FALSE(read.frames[0].checkOk);
  EXPECT_TRUE(read.frames[0].lines.empty());
  EXPECT_EQ(read.noiseBytes, 3u);  // CR LF 03 after the 0x04
  EXPECT_TRUE(read.frames[1].checkOk);
  EXPECT_FALSE(read.frames[1].damaged);
}

}  // namespace
}  // namespace qkframes
