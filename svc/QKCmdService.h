// The one command service object: settings, sinks, tasks, the worker thread
// with its request queue and the timer thread.
#ifndef ZAZADIVE_SVC_QKCMDSERVICE_H_
#define ZAZADIVE_SVC_QKCMDSERVICE_H_

#include "ZAZadIve.h"
#include "support/IReqThreadRunnable.h"
#include "support/ITimerThreadRunnable.h"
#include "support/ReadWriteLock.h"

class CReqQueue;
class CReqThread;
class CTimerThread;

namespace DORevEdo {

class CCmdTask;

class CQKCmdService : public IQKCmdService, private ITimerThreadRunnable, private IReqThreadRunnable {
 public:
  CQKCmdService();
  virtual ~CQKCmdService();  // runs Fini
  CQKCmdService(const CQKCmdService&) = delete;
  CQKCmdService& operator=(const CQKCmdService&) = delete;

  // IQKCmdService
  void AddEventSink(IQKCmdServiceEvent* pSink) override;
  void RemoveEventSink(IQKCmdServiceEvent* pSink) override;
  ICmdTask* CreateTask() override;

  // FALSE when set-up failed, or when the service is already started (a
  // second Init leaves the running service alone).
  BOOL Init(const CString& strDataDir, const CString& strAppName, const CString& strLang);
  BOOL IsStarted() const;
  BOOL Connect(const CString& strServer, const CString& strCookie);
  void Disconnect();
  BOOL IsConnected() const;

  // Throws COleException (E_FAIL / E_INVALIDARG); the offset is then unchanged.
  void SetServerTime(long lDate, long lTime);
  CTime GetServerTime();

  void FireResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete, BOOL bDirect);
  void FireStatus(long nTaskId, long nCode, const CString& strText, BOOL bDirect);

  // Destroys the task (worker thread, from the task's own request).
  void RemoveTask(CCmdTask* pTask);

  // Copies taken under a lock: tasks read them on other threads.
  CString GetDataDir();
  CString GetAppName();
  CString GetLang();
  CString GetServer();
  CString GetCookie();

  // The request queue, null before Init and after Fini.
  CReqQueue* GetQueue() const { return m_pReqQueue; }

 private:
  // ITimerThreadRunnable
  HRESULT OnTimerThreadBegin() override;
  HRESULT OnTimerTick() override;
  HRESULT OnTimerThreadEnd() override;
  // IReqThreadRunnable
  HRESULT GetReqQueue(CReqQueue** ppQueue) override;
  HRESULT OnReqThreadBegin() override;
  HRESULT OnRequest(CObject* pItem) override;
  HRESULT OnReqThreadEnd() override;

  void Fini();
  void ClearTasks();
  void ClearEventSinks();
  BOOL IsSinkRegistered(IQKCmdServiceEvent* pSink);

  CReqThread* m_pReqThread;
  CReqQueue* m_pReqQueue;
  CReadWriteLock m_lockSinks;
  CReadWriteLock m_lockTasks;
  CCriticalSection m_cs;
  CTimerThread* m_pTimerThread;
  CList<IQKCmdServiceEvent*, IQKCmdServiceEvent*> m_listSinks;
  CList<CCmdTask*, CCmdTask*> m_listTasks;
  CString m_strDataDir;
  CString m_strAppName;
  CString m_strLang;
  CString m_strServer;
  CString m_strCookie;
  volatile LONG m_bConnected;
  LONGLONG m_nServerTimeOffset;
  // Guards the five strings (m_cs serialises start-up and the offset).
  CCriticalSection m_csSettings;
};

}  // namespace DORevEdo

#endif  // ZAZADIVE_SVC_QKCMDSERVICE_H_
