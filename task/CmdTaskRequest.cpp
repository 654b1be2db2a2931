// The task's side of request composition: what goes into a request, read
// at one moment; task/RequestComposer.h makes the request of it.
#include <objbase.h>
#include <rpc.h>

#include <cstring>
#include <vector>

#include "task/CmdTask.h"
#include "task/ITaskService.h"
#include "task/RequestComposer.h"

namespace DORevEdo {

RequestInputs CCmdTask::InputsOfNow(const CString& strServer, CTime tmETag) {
  RequestInputs inputs;
  inputs.strServer = strServer;
  if (m_pService != nullptr) {
    inputs.strCookie = m_pService->GetCookie();
    inputs.strLang = m_pService->GetLang();
  }
  inputs.strToken = GetToken();
  inputs.tmETag = tmETag;
  CMutexLock lock(m_cs);
  inputs.strAppName = m_strAppName;
  inputs.strModule = m_strModule;
  inputs.strCommand = m_strCommand;
  inputs.strCacheKey = m_strCacheKey;
  inputs.strUserId = m_strUserId;
  if (m_nBodyLength > 0) inputs.body.assign(m_pBody, m_pBody + m_nBodyLength);
  return inputs;
}

CString CCmdTask::GetRequestUrl() {
  if (m_pService == nullptr) return CString();
  return CRequestComposer::Url(InputsOfNow(m_pService->GetServer(), CurrentETag()));
}

CTime CCmdTask::CurrentETag() {
  CMutexLock lock(m_cs);
  return m_tmETag;
}

CString CCmdTask::BuildHeaderBlock() {
  return CRequestComposer::HeaderBlock(InputsOfNow(CString(), CurrentETag()));
}

void CCmdTask::BuildRequestBody(BYTE** ppBody, UINT* pnLength) {
  *ppBody = nullptr;
  *pnLength = 0;
  const std::vector<BYTE> body = CRequestComposer::Body(InputsOfNow(CString(), CurrentETag()));
  BYTE* pBody = new BYTE[body.size() + 1];
  std::memcpy(pBody, body.data(), body.size());
  pBody[body.size()] = 0;
  *ppBody = pBody;
  *pnLength = static_cast<UINT>(body.size());
}

SentRequest CCmdTask::ComposeRequest(const CString& strServer, CTime tmETag) {
  return CRequestComposer::Compose(InputsOfNow(strServer, tmETag));
}

CString CCmdTask::GetToken() {
  CMutexLock lock(m_cs);
  // The token is made on first use and then kept, so later requests of this task repeat it. If no
  // string could be made it stays empty, and the next call tries again.
  if (m_strToken.IsEmpty()) {
    GUID guid;
    std::memset(&guid, 0, sizeof guid);
    CoCreateGuid(&guid);
    RPC_CSTR pszGuid = nullptr;
    UuidToStringA(&guid, &pszGuid);
    if (pszGuid != nullptr) {
      m_strToken = reinterpret_cast<const char*>(pszGuid);
      // The RPC runtime allocated this string, so it must also free it, after the copy above.
      RpcStringFreeA(&pszGuid);
    }
  }
  return m_strToken;
}

}  // namespace DORevEdo
