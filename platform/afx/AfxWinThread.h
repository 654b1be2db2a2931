// CWinThread and AfxBeginThread: a thread that runs a procedure.
//
//   CWinThread* t = AfxBeginThread(Proc, param, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
//   t->m_bAutoDelete = FALSE;  // safe while the thread is suspended
//   t->ResumeThread();
//   ... WaitForSingleObject(t->m_hThread, INFINITE); GetExitCodeThread(...);
//   delete t;  // closes m_hThread
//
// With m_bAutoDelete TRUE (the default) the object deletes itself, closing
// m_hThread, when its thread ends. With FALSE the owner deletes it; deleting
// it while the thread still runs is safe (the thread no longer touches it).
#ifndef ZAZ_AFX_AFXWINTHREAD_H_
#define ZAZ_AFX_AFXWINTHREAD_H_

#include <memory>

#include "AfxObject.h"

typedef UINT (*AFX_THREADPROC)(LPVOID);

struct ZazAfxThreadLink;

class CWinThread : public CCmdTarget {
 public:
  // A thread object for a class that overrides InitInstance and Run.
  CWinThread();
  CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
  ~CWinThread() override;

  // Starts the thread (suspended when dwCreateFlags holds CREATE_SUSPENDED).
  // FALSE when it cannot be made or was made already.
  BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0,
                    LPSECURITY_ATTRIBUTES lpSecurityAttrs = NULL);

  // The previous suspend count, or (DWORD)-1 on failure.
  DWORD ResumeThread();
  BOOL SetThreadPriority(int nPriority);
  int GetThreadPriority();

  // Run by a thread without a procedure: InitInstance, then Run when it
  // succeeded, else ExitInstance; the result is the exit code.
  virtual BOOL InitInstance();
  virtual int ExitInstance();
  virtual int Run();

  operator HANDLE() const { return m_hThread; }  // NOLINT(google-explicit-constructor)

  HANDLE m_hThread = NULL;
  DWORD m_nThreadID = 0;
  BOOL m_bAutoDelete = TRUE;
  AFX_THREADPROC m_pfnThreadProc = nullptr;
  LPVOID m_pThreadParams = nullptr;

 private:
  friend struct ZazAfxThreadLink;

  std::shared_ptr<ZazAfxThreadLink> m_link;
  int m_nPriority = THREAD_PRIORITY_NORMAL;
};

// Starts pfnThreadProc(pParam) on a new thread; its result becomes the
// thread's exit code. NULL when the thread cannot be made.
CWinThread* AFXAPI AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam,
                                  int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                                  DWORD dwCreateFlags = 0,
                                  LPSECURITY_ATTRIBUTES lpSecurityAttrs = NULL);

#endif  // ZAZ_AFX_AFXWINTHREAD_H_
