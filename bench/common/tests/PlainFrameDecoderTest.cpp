/*
 * Builds streams of good, foreign and damaged frames, feeds them to the decoder in pieces and
 * compares its counters with what was put in. The first test varies the cuts and the inflater, the
 * second the kind of damage.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/common/PlainFrameDecoder.h"
#include "tools/frames/Frames.h"
#include "tools/frames/HeaderLines.h"

namespace {

using zazbench::PlainFrameDecoder;

// Four parts, noise before the first and between two, and a frame of
// another type that carries no part.
std::string Answer() {
  std::string stream = "noise";
  stream += qkframes::OkFrame(std::string(3000, 'a'), qkframes::Encoding::kText,
                              qkframes::HeaderLines().SeqNo(1).TotalNo(4));
  // One repeated letter compresses far below the 65535 bytes that a binary frame's length can
  // state, so this is still one part.
  stream += qkframes::OkFrame(std::string(70000, 'b'), qkframes::Encoding::kGzip,
                              qkframes::HeaderLines().SeqNo(2).TotalNo(4));
  stream += "\x01\x01";
  // Has the 200 line but another type, so it must raise neither the parts nor the bad frames.
  stream += qkframes::TextFrame("X-CODE:200\r\n", 0x07);
  stream += qkframes::OkFrame("c", qkframes::Encoding::kText,
                              qkframes::HeaderLines().SeqNo(3).TotalNo(4));
  stream += qkframes::OkFrame(std::string(10, 'd'), qkframes::Encoding::kGzip,
                              qkframes::HeaderLines().SeqNo(4).TotalNo(4).Complete(true));
  return stream;
}

void Feed(PlainFrameDecoder* pDecoder, const std::string& stream, size_t nPiece) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(stream.data());
  for (size_t pos = 0; pos < stream.size(); pos += nPiece) {
    pDecoder->Add(p + pos, std::min(nPiece, stream.size() - pos));
  }
}

TEST(PlainFrameDecoderTest, KeepsEveryPartHoweverTheStreamIsCut) {
  const std::string stream = Answer();
  for (auto inflater : {PlainFrameDecoder::kZlib, PlainFrameDecoder::kLibdeflate}) {
    // One decoder serves all the piece sizes, so a Reset that left something behind would show in
    // the next round's counts.
    PlainFrameDecoder decoder(inflater);
    // Pieces of 1 byte send every frame through the saved tail; the whole stream at once decodes
    // each where it lies.
    for (size_t nPiece :
         {size_t{1}, size_t{2}, size_t{7}, size_t{255}, size_t{16384}, stream.size()}) {
      SCOPED_TRACE(std::string(decoder.InflaterName()) + ", pieces of " + std::to_string(nPiece));
      decoder.Reset();
      Feed(&decoder, stream, nPiece);
      EXPECT_EQ(decoder.Parts(), 4u);
      // Sizes after inflating, 73011 bytes in all.
      EXPECT_EQ(decoder.DataBytes(), 3000u + 70000u + 1u + 10u);
      EXPECT_EQ(decoder.BadFrames(), 0u);
      EXPECT_TRUE(decoder.Complete());
    }
  }
}

TEST(PlainFrameDecoderTest, CountsDamagedFramesAndKeepsNoneOfThem) {
  std::string badSum = qkframes::OkFrame("x", qkframes::Encoding::kText,
                                         qkframes::HeaderLines().SeqNo(1), qkframes::Check::kBad);
  // A 0x04 in a text frame's payload, with a check byte that matches.
  std::string marked = "\x02?\x05X-CODE:200\r\n";
  // Added on its own, because appending a C string stops at its zero byte.
  marked += '\0';
  marked +=
      "ab\x04"
      "cd";
  // The sum covers the type byte up to the payload's end, so it is taken before the end byte is
  // added, and replaces the '?'.
  marked[1] = static_cast<char>(qkframes::CheckByte(std::string_view(marked).substr(2)));
  marked += '\x03';
  std::string gzip = qkframes::OkFrame(std::string(100, 'z'), qkframes::Encoding::kGzip,
                                       qkframes::HeaderLines().SeqNo(1));
  // The gzip stream's last byte (of its size) changed, the sum kept right.
  gzip[gzip.size() - 2] = static_cast<char>(gzip[gzip.size() - 2] + 1);
  // The byte before the frame's end byte is the top byte of the gzip size. Raising it from 0 to 1
  // claims 16777316 bytes instead of 100, which is under the decoder's limit, so it is the
  // inflating that fails. One more in the data needs one more in the sum.
  gzip[1] = static_cast<char>(gzip[1] + 1);
  for (const std::string& frame : {badSum, marked, gzip}) {
    PlainFrameDecoder decoder;
    Feed(&decoder,
         frame +
             qkframes::OkFrame("ok", qkframes::Encoding::kText, qkframes::HeaderLines().SeqNo(2)),
         3);
    // The good frame behind the damaged one must still be found: one bad frame, one part, and the
    // 2 bytes of "ok".
    EXPECT_EQ(decoder.BadFrames(), 1u);
    EXPECT_EQ(decoder.Parts(), 1u);
    EXPECT_EQ(decoder.DataBytes(), 2u);
  }
}

}  // namespace
