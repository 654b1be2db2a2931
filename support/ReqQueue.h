// CReqQueue: a locked first-in, first-out list of owned work items.
//
// Push hands an item to the queue, Pop hands the oldest back out; in between
// the queue owns it and deletes it (through CObject's virtual destructor)
// when it is cleared or destroyed. The auto-reset ready event is signalled
// by a Push onto an empty queue; the worker thread waits on it, and once
// woken takes items until the queue is empty before it waits again. A
// burst of items thus costs one signal and one wait, not one of each per
// item.
#ifndef ZAZ_SUPPORT_REQQUEUE_H_
#define ZAZ_SUPPORT_REQQUEUE_H_

#include <windows.h>

#include "afx.h"
#include "support/Mutex.h"

class CReqQueue {
 public:
  CReqQueue();
  virtual ~CReqQueue();  // deletes every item still queued

  CReqQueue(const CReqQueue&) = delete;
  CReqQueue& operator=(const CReqQueue&) = delete;

  // Appends pItem at the tail, and signals the ready event when the queue
  // was empty. The queue owns the item from then on, also when it throws.
  // A null item is refused (FALSE, nothing queued).
  BOOL Push(CObject* pItem);
  // Appends the nCount items (none of them null) in their order under one
  // round of the lock, signalling at most once, as Push does.
  void PushAll(CObject* const* ppItems, size_t nCount);
  // Removes the head into *ppItem (ownership passes to the caller); sets
  // *ppItem to null and returns FALSE on an empty queue.
  BOOL Pop(CObject** ppItem);
  int GetCount() const;
  // Deletes every queued item.
  void Clear();

  HANDLE GetReadyEvent() const { return m_evtReady.m_hObject; }

 private:
  mutable CMutex m_cs;
  CObList m_list ZAZ_GUARDED_BY(m_cs);  // oldest at the head
  CEvent m_evtReady;
};

#endif  // ZAZ_SUPPORT_REQQUEUE_H_
