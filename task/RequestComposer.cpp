/*
 * Turns one RequestInputs into a SentRequest and keeps no state between calls. Compose takes the
 * URL and the body from the other methods and copies the cookie, application name and ETag time
 * across. Body calls HeaderBlock itself, so the parameter lines travel inside the body, while the
 * cookie stays a separate field.
 */
#include "task/RequestComposer.h"

#include <cstring>

#include "support/ParamBuilder.h"
#include "task/ServerSetting.h"
#include "task/UrlSegment.h"

namespace DORevEdo {

CString CRequestComposer::Url(const RequestInputs& inputs) {
  CString strUrl;
  strUrl.Format("%s/DORevEdo/%s/%s.qksvr", static_cast<LPCSTR>(ServerBaseUrl(inputs.strServer)),
                static_cast<LPCSTR>(EncodeUrlSegment(inputs.strModule)),
                static_cast<LPCSTR>(EncodeUrlSegment(inputs.strCommand)));
  return strUrl;
}

CString CRequestComposer::HeaderBlock(const RequestInputs& inputs) {
  CParamBuilder builder(":", "\r\n");
  builder.Append(CString("X-CacheKey"));
  builder.Append(inputs.strCacheKey);
  builder.Append(CString("X-ETag"));
  builder.Append(inputs.tmETag);
  builder.Append(CString("X-Lang"));
  builder.Append(inputs.strLang);
  builder.Append(CString("X-UID"));
  builder.Append(inputs.strUserId);
  builder.Append(CString("X-Token"));
  builder.Append(inputs.strToken);
  return builder.GetString();
}

std::vector<BYTE> CRequestComposer::Body(const RequestInputs& inputs) {
  const CString strBlock = HeaderBlock(inputs);
  const size_t nBlock = static_cast<size_t>(strBlock.GetLength());
  // The zero fill already supplies the separator at index nBlock, which neither copy touches. A
  // 100-byte block and a 20-byte task body give 121 bytes, with the task's part from index 101.
  std::vector<BYTE> body(nBlock + 1 + inputs.body.size(), 0);
  std::memcpy(body.data(), strBlock.GetString(), nBlock);
  // data() of an empty vector may be null, which memcpy must not be given even for length 0.
  if (!inputs.body.empty()) {
    std::memcpy(body.data() + nBlock + 1, inputs.body.data(), inputs.body.size());
  }
  return body;
}

SentRequest CRequestComposer::Compose(const RequestInputs& inputs) {
  SentRequest request;
  request.strUrl = Url(inputs);
  request.strCookie = inputs.strCookie;
  request.strAppName = inputs.strAppName;
  request.tmETag = inputs.tmETag;
  request.body = Body(inputs);
  return request;
}

}  // namespace DORevEdo
