// Runs one task's HTTP request on a thread of its own and feeds the answer
// to the task's frame decoder while it arrives.
#ifndef ZAZADIVE_TRANSPORT_ASYNCHTTPHANDLER_H_
#define ZAZADIVE_TRANSPORT_ASYNCHTTPHANDLER_H_

#include "ZAZadIve.h"
#include "support/BSRingBuffer.h"
#include "transport/IAsyncHttpHandler.h"

namespace DORevEdo {
class CCmdTask;
}
class CAsyncHttpSession;

class CAsyncHttpHandler : public IAsyncHttpHandler {
 public:
  CAsyncHttpHandler();
  virtual ~CAsyncHttpHandler();  // Stop(3) first
  CAsyncHttpHandler(const CAsyncHttpHandler&) = delete;
  CAsyncHttpHandler& operator=(const CAsyncHttpHandler&) = delete;

  BOOL Init(DORevEdo::CCmdTask* pTask);
  void SetRequestHeader(const char* pszName, const char* pszValue);
  void RemoveRequestHeader(const char* pszName);
  // A second call replaces (and frees) the earlier copy.
  void SetRequest(const CString& strUrl, const BYTE* pBody, DWORD nBodyLength);
  // Bounds each run from connecting to the last byte; 0 or less: no bound.
  void SetTimeout(long nMilliseconds);
  // TRUE when a worker is running afterwards.
  BOOL Start();
  void Stop(int nSeconds);
  BOOL IsRunning() const { return m_bRunning; }
  BOOL IsFinished() const { return m_bFinished; }

  // IAsyncHttpHandler
  LONG OnRequestBegin() override;
  LONG OnRequestEnd() override;
  LONG OnStatusCode(LONG nStatus) override;
  LONG OnData(const BYTE* pData, DWORD nCount) override;

  // Private state; the transport's implementation may add what it needs.
 private:
  static UINT ThreadProc(LPVOID pParam);
  UINT Run();
  void ParseReceived();

  DORevEdo::CCmdTask* m_pTask;
  CAsyncHttpSession* m_pSession;
  CBSRingBuffer m_ringBuffer;
  volatile LONG m_nReceived;
  volatile LONG m_bFinished;
  volatile LONG m_bRunning;
  volatile LONG m_bDataSeen;
  CCriticalSection m_cs;
  HANDLE m_hThread;
  CAsyncHttpHandler* m_pOwner;
  CString m_strUrl;
  BYTE* m_pBody;
  DWORD m_nBodyLength;
  CStringArray m_arrRequestHeaders;
  long m_nTimeout;
};

#endif  // ZAZADIVE_TRANSPORT_ASYNCHTTPHANDLER_H_
