// The HTTP exchange of each task's last run, for a host that watches the
// wire (qkcmd -v): the request head as sent, the answer's head as
// received, and the time from the send to the head.
//
// Reading the raw text of a head costs (under Wine it grows with the
// square of the head's size), so the heads are read only while a host has
// asked for them (SetKeeping), and at most kMaxHeadBytes of each is kept;
// the time to the head is always kept. Secret values (QK-COOKIE, and
// Authorization or Proxy-Authorization should WinInet add them) never
// reach the book: they are "***" from the moment the head is read.
#ifndef ZAZ_TRANSPORT_RUNEXCHANGE_H_
#define ZAZ_TRANSPORT_RUNEXCHANGE_H_

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <map>
#include <string>

#include "support/Mutex.h"

struct RunExchange {
  std::string requestHead;   // request line and headers, CRLF-ended; "" when not kept
  std::string responseHead;  // status line and headers, CRLF-ended; "" when none
  long nMsToHead = -1;       // from the send to the head; -1: no head came
};

// Replaces the value of every line of a secret header (its name in any
// case) by "***"; the other lines stay as they are.
std::string MaskSecrets(const std::string& strHead);

class CRunExchangeBook {
 public:
  enum { kMaxHeadBytes = 64 * 1024 };

  void SetKeeping(BOOL bKeep) { m_bKeep = bKeep != FALSE; }
  BOOL IsKeeping() const { return m_bKeep.load() ? TRUE : FALSE; }

  // A run of task nKey starts: the exchange of its last run is dropped.
  // Key 0 belongs to no task and is never kept.
  void BeginRun(long nKey);
  // The head of nKey's run is in: reads what is kept of it from hRequest.
  // strBodyHead: the head that came in the body after an interim one
  // (WinInet's head), kept after it; "" when none.
  void NoteHead(long nKey, HINTERNET hRequest, long nMsToHead, const std::string& strBodyHead);
  // FALSE when no run of nKey has started since it was last forgotten.
  BOOL Find(long nKey, RunExchange* pExchange);
  // The task is gone; its id may come back for another.
  void Forget(long nKey);

 private:
  CMutex m_cs;
  std::map<long, RunExchange> m_exchanges ZAZ_GUARDED_BY(m_cs);
  std::atomic<bool> m_bKeep{false};
};

extern CRunExchangeBook g_runExchanges;

#endif  // ZAZ_TRANSPORT_RUNEXCHANGE_H_
