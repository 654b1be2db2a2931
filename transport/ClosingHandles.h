// g_closingHandles: the WinInet handles this module has closed and WinInet
// has not yet finished with, and the status callbacks running right now.
//
// A closed handle stays here, with the request block it may still write
// into, until its HANDLE_CLOSING arrives; only then is the block freed. The
// module's end waits, bounded, until no handle is closing and no callback
// runs, so that nothing of the module runs after it has ended.
#ifndef ZAZ_TRANSPORT_CLOSINGHANDLES_H_
#define ZAZ_TRANSPORT_CLOSINGHANDLES_H_

#include <windows.h>
#include <wininet.h>

#include <map>
#include <vector>

#include "afx.h"
#include "afxmt.h"
#include "support/Mutex.h"
#include "transport/RequestBlock.h"

class CClosingHandles {
 public:
  CClosingHandles();
  ~CClosingHandles();
  CClosingHandles(const CClosingHandles&) = delete;
  CClosingHandles& operator=(const CClosingHandles&) = delete;

  // Before InternetCloseHandle(h): h is closing; pBlock (may be null) is
  // now owned here.
  void Add(HINTERNET h, CRequestBlock* pBlock);
  // InternetCloseHandle(h) failed outright: WinInet holds nothing of h.
  void Abandon(HINTERNET h);
  // HANDLE_CLOSING for h: frees its block. FALSE when h was not closing.
  BOOL Closed(HINTERNET h);

  // Brackets every status callback.
  void EnterCallback();
  void LeaveCallback();

  // Waits until no handle is closing and no callback runs; FALSE when
  // nMilliseconds passed first.
  BOOL WaitIdle(DWORD nMilliseconds);
  // Handles still closing, for tests.
  int GetClosingCount();

  // While the module ends: a handle closed from now on has its status
  // callback removed first, so WinInet never calls into a module that may
  // be unloaded; what it may still write into is kept for the process's
  // life instead of being freed.
  void Detach();
  void Attach();
  BOOL IsDetached();
  void KeepForever(CRequestBlock* pBlock);

 private:
  bool IsIdle() const ZAZ_REQUIRES(m_cs) { return m_handles.empty() && m_nInCallback == 0; }
  // Wakes the threads in WaitIdle once idle. Without one, nothing is
  // signalled: every callback passes here twice, and an event's change is
  // a system call (under Wine, a round trip to its server).
  void WakeIfIdle() ZAZ_REQUIRES(m_cs);

  CMutex m_cs;
  std::multimap<HINTERNET, CRequestBlock*> m_handles ZAZ_GUARDED_BY(m_cs);
  int m_nInCallback ZAZ_GUARDED_BY(m_cs);
  BOOL m_bDetached ZAZ_GUARDED_BY(m_cs);
  std::vector<CRequestBlock*> m_kept ZAZ_GUARDED_BY(m_cs);  // never freed
  int m_nIdleWaiters ZAZ_GUARDED_BY(m_cs);                  // threads in WaitIdle
  CEvent m_evtIdle;  // manual-reset; reset by a waiter, set once idle while one waits
};

extern CClosingHandles g_closingHandles;

#endif  // ZAZ_TRANSPORT_CLOSINGHANDLES_H_
