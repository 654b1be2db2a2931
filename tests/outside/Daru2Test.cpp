/*
 * Tests gzip decompression through Daru2A and through the decoders behind it. Streams are made
 * with zlib itself, then passed on whole, cut short, damaged or joined, and each refusal must
 * leave the caller's pointer and length empty. The later tests compare decoders with one another
 * instead of with fixed answers, so they can use hundreds of damaged streams whose right outcome
 * is not known beforehand. Random bytes come from fixed seeds, which makes a failure repeatable.
 * The output cap is shared by the whole process, so the fixture puts it back after each test.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "outside/Daru2.h"
#include "outside/GzipInflate.h"
#include "outside/GzipInflater.h"

namespace {

// Compresses with the given zlib window bits: 16 + 15 gzip, 15 zlib, -15 raw.
std::string Deflate(const std::string& in, int nWindowBits = 16 + MAX_WBITS) {
  // Zeroed fields make zlib use its default allocator.
  z_stream zs;
  std::memset(&zs, 0, sizeof(zs));
  EXPECT_EQ(deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, nWindowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflate is called once with Z_FINISH, so the buffer must hold the whole result from the start.
  // The resize below trims it to the bytes written.
  std::string out(deflateBound(&zs, static_cast<uLong>(in.size())) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// A gzip member whose header carries a name, a comment, extra bytes and its
// own check.
std::string DeflateWithFullHeader(const std::string& in) {
  z_stream zs;
  std::memset(&zs, 0, sizeof(zs));
  EXPECT_EQ(
      deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
      Z_OK);
  gz_header header;
  std::memset(&header, 0, sizeof(header));
  // One extra subfield as the gzip format lays it out: a two-byte id, the length 2 with its low
  // byte first, then two bytes of data.
  Bytef extra[] = {'Z', 'Z', 2, 0, 'h', 'i'};
  Bytef name[] = "part.bin";
  Bytef comment[] = "a comment";
  header.extra = extra;
  header.extra_len = sizeof(extra);
  header.name = name;
  header.comment = comment;
  // Makes zlib write the optional check of the header, two bytes placed just before the compressed
  // data.
  header.hcrc = 1;
  // Must come after deflateInit2 and before the first deflate. zlib keeps the pointer, so header
  // and the arrays it points to have to live until deflate has written them.
  EXPECT_EQ(deflateSetHeader(&zs, &header), Z_OK);
  std::string out(deflateBound(&zs, static_cast<uLong>(in.size())) + 128, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Result of one call: ok, and the bytes when ok.
struct Inflated {
  int nResult;
  std::string bytes;
  // Filled in for every call, but it says something only when nResult is 0.
  bool bNullOnFailure;
};

// Wraps Daru2A and frees the array it returns, which belongs to the caller. Both outputs start
// empty, so bNullOnFailure shows whether a refusal left anything in them.
Inflated Inflate(const std::string& in) {
  BYTE* pOut = nullptr;
  int nOut = 0;
  const int rc =
      Daru2A(static_cast<int>(in.size()), reinterpret_cast<const BYTE*>(in.data()), &pOut, &nOut);
  Inflated r{rc, std::string(), pOut == nullptr && nOut == 0};
  if (rc != 0 && pOut != nullptr) r.bytes.assign(reinterpret_cast<char*>(pOut), nOut);
  delete[] pOut;
  return r;
}

// The seed is fixed, so each call starts the same sequence again: Noise(100) is the first half of
// Noise(200).
std::string Noise(size_t n) {
  std::mt19937 rng(42);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

class Daru2Test : public testing::Test {
 protected:
  // 64u << 20 is 64 MiB, the default that OutputIsCapped expects to find. A lower cap left behind
  // would make later tests fail.
  void TearDown() override { Daru2SetMaxOutput(64u << 20); }
};

TEST_F(Daru2Test, RoundTrip) {
  const std::string texts[] = {
      "", "hello, world", std::string(3 << 20, 'z'),  // compresses a thousandfold: many doublings
      Noise(300000),                                  // does not compress
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    const Inflated r = Inflate(Deflate(text));
    EXPECT_NE(r.nResult, 0);
    EXPECT_EQ(r.bytes, text);
  }
  // Members in a row make one stream.
  const Inflated r = Inflate(Deflate("first ") + Deflate("second"));
  EXPECT_NE(r.nResult, 0);
  EXPECT_EQ(r.bytes, "first second");
}

TEST_F(Daru2Test, DamagedInputFails) {
  const std::string text = "The quick brown fox jumps over the lazy dog. " + Noise(200);
  const std::string gz = Deflate(text);
  struct Case {
    const char* pszName;
    std::string input;
  };
  std::string badCrc = gz, badSize = gz, badData = gz, badMagic = gz;
  // A gzip member ends in eight bytes, four of CRC and then four of length, low byte first. size -
  // 6 therefore falls in the CRC, and size - 1 is the top byte of the length.
  badCrc[gz.size() - 6] ^= 0x01;
  badSize[gz.size() - 1] ^= 0x01;
  badData[gz.size() / 2] ^= 0x55;
  badMagic[0] = 0x1e;
  std::string badHeaderCheck = DeflateWithFullHeader(text);
  // Shows that the full header is accepted while intact, so the later refusal can come only from
  // the changed check byte.
  ASSERT_EQ(Inflate(badHeaderCheck).bytes, text);
  // The two check bytes follow the comment's zero byte.
  badHeaderCheck[badHeaderCheck.find("a comment") + 10] ^= 0x01;
  const Case cases[] = {
      {"crc", badCrc},
      {"size", badSize},
      {"data", badData},
      {"magic", badMagic},
      {"plain text", text},
      {"zlib stream", Deflate(text, MAX_WBITS)},
      {"raw deflate", Deflate(text, -MAX_WBITS)},
      {"header check", badHeaderCheck},
      {"garbage after the member", gz + "junk"},
      {"a lone byte after the member", gz + std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    const Inflated r = Inflate(c.input);
    EXPECT_EQ(r.nResult, 0);
    EXPECT_TRUE(r.bNullOnFailure);
  }
}

TEST_F(Daru2Test, EveryTruncationFails) {
  const std::string gz = Deflate("some text that is long enough to matter, " + Noise(100));
  // Starts at 1 because an empty input is refused as a bad argument, which BadArgumentsFail
  // covers, and stops one byte short of the valid stream.
  for (size_t n = 1; n < gz.size(); ++n) {
    SCOPED_TRACE(n);
    const Inflated r = Inflate(gz.substr(0, n));
    // Fatal, so that a broken decoder reports the first bad length and not one failure per length.
    ASSERT_EQ(r.nResult, 0);
    ASSERT_TRUE(r.bNullOnFailure);
  }
}

TEST_F(Daru2Test, BadArgumentsFail) {
  const std::string gz = Deflate("abc");
  const BYTE* p = reinterpret_cast<const BYTE*>(gz.data());
  BYTE* pOut = nullptr;
  int nOut = 0;
  // Every call shares pOut and nOut, so the two checks at the end show that none of the refusals
  // wrote to them.
  EXPECT_EQ(Daru2A(0, p, &pOut, &nOut), 0);
  EXPECT_EQ(Daru2A(-5, p, &pOut, &nOut), 0);
  EXPECT_EQ(Daru2A(static_cast<int>(gz.size()), nullptr, &pOut, &nOut), 0);
  EXPECT_EQ(Daru2A(static_cast<int>(gz.size()), p, nullptr, &nOut), 0);
  EXPECT_EQ(Daru2A(static_cast<int>(gz.size()), p, &pOut, nullptr), 0);
  EXPECT_EQ(pOut, nullptr);
  EXPECT_EQ(nOut, 0);
}

TEST_F(Daru2Test, OutputIsCapped) {
  EXPECT_EQ(Daru2GetMaxOutput(), size_t{64} << 20);
  // The cap is inclusive: 1000 bytes pass and 1001 are refused. It applies to the sum over all
  // members, so 600 + 600 = 1200 is refused although each member alone would fit.
  Daru2SetMaxOutput(1000);
  EXPECT_EQ(Inflate(Deflate(std::string(1000, 'a'))).bytes, std::string(1000, 'a'));
  const Inflated over = Inflate(Deflate(std::string(1001, 'a')));
  EXPECT_EQ(over.nResult, 0);
  EXPECT_TRUE(over.bNullOnFailure);
  // Two members that together pass the cap.
  EXPECT_EQ(Inflate(Deflate(std::string(600, 'a')) + Deflate(std::string(600, 'b'))).nResult, 0);

  // The default cap stops a small input that would inflate to 65 MiB.
  Daru2SetMaxOutput(64u << 20);
  const std::string bomb = Deflate(std::string(65u << 20, '\0'));
  EXPECT_LT(bomb.size(), 1u << 20);
  EXPECT_EQ(Inflate(bomb).nResult, 0);
}

#ifdef ZAZ_HAVE_LIBDEFLATE
// The fast inflater against zlib on valid streams and on damaged copies of
// them: the same refusals, the same bytes.
TEST_F(Daru2Test, LibdeflateAndZlibAgreeOnEveryInput) {
  // The text comes to 8687 bytes: 400 times 16 fixed characters, 1090 digits and 1197 bytes of
  // noise. The joined stream below gives 6 + 8687 + 70000 = 78693, so the cap of 71000 is passed
  // inside its third member.
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "X-SEQNO:" + std::to_string(i) + "\r\nvalue " + Noise(i % 7);
  const std::string valid[] = {
      Deflate(text),
      Deflate(""),
      DeflateWithFullHeader(text),
      Deflate("first ") + DeflateWithFullHeader(text) + Deflate(std::string(70000, 'q')),
      Deflate(Noise(5000)),
  };
  // True when both decoders refuse, or when both accept with equal bytes. nCap is written by both
  // calls, so the comparison checks the capacity that the second one reports.
  const auto agree = [](const std::string& in, size_t nMax) {
    const BYTE* p = reinterpret_cast<const BYTE*>(in.data());
    std::unique_ptr<BYTE[]> zlibBuf, fastBuf;
    size_t nZlib = 0, nFast = 0, nCap = 0;
    const bool bZlib = GzipInflate::WithZlib(p, in.size(), nMax, &zlibBuf, &nZlib, &nCap);
    const bool bFast = GzipInflate::WithLibdeflate(p, in.size(), nMax, &fastBuf, &nFast, &nCap);
    if (bZlib != bFast) return false;
    if (!bZlib) return true;
    return nZlib == nFast && nCap >= nFast && std::memcmp(zlibBuf.get(), fastBuf.get(), nZlib) == 0;
  };
  std::mt19937 rng(7);
  for (const std::string& gz : valid) {
    SCOPED_TRACE(gz.size());
    // Caps at, just under and far below the output.
    for (const size_t nMax :
         {size_t{64} << 20, size_t{71000}, text.size(), text.size() - 1, size_t{100}, size_t{0}}) {
      EXPECT_TRUE(agree(gz, nMax)) << nMax;
    }
    // The step grows with the stream and keeps the cuts to about 200: for 1000 bytes it is 6,
    // which makes 167 cuts.
    for (size_t n = 1; n < gz.size(); n += 1 + gz.size() / 200) {
      EXPECT_TRUE(agree(gz.substr(0, n), 64u << 20)) << "cut at " << n;
    }
    for (int i = 0; i < 600; ++i) {
      std::string damaged = gz;
      const size_t at = rng() % damaged.size();
      // Takes turns flipping one bit, replacing a byte and inserting one. A replacement may happen
      // to equal the old byte and leave the stream valid, which does no harm because only
      // agreement is tested.
      switch (i % 3) {
        case 0:
          damaged[at] = static_cast<char>(damaged[at] ^ (1 << (rng() % 8)));
          break;
        case 1:
          damaged[at] = static_cast<char>(rng());
          break;
        default:
          damaged.insert(at, 1, static_cast<char>(rng()));
          break;
      }
      EXPECT_TRUE(agree(damaged, 64u << 20)) << "damaged at " << at << " kind " << i % 3;
    }
  }
}
#endif

// The inflaters into a buffer of the caller's, one object each kept over
// every stream (also after a refusal), against Daru2A: they take exactly
// the streams it takes, at exactly the size it gives, with its bytes.
TEST_F(Daru2Test, ExactInflatersAgreeWithDaru2A) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " " + Noise(i % 5);
  const std::string gz = Deflate(text);
  std::vector<std::string> inputs = {
      gz,
      Deflate("x"),
      Deflate(""),
      DeflateWithFullHeader(text),
      Deflate(Noise(3000)),
      Deflate("first ") + Deflate(text),  // the trailer tells the last member only
      Deflate(text) + Deflate(""),
      gz + "junk",
      Deflate(text, MAX_WBITS),
  };
  std::mt19937 rng(11);
  for (int i = 0; i < 300; ++i) {
    std::string damaged = gz;
    damaged[rng() % damaged.size()] ^= static_cast<char>(1 << (rng() % 8));
    inputs.push_back(damaged);
  }
  for (size_t n = 1; n < gz.size(); n += 7) inputs.push_back(gz.substr(0, n));

  // Kept across all inputs on purpose: state left over from a refused stream would show up as a
  // wrong answer on a later one.
  CGzipInflater inflater;
  GzipInflate::CZlibExact zlib;
#ifdef ZAZ_HAVE_LIBDEFLATE
  GzipInflate::CLibdeflateExact libdeflate;
#endif
  for (size_t k = 0; k < inputs.size(); ++k) {
    SCOPED_TRACE(k);
    const std::string& in = inputs[k];
    const BYTE* p = reinterpret_cast<const BYTE*>(in.data());
    const Inflated whole = Inflate(in);
    const size_t nTrailer = CGzipInflater::TrailerSize(p, in.size());
    // Tries the size the trailer claims, the true size, and one byte to either side. For "first "
    // joined with the text, the trailer gives text.size() but the true size is 6 more, so the
    // trailer's size must be refused.
    for (const size_t nOut : {nTrailer, whole.bytes.size(), whole.bytes.size() + 1,
                              whole.bytes.size() > 0 ? whole.bytes.size() - 1 : size_t{1}}) {
      // A damaged trailer may claim gigabytes; the decoder never believes those.
      if (nOut == 0 || nOut > (1u << 20)) continue;
      // A valid stream still counts as refused unless the buffer has exactly its size, neither
      // larger nor smaller.
      const bool bExpected = whole.nResult != 0 && nOut == whole.bytes.size();
      std::vector<BYTE> out(nOut);
      const auto check = [&](bool bGot, const char* pszWho) {
        EXPECT_EQ(bExpected, bGot) << pszWho << " into " << nOut;
        if (bExpected && bGot) {
          EXPECT_EQ(whole.bytes, std::string(out.begin(), out.end())) << pszWho;
        }
      };
      check(inflater.InflateExactly(p, in.size(), out.data(), nOut), "inflater");
      check(zlib.Inflate(p, in.size(), out.data(), nOut), "zlib");
#ifdef ZAZ_HAVE_LIBDEFLATE
      check(libdeflate.Inflate(p, in.size(), out.data(), nOut), "libdeflate");
#endif
    }
  }
  EXPECT_EQ(CGzipInflater::TrailerSize(reinterpret_cast<const BYTE*>(gz.data()), gz.size()),
            text.size());
  // A gzip header takes at least 10 bytes and the trailer 8, so 17 bytes cannot hold a member and
  // the answer is 0.
  EXPECT_EQ(CGzipInflater::TrailerSize(reinterpret_cast<const BYTE*>(gz.data()), 17), 0u);
}

}  // namespace
