#include "support/ReqQueue.h"

CReqQueue::CReqQueue() : m_list(10) {}

CReqQueue::~CReqQueue() { Clear(); }

BOOL CReqQueue::Push(CObject* pItem) {
  // A null entry would be popped as "nothing" and strand the items behind it.
  if (pItem == nullptr) return FALSE;
  PushAll(&pItem, 1);
  return TRUE;
}

void CReqQueue::PushAll(CObject* const* ppItems, size_t nCount) {
  if (nCount == 0) return;
  bool bWasEmpty = false;
  size_t nAdded = 0;
  try {
    CMutexLock lock(m_cs);
    bWasEmpty = m_list.IsEmpty();
    for (; nAdded < nCount; ++nAdded) m_list.AddTail(ppItems[nAdded]);
  } catch (...) {
    // The queue owns them all from the call on: those it could not take go.
    for (size_t i = nAdded; i < nCount; ++i) delete ppItems[i];
    if (bWasEmpty && nAdded != 0) m_evtReady.SetEvent();
    throw;
  }
  // A queue that held items has a worker on its way to them: it empties
  // the queue before it waits again.
  if (bWasEmpty) m_evtReady.SetEvent();
}

BOOL CReqQueue::Pop(CObject** ppItem) {
  CObject* pItem = nullptr;
  {
    CMutexLock lock(m_cs);
    if (!m_list.IsEmpty()) pItem = m_list.RemoveHead();
  }
  *ppItem = pItem;
  return pItem != nullptr;
}

int CReqQueue::GetCount() const {
  CMutexLock lock(m_cs);
  return static_cast<int>(m_list.GetCount());
}

void CReqQueue::Clear() {
  // Detach under the lock, delete outside it; an item's destructor may push
  // again, so repeat until nothing is left.
  for (;;) {
    CObList items(10);
    {
      CMutexLock lock(m_cs);
      while (!m_list.IsEmpty()) items.AddTail(m_list.RemoveHead());
    }
    if (items.IsEmpty()) return;
    while (!items.IsEmpty()) delete items.RemoveHead();
  }
}
