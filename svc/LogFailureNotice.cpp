#include "svc/LogFailureNotice.h"

#include <atomic>

#include "outside/WZLog.h"
#include "support/Mutex.h"
#include "transport/KeptOnPurpose.h"

namespace LogFailureNotice {
namespace {

struct Mailbox {
  CMutex cs;
  BOOL bPending ZAZ_GUARDED_BY(cs) = FALSE;
  CString strReason ZAZ_GUARDED_BY(cs);
};

// Outlives every writer: made at first use, freed as the module unloads
// only when no listener is set (Fini has run), and kept otherwise.
std::atomic<Mailbox*> g_pMailbox{nullptr};
std::atomic<bool> g_bListening{false};

Mailbox& TheMailbox() {
  Mailbox* pMailbox = g_pMailbox.load();
  if (pMailbox != nullptr) return *pMailbox;
  auto* pNew = new Mailbox;
  if (g_pMailbox.compare_exchange_strong(pMailbox, pNew)) return *pNew;
  delete pNew;  // another thread made it first
  return *pMailbox;
}

struct MailboxAtUnload {
  MailboxAtUnload() = default;
  MailboxAtUnload(const MailboxAtUnload&) = delete;
  MailboxAtUnload& operator=(const MailboxAtUnload&) = delete;
  ~MailboxAtUnload() {
    Mailbox* pMailbox = g_pMailbox.load();
    if (pMailbox == nullptr) return;
    if (g_bListening.load()) {
      ZAZ_KEPT_ON_PURPOSE(pMailbox);
      return;
    }
    g_pMailbox.store(nullptr);
    delete pMailbox;
  }
};

MailboxAtUnload g_mailboxAtUnload;

void OnFailure(void* /*pUser*/, const char* pszReason) {
  Mailbox& box = TheMailbox();
  CMutexLock lock(box.cs);
  box.bPending = TRUE;
  box.strReason = pszReason;
}

}  // namespace

void Listen(bool bListen) {
  g_bListening.store(bListen);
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
