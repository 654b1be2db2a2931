#include "AfxWinThread.h"

#include <mutex>

#ifdef _WIN32
#include <process.h>
#endif

// What the thread and its object share. The object may go first (its owner
// deletes it while the thread still runs), so the thread holds this block,
// not the object, and reaches the object only through owner under mutex.
// A standard mutex, unmarked: this layer implements the critical section
// that CMutex is built on, and sits below it.
struct ZazAfxThreadLink {
  std::mutex mutex;
  CWinThread* owner = nullptr;  // null once the object is gone or going
  AFX_THREADPROC proc = nullptr;
  LPVOID param = nullptr;

  static UINT Run(const std::shared_ptr<ZazAfxThreadLink>& link) {
    UINT code;
    if (link->proc != nullptr) {
      code = link->proc(link->param);
    } else {
      CWinThread* self;
      {
        std::lock_guard<std::mutex> lock(link->mutex);
        self = link->owner;
      }
      code = 0;
      if (self != nullptr) {
        code = static_cast<UINT>(self->InitInstance() ? self->Run() : self->ExitInstance());
      }
    }
    CWinThread* doomed = nullptr;
    {
      std::lock_guard<std::mutex> lock(link->mutex);
      if (link->owner != nullptr && link->owner->m_bAutoDelete) {
        doomed = link->owner;
        link->owner = nullptr;
      }
    }
    delete doomed;
    return code;
  }
};

namespace {

#ifdef _WIN32
unsigned __stdcall ThreadEntry(void* pv) {
#else
DWORD WINAPI ThreadEntry(LPVOID pv) {
#endif
  std::shared_ptr<ZazAfxThreadLink> link(
      std::move(*static_cast<std::shared_ptr<ZazAfxThreadLink>*>(pv)));
  delete static_cast<std::shared_ptr<ZazAfxThreadLink>*>(pv);
  return ZazAfxThreadLink::Run(link);
}

}  // namespace

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam) {}

CWinThread::~CWinThread() {
  if (m_link != nullptr) {
    std::lock_guard<std::mutex> lock(m_link->mutex);
    m_link->owner = nullptr;
  }
  if (m_hThread != NULL) ::CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize,
                              LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  if (m_hThread != NULL) return FALSE;
  auto link = std::make_shared<ZazAfxThreadLink>();
  link->owner = this;
  link->proc = m_pfnThreadProc;
  link->param = m_pThreadParams;
  auto* arg = new std::shared_ptr<ZazAfxThreadLink>(link);

  // Always start suspended, so that the handle is stored before the thread
  // can end and delete this object.
  DWORD id = 0;
#ifdef _WIN32
  unsigned tid = 0;
  HANDLE h = reinterpret_cast<HANDLE>(
      ::_beginthreadex(lpSecurityAttrs, nStackSize, ThreadEntry, arg, CREATE_SUSPENDED, &tid));
  id = tid;
#else
  HANDLE h = ::CreateThread(lpSecurityAttrs, nStackSize, ThreadEntry, arg, CREATE_SUSPENDED, &id);
#endif
  if (h == NULL) {
    delete arg;
    return FALSE;
  }
  m_link = std::move(link);
  m_hThread = h;
  m_nThreadID = id;
  if (m_nPriority != THREAD_PRIORITY_NORMAL) ::SetThreadPriority(h, m_nPriority);
  // Past this point an auto-deleting object may already be gone.
  if ((dwCreateFlags & CREATE_SUSPENDED) == 0) ::ResumeThread(h);
  return TRUE;
}

DWORD CWinThread::ResumeThread() {
  if (m_hThread == NULL) return static_cast<DWORD>(-1);
  return ::ResumeThread(m_hThread);
}

BOOL CWinThread::SetThreadPriority(int nPriority) {
  if (m_hThread == NULL) {
    m_nPriority = nPriority;  // applied when the thread is made
    return TRUE;
  }
  return ::SetThreadPriority(m_hThread, nPriority);
}

int CWinThread::GetThreadPriority() {
  if (m_hThread == NULL) return m_nPriority;
  return ::GetThreadPriority(m_hThread);
}

BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::ExitInstance() { return 0; }

int CWinThread::Run() { return ExitInstance(); }

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority,
                           UINT nStackSize, DWORD dwCreateFlags,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
  if (pfnThreadProc == nullptr) return NULL;
  auto* thread = new CWinThread(pfnThreadProc, pParam);
  thread->SetThreadPriority(nPriority);
  if (!thread->CreateThread(dwCreateFlags, nStackSize, lpSecurityAttrs)) {
    delete thread;
    return NULL;
  }
  return thread;
}
