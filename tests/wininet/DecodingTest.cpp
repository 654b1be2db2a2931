// INTERNET_OPTION_HTTP_DECODING: a compressed answer is read decoded, only
// when asked for, without an Accept-Encoding of the layer's own.
#include <gtest/gtest.h>
#include <wininet.h>
#include <zlib.h>

#include <string>

#include "WinInetTestSupport.h"

namespace wininet_test {
namespace {

// windowBits 31: a gzip member; 15: a zlib stream, which "deflate" means.
std::string Compress(const std::string& text, int windowBits) {
  // Zeroing the stream leaves its allocator fields null, which deflateInit2 requires to be set
  // beforehand and takes as a request for zlib's own allocator.
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound needs the initialised stream. It covers the worst case for input compressed in
  // one go, so the single deflate call with Z_FINISH below has room to reach Z_STREAM_END.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(Decoding, ACompressedAnswerIsReadDecodedOnlyWhenAsked) {
  const std::string text = Pattern(0, 100000);
  TestServer server;
  std::string acceptEncoding;
  auto serve = [&](const char* path, const std::string& body, const char* encoding) {
    // The body and the encoding are copied into the handler because it runs long after serve has
    // returned. The header seen goes to the outer acceptEncoding for the test to check.
    server.http().Post(path, [&, body, encoding](const httplib::Request& req,
                                                 httplib::Response& res) {
      acceptEncoding =
          req.has_header("Accept-Encoding") ? req.get_header_value("Accept-Encoding") : "<none>";
      res.set_header("Content-Encoding", encoding);
      res.set_content(body, "application/octet-stream");
    });
  };
  const std::string gzipped = Compress(text, 31);
  serve("/gzip", gzipped, "gzip");
  serve("/deflate", Compress(text, 15), "deflate");
  // The first 20 bytes keep the 10-byte gzip header and the start of the data intact, so decoding
  // begins normally and only then fails on the run of x.
  serve("/broken", gzipped.substr(0, 20) + std::string(200, 'x'), "gzip");

  const struct {
    const char* path;
    BOOL decode;
    std::string answer;  // empty: the read fails
    DWORD error;
  } cases[] = {
      {"/gzip", TRUE, text, 0},
      {"/deflate", TRUE, text, 0},
      {"/gzip", FALSE, gzipped, 0},
      {"/broken", TRUE, std::string(), ERROR_INTERNET_DECODING_FAILED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.decode ? " decoded" : " as sent"));
    Recorder recorder;
    Client client(&recorder);
    HINTERNET request = client.Request(server.port(), "POST", c.path);
    BOOL decode = c.decode;
    // The option goes on the request handle before the send, and FALSE is set explicitly too, so
    // both settings take the same path.
    ASSERT_TRUE(InternetSetOptionA(request, INTERNET_OPTION_HTTP_DECODING, &decode, sizeof decode));
    ASSERT_EQ(client.Send(request, "x").dwError, 0u);
    DWORD error = 0;
    const std::string answer = client.ReadAll(request, 4096, &error);
    EXPECT_EQ(error, c.error);
    if (c.error == 0) {
      // Compared inside EXPECT_TRUE so that a mismatch prints the length rather than up to 100000
      // bytes of text.
      EXPECT_TRUE(answer == c.answer) << answer.size() << " bytes";
    }
    EXPECT_EQ(acceptEncoding, "<none>");
  }
}

TEST(Decoding, TheOptionsNeedAnOpenHandle) {
  BOOL on = TRUE;
  // A null handle stands for process-wide options, and decoding is not one of them. A non-null
  // value that is no handle gets ERROR_INVALID_HANDLE below instead.
  EXPECT_FALSE(InternetSetOptionA(nullptr, INTERNET_OPTION_HTTP_DECODING, &on, sizeof on));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
  char user[] = "u";
  EXPECT_FALSE(InternetSetOptionA(reinterpret_cast<HINTERNET>(0x7777),
                                  INTERNET_OPTION_PROXY_USERNAME, user, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  Recorder recorder;
  Client client(&recorder);
  // The handle is right here, but one byte is too short for a BOOL, so the length is what gets
  // refused.
  EXPECT_FALSE(InternetSetOptionA(client.internet(), INTERNET_OPTION_HTTP_DECODING, &on, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_BAD_OPTION_LENGTH));
  EXPECT_TRUE(InternetSetOptionA(client.internet(), INTERNET_OPTION_HTTP_DECODING, &on, sizeof on));
}

}  // namespace
}  // namespace wininet_test
