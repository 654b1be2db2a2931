// The channel that carries reports from worker threads to the host's UI
// thread: a record in a locked ring buffer plus one WM_CMDSVC_NOTIFY message.
#ifndef ZAZADIVE_SVC_UINOTIFIER_H_
#define ZAZADIVE_SVC_UINOTIFIER_H_

#include "ZAZadIve.h"
#include "support/BSMtRingBuffer.h"
#include "support/ReadWriteLock.h"

class CUINotifier {
 public:
  CUINotifier();
  ~CUINotifier();
  CUINotifier(const CUINotifier&) = delete;
  CUINotifier& operator=(const CUINotifier&) = delete;

  // Stores the window (may be null) and creates the ring.
  BOOL Init(HWND hWnd);
  HWND GetWindow() const { return m_hWnd; }

  // Any thread; called only while a window is set.
  void PostResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete);
  void PostStatus(long nTaskId, long nCode, const CString& strText);

  // Host's UI thread, once per message, nSize = the message's lParam. Hands
  // out a null record when no record of that size is waiting.
  void GetNotify(int nSize, unsigned char** ppRecord, CString& strText);

 private:
  HWND m_hWnd;
  CBSMtRingBuffer m_ring;
  CReadWriteLock m_lock;
};

#endif  // ZAZADIVE_SVC_UINOTIFIER_H_
