/*
 * Builds one POST request up front and sends it on demand, feeding each piece of the response to
 * the decoder as libcurl delivers it. Run judges the exchange by the transfer, the HTTP status and
 * the decoder's state together.
 */
#include "bench/common/CurlCommand.h"

#include <cstdint>

#include "tools/frames/RequestBody.h"

namespace zazbench {

CurlCommand::CurlCommand(const std::string& server, const std::string& module,
                         const std::string& command, const std::string& body,
                         PlainFrameDecoder::Inflater inflater)
    : m_url("http://" + server + "/DORevEdo/" + module + "/" + command + ".qksvr"),
      m_decoder(inflater) {
  qkframes::CommandParams params;
  params.etag = "19700101-000000";
  params.token = "0f8fad5b-d9cb-469f-a165-70867728950e";
  m_body = qkframes::BuildRequestBody(params, body);
  m_pHeaders = curl_slist_append(m_pHeaders, "QK-COOKIE: bench-cookie");
  m_pHeaders = curl_slist_append(m_pHeaders, "APPID: bench");
  m_pHeaders = curl_slist_append(m_pHeaders, "Content-Type: application/x-www-form-urlencoded");
  // With nothing after the colon libcurl leaves this header out, so a larger body is not held back
  // for a 100 Continue.
  m_pHeaders = curl_slist_append(m_pHeaders, "Expect:");
  m_pCurl = curl_easy_init();
  curl_easy_setopt(m_pCurl, CURLOPT_URL, m_url.c_str());
  curl_easy_setopt(m_pCurl, CURLOPT_HTTPHEADER, m_pHeaders);
  // libcurl keeps this pointer and does not copy the data, so m_body must stay unchanged while the
  // handle is in use.
  curl_easy_setopt(m_pCurl, CURLOPT_POSTFIELDS, m_body.data());
  curl_easy_setopt(m_pCurl, CURLOPT_POSTFIELDSIZE, static_cast<long>(m_body.size()));
  curl_easy_setopt(m_pCurl, CURLOPT_WRITEFUNCTION, &CurlCommand::OnBody);
  curl_easy_setopt(m_pCurl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(m_pCurl, CURLOPT_NOSIGNAL, 1L);
}

CurlCommand::~CurlCommand() {
  curl_easy_cleanup(m_pCurl);
  curl_slist_free_all(m_pHeaders);
}

bool CurlCommand::Run() {
  m_decoder.Reset();
  long nStatus = 0;
  const CURLcode rc = curl_easy_perform(m_pCurl);
  curl_easy_getinfo(m_pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
  return rc == CURLE_OK && nStatus == 200 && m_decoder.Complete() && m_decoder.BadFrames() == 0;
}

size_t CurlCommand::OnBody(char* p, size_t size, size_t count, void* pUser) {
  auto* pSelf = static_cast<CurlCommand*>(pUser);
  pSelf->m_decoder.Add(reinterpret_cast<const std::uint8_t*>(p), size * count);
  // A different count would make libcurl abort the transfer, so damaged frames are left for Run to
  // judge.
  return size * count;
}

}  // namespace zazbench
