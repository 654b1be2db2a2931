// CurlCommand: one command sent again and again through one reused libcurl
// easy handle (so kept-alive connections are reused), its answer decoded
// by a PlainFrameDecoder as it streams in.
#ifndef ZAZ_BENCH_COMMON_CURLCOMMAND_H_
#define ZAZ_BENCH_COMMON_CURLCOMMAND_H_

#include <curl/curl.h>

#include <string>

#include "bench/common/PlainFrameDecoder.h"
#include "tools/frames/Bytes.h"

namespace zazbench {

class CurlCommand {
 public:
  CurlCommand(const std::string& server, const std::string& module, const std::string& command,
              const std::string& body,
              PlainFrameDecoder::Inflater inflater = PlainFrameDecoder::kZlib);
  ~CurlCommand();
  CurlCommand(const CurlCommand&) = delete;
  CurlCommand& operator=(const CurlCommand&) = delete;

  // One exchange; true when it went through and the answer was complete
  // with no damaged frame.
  bool Run();
  const PlainFrameDecoder& Decoder() const { return m_decoder; }

 private:
  static size_t OnBody(char* p, size_t size, size_t count, void* pUser);

  std::string m_url;
  qkframes::Bytes m_body;
  curl_slist* m_pHeaders = nullptr;
  CURL* m_pCurl = nullptr;
  PlainFrameDecoder m_decoder;
};

}  // namespace zazbench

#endif  // ZAZ_BENCH_COMMON_CURLCOMMAND_H_
