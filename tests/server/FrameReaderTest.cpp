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

}  // namespace
}  // namespace qkframes
