// ZAZadIve: client-side command service.
//
// The host's whole view of the library: eight exported functions in
// namespace DORevEdo, the service and sink interfaces, the task interface,
// and the notification record that reaches the host's window as message
// WM_CMDSVC_NOTIFY.
//
// Typical use, all on the host's UI thread:
//   zaZadIveInit(hWnd, dataDir, appName, lang);
//   zaZadIveConnect(server, cookie);
//   IQKCmdService* svc = zaZadIveGetService();
//   svc->AddEventSink(&sink);
//   ICmdTask* task = svc->CreateTask();  // owned by the service
//   task->SetModule(...); task->SetCommand(...); task->SetBody(...);
//   task->Start();
//   // for every WM_CMDSVC_NOTIFY(wParam = type, lParam = size):
//   //   qkCmdGetNotify(lParam, &rec, text, nullptr, type);
//   //   zaZadIveFireUIEvent(type, rec, text);   // calls the sinks, frees rec
//   task->Release();
//   zaZadIveDisconnect(); zaZadIveFini();
#ifndef ZAZ_H_
#define ZAZ_H_

#include <windows.h>

#include "afx.h"

#if defined(_WIN32)
#if defined(ZAZADIVE_BUILDING)
#define ZAZADIVE_API __declspec(dllexport)
#else
#define ZAZADIVE_API __declspec(dllimport)
#endif
#else
#define ZAZADIVE_API __attribute__((visibility("default")))
#endif

// Posted to the host's window for every record waiting in the channel:
// wParam = CMDNotifyType of the record, lParam = its header size (24 or 20).
#define WM_CMDSVC_NOTIFY (WM_USER + 0x66)

namespace DORevEdo {

enum CMDNotifyType {
  CMD_NOTIFY_RESULT = 0,  // a part of a command's answer is ready
  CMD_NOTIFY_STATUS = 1,  // a command reports a status code with a text
};

enum CMDRunMode {
  CMD_RUN_ONCE = 0,      // runs when Start is called
  CMD_RUN_PERIODIC = 1,  // and again every interval
  CMD_RUN_REFRESH = 2,   // and again whenever its answer has expired
};

// The record that qkCmdGetNotify hands out. A result record is 24 bytes;
// a status record is the first 20 bytes, its text goes to the CString.
struct NotifyRecord {
  int nTaskId;
  int nType;     // CMDNotifyType
  int nRecSize;  // 24 or 20
  union {
    int nSeqNo;  // result: part number
    int nCode;   // status: status code
  };
  union {
    int nTotalNo;  // result: number of parts
    int nTextLen;  // status: length of the text in bytes
  };
  int bComplete;  // result only: 1 for the last part
};

// The host's event sink. Calls arrive on the host's UI thread when a window
// was given to zaZadIveInit, else on the service's worker thread.
// A status of task 0 comes from the library itself: code 500 with a text
// that names a data, log or cache folder that zaZadIveInit could not create
// or write; the library runs on without the log or the disk cache. It is
// reported once, as soon as a sink is registered.
class IQKCmdServiceEvent {
 public:
  virtual void OnCmdResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) = 0;
  virtual void OnCmdStatus(long nTaskId, long nCode, const CString& strText) = 0;

 protected:
  ~IQKCmdServiceEvent() = default;  // not deleted through this interface
};

// One command. Owned by the service: the host never deletes it, it calls
// Release and must not use the task afterwards.
class ICmdTask {
 public:
  virtual long GetTaskId() = 0;
  virtual CString GetCommand() = 0;
  virtual CString GetCacheKey() = 0;
  virtual void SetRunMode(long nMode) = 0;
  virtual void SetModule(const CString& strModule) = 0;
  virtual void SetCommand(const CString& strCommand) = 0;
  virtual void SetCacheKey(const CString& strCacheKey) = 0;
  virtual void SetBody(const void* pData, UINT nLength) = 0;
  virtual BOOL Start() = 0;
  virtual void Stop() = 0;
  virtual void Cancel() = 0;
  virtual void Release() = 0;
  // A copy of part nSeqNo (array new, freed by the caller with delete[]),
  // followed by one zero byte that *pnLength does not count.
  virtual BOOL GetData(long nSeqNo, BYTE** ppData, UINT* pnLength, BOOL bIgnoreExpiry) = 0;
  virtual void SetInterval(long nMilliseconds) = 0;
  virtual void SetTimeout(long nMilliseconds) = 0;
  virtual void SetUserId(const CString& strUserId) = 0;
  virtual BOOL IsCancelled() = 0;

 protected:
  ~ICmdTask() = default;  // the host calls Release, never delete
};

// The service singleton, valid from zaZadIveGetService until zaZadIveFini.
class IQKCmdService {
 public:
  virtual void AddEventSink(IQKCmdServiceEvent* pSink) = 0;
  // After this returns the sink is never called again.
  virtual void RemoveEventSink(IQKCmdServiceEvent* pSink) = 0;
  virtual ICmdTask* CreateTask() = 0;

 protected:
  ~IQKCmdService() = default;  // the host never deletes the service
};

// 0 when no service object can be had, when the service is already
// started, or when an exception escapes; 1 otherwise, also when the
// service's or the channel's own set-up failed inside (a thread, the queue
// or the ring that could not be made): that failure is not reported here,
// and the library then runs without what could not be made.
ZAZADIVE_API int zaZadIveInit(HWND hWnd, const CString& strDataDir, const CString& strAppName,
                              const CString& strLang);
// 1 when stored. 0 for a server that is not [http://|https://]host[:port][/prefix]
// (the prefix made of URL-safe segments, one trailing '/' dropped:
// "host:8080/api" serves commands under http://host:8080/api/DORevEdo/...,
// "https://host:8443/api" the same over TLS; without a scheme, port 443
// means TLS) or a cookie holding a control
// character or a space; the library is then disconnected, server and
// cookie cleared, until the next successful connect.
ZAZADIVE_API int zaZadIveConnect(const CString& strServer, const CString& strCookie);
ZAZADIVE_API void zaZadIveDisconnect();
ZAZADIVE_API void zaZadIveFini();
ZAZADIVE_API IQKCmdService* zaZadIveGetService();
// lDate = yyyymmdd, lTime = hhmmss, the server's local date and time. A
// value out of range is logged and changes nothing: no exception leaves the
// library, since one cannot cross the DLL's boundary into the host.
ZAZADIVE_API void qkCmdSetServerTime(long lDate, long lTime);
ZAZADIVE_API void qkCmdGetNotify(int nSize, unsigned char** ppRecord, CString& strText,
                                 int* pReserved, CMDNotifyType eType);
// Calls the sinks on this thread and frees pRecord. Sinks must not throw:
// an exception cannot pass back through the DLL.
ZAZADIVE_API void zaZadIveFireUIEvent(CMDNotifyType eType, void* pRecord, const CString& strText);

}  // namespace DORevEdo

#endif  // ZAZ_H_
