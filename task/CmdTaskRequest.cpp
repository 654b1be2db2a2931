// Request composition: the URL, the parameter block and the body.
#include <objbase.h>
#include <rpc.h>

#include <cstring>

#include "support/ParamBuilder.h"
#include "svc/QKCmdService.h"
#include "task/CmdTask.h"
#include "task/UrlSegment.h"

namespace DORevEdo {

CString CCmdTask::GetRequestUrl() {
  if (m_pService == nullptr) return CString();
  const CString strServer = m_pService->GetServer();
  CString strModule, strCommand;
  {
    CSingleLock lock(&m_cs, TRUE);
    strModule = EncodeUrlSegment(m_strModule);
    strCommand = EncodeUrlSegment(m_strCommand);
  }
  CString strUrl;
  strUrl.Format("http://%s/DORevEdo/%s/%s.qksvr", static_cast<LPCSTR>(strServer),
                static_cast<LPCSTR>(strModule), static_cast<LPCSTR>(strCommand));
  return strUrl;
}

CString CCmdTask::BuildHeaderBlock() {
  const CString strLang = m_pService != nullptr ? m_pService->GetLang() : CString();
  const CString strToken = GetToken();
  CString strCacheKey, strUserId;
  CTime tmETag;
  {
    CSingleLock lock(&m_cs, TRUE);
    strCacheKey = m_strCacheKey;
    strUserId = m_strUserId;
    tmETag = m_tmETag;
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

void CCmdTask::BuildRequestBody(BYTE** ppBody, UINT* pnLength) {
  *ppBody = nullptr;
  *pnLength = 0;
  const CString strBlock = BuildHeaderBlock();
  const UINT nBlock = static_cast<UINT>(strBlock.GetLength());

  CSingleLock lock(&m_cs, TRUE);
  const UINT nLength = nBlock + 1 + m_nBodyLength;
  BYTE* pBody = new BYTE[static_cast<size_t>(nLength) + 1];
  std::memcpy(pBody, strBlock.GetString(), nBlock);
  pBody[nBlock] = 0;
  if (m_nBodyLength > 0) std::memcpy(pBody + nBlock + 1, m_pBody, m_nBodyLength);
  pBody[nLength] = 0;
  *ppBody = pBody;
  *pnLength = nLength;
}

CString CCmdTask::GetToken() {
  CSingleLock lock(&m_cs, TRUE);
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
