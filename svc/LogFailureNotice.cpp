#include "svc/LogFailureNotice.h"

#include "outside/WZLog.h"
#include "support/Mutex.h"

namespace LogFailureNotice {
namespace {

struct Mailbox {
  CMutex cs;
  BOOL bPending ZAZ_GUARDED_BY(cs) = FALSE;
  CString strReason ZAZ_GUARDED_BY(cs);
};

Mailbox& TheMailbox() {
  static Mailbox* pMailbox = new Mailbox;  // outlives every writer, on purpose
  return *pMailbox;
}

void OnFailure(void* /*pUser*/, const char* pszReason) {
  Mailbox& box = TheMailbox();
  CMutexLock lock(box.cs);
  box.bPending = TRUE;
  box.strReason = pszReason;
}

}  // namespace

void Listen(bool bListen) {
  g_Log.SetFailureListener(bListen ? &OnFailure : nullptr, nullptr);
  if (bListen) return;
  Mailbox& box = TheMailbox();
  CMutexLock lock(box.cs);
  box.bPending = FALSE;  // a failure of the last run of the service is its own
}

BOOL Take(CString* pText) {
  Mailbox& box = TheMailbox();
  CMutexLock lock(box.cs);
  if (!box.bPending) return FALSE;
  box.bPending = FALSE;
  // Commands and the answers in memory are not touched, and cache files
  // already on disk are still read.
  pText->Format(
      "ZAZadIve cannot write its log file: %s; commands go on and cache files already "
      "there are still read",
      static_cast<LPCSTR>(box.strReason));
  return TRUE;
}

}  // namespace LogFailureNotice
