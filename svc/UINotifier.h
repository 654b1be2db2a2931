// The channel that carries reports from worker threads to the host's UI
// thread: a record in a locked ring buffer plus one WM_CMDSVC_NOTIFY message.
//
// Every message stands for exactly one whole record, in the same order: a
// record is taken into the ring only when its message was posted, a record
// that does not fit is dropped whole (after the ring has grown as far as
// its bound allows), and a read for a message takes that message's record
// out of the ring whether or not it can hand it out.
#ifndef ZAZADIVE_SVC_UINOTIFIER_H_
#define ZAZADIVE_SVC_UINOTIFIER_H_

#include <atomic>

#include "ZAZadIve.h"
#include "support/BSMtRingBuffer.h"
#include "support/ReadWriteLock.h"

class CUINotifier {
 public:
  // The ring starts at kInitialCapacity bytes and grows, while records wait,
  // up to nMaxCapacity bytes.
  static constexpr UINT kInitialCapacity = 0x4fffb;
  static constexpr UINT kDefaultMaxCapacity = 0x1000000;

  explicit CUINotifier(UINT nMaxCapacity = kDefaultMaxCapacity);
  ~CUINotifier();
  CUINotifier(const CUINotifier&) = delete;
  CUINotifier& operator=(const CUINotifier&) = delete;

  // Stores the window (may be null) and creates the ring; a ring that
  // exists already is kept with its records. FALSE when it cannot be made.
  BOOL Init(HWND hWnd);
  HWND GetWindow() const { return m_hWnd.load(); }

  // Any thread. TRUE when the record is in the ring and its message posted;
  // FALSE, with nothing left behind, when there is no window, the post
  // failed, or the record does not fit (logged).
  BOOL PostResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete);
  BOOL PostStatus(long nTaskId, long nCode, const CString& strText);

  // Host's UI thread, once per message, nSize = the message's lParam. The
  // record (array new, at least sizeof(NotifyRecord) + 1 bytes, zeroed
  // behind the header) goes to *ppRecord and a status text to strText. When
  // the waiting record's header is not nSize bytes, *ppRecord is null and
  // the record is dropped all the same (logged), so that the next message
  // finds its own record; so are waiting bytes that are no record at all.
  // With none waiting, *ppRecord is null.
  void GetNotify(int nSize, unsigned char** ppRecord, CString& strText);

  // Unread bytes in the ring, and its size.
  UINT GetPendingSize();
  UINT GetCapacity();

 private:
  BOOL PostRecord(long nTaskId, const void* pRecord, UINT nLength, WPARAM wType,
                  LPARAM lHeaderSize);
  // Called under m_lock. TRUE when nLength more bytes fit afterwards.
  BOOL MakeRoom(UINT nLength);
  // The shape of the oldest record, read by its own sizes.
  struct WaitingRecord {
    int nTaskId = 0;
    int nType = 0;
    UINT nHeader = 0;
    UINT nTextLen = 0;
  };
  // Called under m_lock. FALSE when the waiting bytes do not start a whole
  // record.
  BOOL PeekWaiting(WaitingRecord& waiting);

  std::atomic<HWND> m_hWnd;
  CBSMtRingBuffer m_ring;
  CReadWriteLock m_lock;
  const UINT m_nMaxCapacity;
};

#endif  // ZAZADIVE_SVC_UINOTIFIER_H_
