// The frame scanner: where frames lie and when they are whole, on its own
// and as a stream is offered to it again and again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/FrameScanner.h"

namespace {

// Takes ints because values such as 0x8d do not fit a signed char inside braces. Appending byte by
// byte also keeps zeros, which a string literal would end at.
std::string Raw(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// The pointer looks into the string's own storage, so the string must outlive its use and stay
// unchanged meanwhile.
const std::uint8_t* U8(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Builds start byte, check byte, type, payload and end byte. The check is taken over type and
// payload only, which is why those two are joined first.
std::string Text(const std::string& payload, int type = FrameFormat::kContentType) {
  std::string covered = static_cast<char>(type) + payload;
  return Raw({FrameFormat::kStart, FrameFormat::CheckByte(U8(covered), covered.size())}) + covered +
         Raw({FrameFormat::kTextEnd});
}

// The payload length follows the type in two bytes, low byte first: 300 becomes 0x2c 0x01. That
// limits payloads to 65535 bytes. The closing 0x55 is an arbitrary value, since a binary frame
// ends by its length, and an empty payload still makes 6 bytes.
std::string Binary(const std::string& payload) {
  std::string covered = Raw({FrameFormat::kBinaryType, static_cast<int>(payload.size() & 0xff),
                             static_cast<int>(payload.size() >> 8)}) +
                        payload;
  return Raw({FrameFormat::kStart, FrameFormat::CheckByte(U8(covered), covered.size())}) + covered +
         Raw({0x55});
}

// The check byte is written out rather than computed, so it tests CheckByte independently: type 5
// and the 12 payload bytes add up to 653, and 653 - 512 = 141 = 0x8d. The whole frame has 16
// bytes.
const std::string k304 = Raw({2, 0x8d, 5}) + "X-CODE:304\r\n" + Raw({3});

TEST(FrameFormatTest, CheckByteIsTheByteSumModulo256AtAnyLengthAndAlignment) {
  // Bytes of 0xFF fill every lane to its limit; random ones mix the lanes.
  std::vector<std::uint8_t> high(4200, 0xFF);
  std::vector<std::uint8_t> mixed(4200);
  // A fixed start value makes the bytes the same on every run. It must not be zero, because the
  // shifts and exclusive ors would then yield zero forever.
  std::uint32_t nState = 2463534242u;
  for (std::uint8_t& b : mixed) {
    nState ^= nState << 13;
    nState ^= nState >> 17;
    nState ^= nState << 5;
    b = static_cast<std::uint8_t>(nState);
  }
  for (const std::vector<std::uint8_t>* pBytes : {&high, &mixed}) {
    // Offset 3 starts the sum at a different alignment from offset 0, so a sum that works on wider
    // words has to handle its leading bytes too.
    for (const std::size_t nOffset : {std::size_t{0}, std::size_t{3}}) {
      unsigned nExpected = 0;
      // On entry nExpected is the sum of the first n bytes, so each length is checked before the
      // next byte is added. For 0xFF bytes and n = 3 it is 765, which truncates to 253.
      for (std::size_t n = 0; n + nOffset <= pBytes->size(); ++n) {
        ASSERT_EQ(FrameFormat::CheckByte(pBytes->data() + nOffset, n),
                  static_cast<std::uint8_t>(nExpected))
            << n << " bytes from " << nOffset;
        if (n + nOffset < pBytes->size()) nExpected += (*pBytes)[n + nOffset];
      }
    }
  }
}

TEST(FrameScannerTest, ScanTellsKindPlaceLengthAndNeed) {
  const std::string binary40 = Binary(std::string(40, 'p'));
  struct Case {
    const char* name;
    std::string bytes;
    size_t from;
    FrameScan::Kind kind;
    size_t start, length;
    bool complete;
    // The buffer size needed before the scan can get further, counted from the front of the buffer
    // and not from the frame: a start byte at index 2 needs 2 + 3 = 5. It is 0 for an open text
    // frame, whose end cannot be foretold. With nothing but noise, start equals the buffer size.
    size_t need;
  } const cases[] = {
      {"nothing", "", 0, FrameScan::kNone, 0, 0, false, 0},
      {"noise only", "abc", 0, FrameScan::kNone, 3, 0, false, 0},
      {"start byte alone", "ab" + Raw({2}), 0, FrameScan::kOpen, 2, 0, false, 5},
      {"start and check byte", Raw({2, 0}), 0, FrameScan::kOpen, 0, 0, false, 3},
      {"whole text frame", "xy" + k304, 0, FrameScan::kText, 2, 16, true, 0},
      {"text frame without its end", k304.substr(0, 15), 0, FrameScan::kText, 0, 0, false, 0},
      {"type byte is the end", Raw({2, 0, 3}), 0, FrameScan::kText, 0, 3, true, 0},
      {"binary length cut", binary40.substr(0, 4), 0, FrameScan::kBinary, 0, 0, false, 5},
      {"binary frame one short", binary40.substr(0, 45), 0, FrameScan::kBinary, 0, 0, false, 46},
      {"whole binary frame", binary40, 0, FrameScan::kBinary, 0, 46, true, 0},
      {"empty binary frame", Binary(""), 0, FrameScan::kBinary, 0, 6, true, 0},
      {"largest binary frame, cut", Raw({2, 0, 4, 0xff, 0xff}), 0, FrameScan::kBinary, 0, 0, false,
       FrameFormat::kMaxFrameLength},
      // A 0x03 in a binary payload does not end it.
      {"binary payload holding 03", Binary(Raw({3, 3, 2})), 0, FrameScan::kBinary, 0, 9, true, 0},
      {"0x04 inside a text frame", Raw({2, 0, 5, 'a', 4, 9, 3}), 0, FrameScan::kDamaged, 0, 5, true,
       0},
      {"from after the first frame", k304 + "z" + k304, 16, FrameScan::kText, 17, 16, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameScan scan = CFrameScanner::Scan(U8(c.bytes), c.bytes.size(), c.from);
    EXPECT_EQ(c.kind, scan.kind);
    EXPECT_EQ(c.start, scan.nStart);
    EXPECT_EQ(c.complete, scan.bComplete);
    // The length of an incomplete frame is left unchecked; the zeros in those rows are only
    // fillers.
    if (c.complete) {
      EXPECT_EQ(c.length, scan.nLength);
    }
    EXPECT_EQ(c.need, scan.nNeed);
  }
}

TEST(FrameScannerTest, PayloadAndCheckOfWholeFrames) {
  const struct {
    const char* name;
    std::string frame;
    std::string payload;
  } cases[] = {
      {"text", Text("X-CODE:304\r\n"), "X-CODE:304\r\n"},
      {"text of another type", Text("abc", 6), "abc"},
      {"empty text", Raw({2, 0, 3}), ""},
      {"binary", Binary(std::string("h\0d\x03", 4)), std::string("h\0d\x03", 4)},
      {"empty binary", Binary(""), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One byte of noise puts the frame at index 1, so offsets that forgot to add the frame's start
    // would show up.
    const std::string bytes = "n" + c.frame;
    const FrameScan scan = CFrameScanner::Scan(U8(bytes), bytes.size());
    ASSERT_TRUE(scan.bComplete);
    EXPECT_EQ(c.payload, bytes.substr(scan.PayloadOffset(), scan.PayloadLength()));
    EXPECT_TRUE(scan.CheckMatches(U8(bytes)));
    // The check covers the type byte and the payload, never the last byte
    // (which in the empty text frame is the type byte).
    std::string damaged = bytes;
    if (scan.nLength > FrameFormat::kTextPayloadOffset) {
      // The added 1 skips the noise byte. Flipping a single bit moves the sum by 64 up or down,
      // which can never vanish modulo 256, so a mismatch is certain.
      damaged[1 + FrameFormat::kTypeOffset] ^= 0x40;
      EXPECT_FALSE(scan.CheckMatches(U8(damaged)));
    }
    if (!c.payload.empty()) {
      damaged = bytes;
      damaged[scan.PayloadOffset() + c.payload.size() - 1] ^= 0x01;
      EXPECT_FALSE(scan.CheckMatches(U8(damaged)));
    }
    if (scan.kind == FrameScan::kBinary) {
      damaged = bytes;
      damaged[scan.End() - 1] ^= 0x01;
      EXPECT_TRUE(scan.CheckMatches(U8(damaged)));
    }
  }
}

struct Found {
  FrameScan::Kind kind;
  std::string bytes;
  bool operator==(const Found& o) const { return kind == o.kind && bytes == o.bytes; }
};
// Prints kind and size only, as the frames compared here can be thousands of unprintable bytes
// long.
std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << f.kind << ":" << f.bytes.size();
}

// The complete frames of a whole stream, by stateless scans.
std::vector<Found> WalkWhole(const std::string& stream) {
  std::vector<Found> out;
  size_t pos = 0;
  for (;;) {
    const FrameScan scan = CFrameScanner::Scan(U8(stream), stream.size(), pos);
    // Noise needs no handling here because a scan passes over it to the next start byte; the walk
    // ends at the first scan without a whole frame.
    if (!scan.bComplete) return out;
    out.push_back({scan.kind, stream.substr(scan.nStart, scan.nLength)});
    pos = scan.End();
  }
}

// The same stream offered in pieces to Next, the way a decoder is: what
// was not consumed stays in front, noise and whole frames are consumed.
std::vector<Found> WalkInPieces(const std::string& stream, size_t nPiece) {
  CFrameScanner scanner;
  std::vector<Found> out;
  std::string held;
  for (size_t at = 0; at < stream.size(); at += nPiece) {
    held += stream.substr(at, nPiece);
    size_t pos = 0;
    for (;;) {
      const FrameScan scan = scanner.Next(U8(held), held.size(), pos);
      if (!scan.bComplete) {
        // Everything before the open frame is given up, but the frame itself is kept from its
        // start byte. After mere noise nStart is the end of the buffer, so nothing is held.
        pos = scan.nStart;
        break;
      }
      out.push_back({scan.kind, held.substr(scan.nStart, scan.nLength)});
      pos = scan.End();
    }
    // Moves an open frame to the front. With pieces of 7, the first one holds "noise" and two
    // frame bytes; five bytes go, and the frame found at index 5 is offered next at index 0. The
    // scanner's remembered search must survive that move.
    held.erase(0, pos);
  }
  return out;
}

TEST(FrameScannerTest, NextFindsWhatScanFindsWhateverThePieces) {
  std::string longText;
  // Start bytes are strewn through the payload to show that one inside an open text frame does not
  // begin another. The length makes the frame span many pieces, so the search has to resume often.
  for (int i = 0; longText.size() < 3000; ++i) longText += (i % 7 == 0) ? '\x02' : 'a';
  const std::string stream = "noise" + Text(longText) + Binary(std::string(300, '\x03')) +
                             Text("x", 6) + Raw({2, 0, 3}) + "zz" + Text(longText + "b") +
                             Raw({2, 0, 5, 'q', 4}) + k304 + Binary("") + Text(longText);
  const std::vector<Found> whole = WalkWhole(stream);
  // Guards the comparison below: two walks that both stopped early would still agree. The nine
  // include the frame cut by 0x04, which counts as complete though damaged.
  ASSERT_EQ(9u, whole.size());
  for (size_t nPiece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{255}, stream.size()}) {
    SCOPED_TRACE(nPiece);
    EXPECT_EQ(whole, WalkInPieces(stream, nPiece));
  }
}

// A new stream must not inherit the search of the last one's open frame:
// the same head bytes, but this frame ends early.
TEST(FrameScannerTest, ResetForgetsTheOpenFrame) {
  const std::string open = Raw({2, 0, 5}) + std::string(20, 'a');
  // Ends at index 4, well within the 23 bytes already searched in the open frame. A search resumed
  // from there would meet only 'b' and never find the end.
  const std::string shortFrame = Raw({2, 0, 5, 'a', 3}) + std::string(30, 'b');
  for (bool bReset : {false, true}) {
    SCOPED_TRACE(bReset);
    CFrameScanner scanner;
    const FrameScan first = scanner.Next(U8(open), open.size(), 0);
    ASSERT_FALSE(first.bComplete);
    if (!bReset) {
      // Offered again with more: the search resumes and still finds the end.
      const std::string more = open + Raw({3});
      EXPECT_EQ(more.size(), scanner.Next(U8(more), more.size(), 0).nLength);
      continue;
    }
    scanner.Reset();
    const FrameScan scan = scanner.Next(U8(shortFrame), shortFrame.size(), 0);
    EXPECT_TRUE(scan.bComplete);
    EXPECT_EQ(5u, scan.nLength);
  }
}

TEST(FrameScannerTest, DropPassesOverTheRestOfTheFrameToItsEnd) {
  // A frame being dropped ends at 0x03 or at 0x04, the two bytes that also end a text frame, whole
  // or damaged.
  for (int end : {FrameFormat::kTextEnd, FrameFormat::kBinaryType}) {
    SCOPED_TRACE(end);
    CFrameScanner scanner;
    scanner.Drop();
    // The 0x02 must not open a new frame while dropping; the whole piece is passed over and the
    // drop stays pending.
    const std::string rest = "aa" + Raw({2}) + "a";
    FrameScan scan = scanner.Next(U8(rest), rest.size(), 0);
    EXPECT_EQ(FrameScan::kDropped, scan.kind);
    EXPECT_FALSE(scan.bComplete);
    EXPECT_EQ(rest.size(), scan.nLength);

    const std::string tail = "bb" + Raw({end}) + k304;
    scan = scanner.Next(U8(tail), tail.size(), 0);
    EXPECT_EQ(FrameScan::kDropped, scan.kind);
    EXPECT_TRUE(scan.bComplete);
    EXPECT_EQ(3u, scan.nLength);
    // The drop is over once its end was seen, so the same buffer scanned from there yields the
    // normal frame at index 3.
    scan = scanner.Next(U8(tail), tail.size(), scan.End());
    EXPECT_EQ(FrameScan::kText, scan.kind);
    EXPECT_EQ(3u, scan.nStart);
    EXPECT_EQ(16u, scan.nLength);
  }
}

}  // namespace
