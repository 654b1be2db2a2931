// One command: its settings and schedule, the request it composes, the
// decoding of its framed answer and the cache of that answer.
#ifndef ZAZADIVE_TASK_CMDTASK_H_
#define ZAZADIVE_TASK_CMDTASK_H_

#include "ZAZadIve.h"
#include "task/CacheData.h"

class CAsyncHttpHandler;

namespace DORevEdo {

class CQKCmdService;

class CCmdTask : public ICmdTask {
 public:
  explicit CCmdTask(CQKCmdService* pService);
  virtual ~CCmdTask();
  CCmdTask(const CCmdTask&) = delete;
  CCmdTask& operator=(const CCmdTask&) = delete;

  // ICmdTask, in slot order.
  long GetTaskId() override;
  CString GetCommand() override;
  CString GetCacheKey() override;
  void SetRunMode(long nMode) override;
  void SetModule(const CString& strModule) override;
  void SetCommand(const CString& strCommand) override;
  void SetCacheKey(const CString& strCacheKey) override;
  void SetBody(const void* pData, UINT nLength) override;
  BOOL Start() override;
  void Stop() override;
  void Cancel() override;
  void Release() override;
  BOOL GetData(long nSeqNo, BYTE** ppData, UINT* pnLength, BOOL bIgnoreExpiry) override;
  void SetInterval(long nMilliseconds) override;
  void SetTimeout(long nMilliseconds) override;
  void SetUserId(const CString& strUserId) override;
  BOOL IsCancelled() override;

  // The service.
  void SetTaskId(long nTaskId) { m_nTaskId = nTaskId; }
  void HandleRequest(long nRequest);  // worker thread
  void CheckTimer();                  // timer thread

  // Scheduling.
  void Run();
  BOOL Execute();
  void CloseTransport();

  // Request composition.
  CString GetRequestUrl();
  CString BuildHeaderBlock();
  void BuildRequestBody(BYTE** ppBody, UINT* pnLength);
  CString GetToken();

  // Response decoding; the handler's thread.
  BOOL DecodeFrames(const BYTE* pBuf, int nLength, int* pnConsumed);
  static BOOL CheckSum(int nLength, const BYTE* pFrame);
  BOOL ProcessFrame(const BYTE* pPayload, int nPayloadLength, BOOL bCompressed);
  void NotifyResult(long nSeqNo, long nTotalNo, BOOL bComplete);
  void NotifyStatus(long nCode, const CString& strText);
  static void SplitString(const CString& strSource, CStringArray& arr, char chSep,
                          BOOL bKeepEmpty);

  // The end of a request run (the handler's OnRequestEnd, or a run that
  // could not take place).
  void ClearInProgress() { m_bInProgress = FALSE; }
  BOOL IsInProgress() const { return m_bInProgress; }
  long GetTimeout() const { return m_nTimeout; }

  // Response cache.
  BOOL LoadCache();
  BOOL SaveCache();
  CString GetCachePath();
  void ClearParts();

  // Private state; the task's implementation may add what it needs.
 private:
  volatile LONG m_bStopped;
  long m_nTaskId;
  CQKCmdService* m_pService;
  long m_nRunMode;
  CString m_strDataDir;
  CString m_strAppName;
  CString m_strModule;
  CString m_strCommand;
  CString m_strUserId;
  CString m_strCacheKey;
  long m_nInterval;
  long m_nTimeout;
  BYTE* m_pBody;
  UINT m_nBodyLength;
  volatile LONG m_bCancelled;
  volatile LONG m_bInProgress;
  CTime m_tmETag;
  CTime m_tmExpire;
  CTime m_tmNextRun;
  CString m_strToken;
  CAsyncHttpHandler* m_pHttpHandler;
  CacheInfo* m_pCacheInfo;
  CMap<int, int, CacheData*, CacheData*> m_mapParts;
};

}  // namespace DORevEdo

#endif  // ZAZADIVE_TASK_CMDTASK_H_
