// Request composition: the URL, the parameter block and the body.
#include <objbase.h>
#include <rpc.h>

#include <cstring>
#include <vector>

#include "support/ParamBuilder.h"
#include "task/CmdTask.h"
#include "task/ITaskService.h"
#include "task/ServerSetting.h"
#include "task/UrlSegment.h"

namespace DORevEdo {

CString CCmdTask::GetRequestUrl() {
  if (m_pService == nullptr) return CString();
  return FormatRequestUrl(m_pService->GetServer());
}

CString CCmdTask::FormatRequestUrl(const CString& strServer) {
  CString strModule, strCommand;
  {
    CMutexLock lock(m_cs);
    strModule = EncodeUrlSegment(m_strModule);
    strCommand = EncodeUrlSegment(m_strCommand);
  }
  CString strUrl;
  strUrl.Format("%s/DORevEdo/%s/%s.qksvr", static_cast<LPCSTR>(ServerBaseUrl(strServer)),
                static_cast<LPCSTR>(strModule), static_cast<LPCSTR>(strCommand));
  return strUrl;
}

CTime CCmdTask::CurrentETag() {
  CMutexLock lock(m_cs);
  return m_tmETag;
}

CString CCmdTask::BuildHeaderBlock() { return BuildHeaderBlock(CurrentETag()); }

CString CCmdTask::BuildHeaderBlock(CTime tmETag) {
  const CString strLang = m_pService != nullptr ? m_pService->GetLang() : CString();
  const CString strToken = GetToken();
  CString strCacheKey, strUserId;
  {
    CMutexLock lock(m_cs);
    strCacheKey = m_strCacheKey;
    strUserId = m_strUserId;
  }
  CParamBuilder builder(":", "\r\n");
  builder.Append(CString("X-CacheKey"));
  builder.Append(strCacheKey);
  builder.Append(CString("X-ETag"));
  builder.Append(tmETag);
  builder.Append(CString("X-Lang"));
  builder.Append(strLang);
  builder.Append(CString("X-UID"));
  builder.Append(strUserId);
  builder.Append(CString("X-Token"));
  builder.Append(strToken);
  return builder.GetString();
}

std::vector<BYTE> CCmdTask::ComposeBody(CTime tmETag) {
  const CString strBlock = BuildHeaderBlock(tmETag);
  const size_t nBlock = static_cast<size_t>(strBlock.GetLength());
  CMutexLock lock(m_cs);
  std::vector<BYTE> body(nBlock + 1 + m_nBodyLength, 0);
  std::memcpy(body.data(), strBlock.GetString(), nBlock);
  if (m_nBodyLength > 0) std::memcpy(body.data() + nBlock + 1, m_pBody, m_nBodyLength);
  return body;
}

void CCmdTask::BuildRequestBody(BYTE** ppBody, UINT* pnLength) {
  *ppBody = nullptr;
  *pnLength = 0;
  const std::vector<BYTE> body = ComposeBody(CurrentETag());
  BYTE* pBody = new BYTE[body.size() + 1];
  std::memcpy(pBody, body.data(), body.size());
  pBody[body.size()] = 0;
  *ppBody = pBody;
  *pnLength = static_cast<UINT>(body.size());
}

SentRequest CCmdTask::ComposeRequest(const CString& strServer, CTime tmETag) {
  SentRequest request;
  request.strUrl = FormatRequestUrl(strServer);
  request.strCookie = m_pService != nullptr ? m_pService->GetCookie() : CString();
  {
    CMutexLock lock(m_cs);
    request.strAppName = m_strAppName;
  }
  request.tmETag = tmETag;
  request.body = ComposeBody(tmETag);
  return request;
}

CString CCmdTask::GetToken() {
  CMutexLock lock(m_cs);
  if (m_strToken.IsEmpty()) {
    GUID guid;
    std::memset(&guid, 0, sizeof guid);
    CoCreateGuid(&guid);
    RPC_CSTR pszGuid = nullptr;
    UuidToStringA(&guid, &pszGuid);
    if (pszGuid != nullptr) {
      m_strToken = reinterpret_cast<const char*>(pszGuid);
      RpcStringFreeA(&pszGuid);
    }
  }
  return m_strToken;
}

}  // namespace DORevEdo
