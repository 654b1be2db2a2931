/*
 * Hands CFrameGauge byte strings built by hand and compares its answers with tables. Bytes makes
 * the raw frames, the local Measure passes a string on as pointer and length, and the first test
 * walks through whole, cut and damaged frames. The second test checks the marker searches byte by
 * byte and at chosen positions in a longer piece.
 */
#include <gtest/gtest.h>

#include <string>

#include "transport/FrameGauge.h"

namespace {

// Takes ints so that a value above 127, such as 0x8d, can stand in a list; zero bytes stay in the
// string.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

CFrameGauge::Result Measure(const std::string& s) {
  return CFrameGauge::Measure(reinterpret_cast<const BYTE*>(s.data()), static_cast<UINT>(s.size()));
}

const std::string kText = Bytes({2, 0x8d, 5}) + "X-CODE:304\r\n" + Bytes({3});  // 16 bytes
// Five header bytes, 40 of payload and one closing byte make 46. The length sits in the fourth and
// fifth bytes, low byte first, so 0xff 0xff below gives 65535 + 6 = 65541.
const std::string kBinary40 = Bytes({2, 0, 4, 40, 0}) + std::string(40, 'p') + Bytes({9});

TEST(FrameGaugeTest, TellsWhereTheFirstUnfinishedFrameEnds) {
  struct Case {
    const char* name;
    std::string bytes;
    BOOL bPending;
    UINT nStart;
    // Counted from the start of the buffer, not of the frame: with 18 bytes ahead of a 46-byte
    // frame it is 64. It is 0 when nothing is pending or the end can't be known yet.
    UINT nNeed;
  } const cases[] = {
      {"nothing", "", FALSE, 0, 0},
      {"noise only", "abc", FALSE, 3, 0},
      {"whole text frame", kText, FALSE, 16, 0},
      {"start byte alone", Bytes({2}), TRUE, 0, 3},
      {"text frame without its end", kText.substr(0, 10), TRUE, 0, 0},
      {"binary header cut", kBinary40.substr(0, 4), TRUE, 0, 5},
      {"binary frame cut", kBinary40.substr(0, 45), TRUE, 0, 46},
      {"whole binary frame", kBinary40, FALSE, 46, 0},
      {"largest binary frame", Bytes({2, 0, 4, 0xff, 0xff}), TRUE, 0, 65541},
      {"noise, whole frame, then a cut one", "xy" + kText + kBinary40.substr(0, 20), TRUE, 18,
       18 + 46},
      // Damage the decoder can decide on now: not a binary length to wait for.
      {"0x04 inside a text frame", Bytes({2, 0, 5, 'a', 4, 0xff, 0xff}), FALSE, 0, 0},
      {"skipped type then a cut text frame",
       Bytes({2, 0x8e, 6}) + "X-CODE:304\r\n" + Bytes({3}) + kText.substr(0, 5), TRUE, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CFrameGauge::Result r = Measure(c.bytes);
    EXPECT_EQ(c.bPending, r.bPending);
    if (c.bPending) {
      EXPECT_EQ(c.nStart, r.nStart);
    }
    EXPECT_EQ(c.nNeed, r.nNeed);
  }
}

TEST(FrameGaugeTest, MarkersAreTheFramingBytes) {
  for (int b = 0; b < 256; ++b) {
    const BYTE byte = static_cast<BYTE>(b);
    EXPECT_EQ(b >= 2 && b <= 4, CFrameGauge::HasMarker(&byte, 1) != FALSE) << b;
  }
  // A marker anywhere in a piece, and none past its length.
  std::string piece(255, 'x');
  EXPECT_FALSE(CFrameGauge::HasMarker(reinterpret_cast<const BYTE*>(piece.data()), 255));
  for (const size_t at : {size_t{0}, size_t{1}, size_t{31}, size_t{32}, size_t{200}, size_t{254}}) {
    for (const char marker : {'\x02', '\x03', '\x04'}) {
      std::string marked = piece;
      marked[at] = marker;
      const BYTE* p = reinterpret_cast<const BYTE*>(marked.data());
      EXPECT_TRUE(CFrameGauge::HasMarker(p, 255)) << at;
      // Only the end of a text frame, or its damage, can end one.
      EXPECT_EQ(CFrameGauge::HasTextEnd(p, 255) != FALSE, marker != '\x02') << at;
      // The length stops just before the marker; at position 0 this is the empty piece.
      EXPECT_EQ(CFrameGauge::HasTextEnd(p, static_cast<UINT>(at)), FALSE) << at;
      EXPECT_EQ(CFrameGauge::HasMarker(p, static_cast<UINT>(at)), FALSE) << at;
    }
  }
}

}  // namespace
