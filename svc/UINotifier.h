// The channel that carries reports from worker threads to the host's UI
// thread: a record in a locked ring buffer plus one WM_CMDSVC_NOTIFY message.
//
// Every message stands for exactly one whole record, in the same order. The
// host's message queue is bounded (and shared with the host's own
// messages), so the channel keeps at most a fixed number of messages
// outstanding; the records behind them wait in the ring and get their
// messages as the host takes the earlier ones. A record the host's queue
// refuses waits the same way. Only when the ring has grown as far as its
// bound allows is a record dropped whole; its task then gets one status 500
// in its place as soon as there is room.
//
// A read for a message takes that message's record out of the ring whether
// or not it can hand it out; a record of a task that was released since it
// was written is not handed out.
#ifndef ZAZ_SVC_UINOTIFIER_H_
#define ZAZ_SVC_UINOTIFIER_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>

#include "ZAZadIve.h"
#include "support/BSMtRingBuffer.h"
#include "support/ReadWriteLock.h"
#include "task/ITaskService.h"

class CTaskSerials;

class CUINotifier {
 public:
  // The ring starts at kInitialCapacity bytes and grows, while records wait,
  // up to nMaxCapacity bytes.
  static constexpr UINT kInitialCapacity = 0x4fffb;
  static constexpr UINT kDefaultMaxCapacity = 0x1000000;
  // Well below the host queue's 10,000 messages, which the host's own
  // messages share.
  static constexpr UINT kDefaultMaxOutstanding = 4000;
  // The text of the status 500 that stands for a task's dropped records.
  static const char kLostText[];

  explicit CUINotifier(UINT nMaxCapacity = kDefaultMaxCapacity,
                       UINT nMaxOutstanding = kDefaultMaxOutstanding);
  ~CUINotifier();
  CUINotifier(const CUINotifier&) = delete;
  CUINotifier& operator=(const CUINotifier&) = delete;

  // Stores the window (may be null) and creates the ring; a ring that
  // exists already is kept with its records. FALSE when it cannot be made.
  BOOL Init(HWND hWnd);
  HWND GetWindow() const { return m_hWnd.load(); }
  // Where the live tasks' serials are looked up (null: every record is
  // handed out). Must outlive its use here.
  void SetTaskSerials(const CTaskSerials* pSerials) { m_pSerials = pSerials; }

  // Any thread. TRUE when the record is in the channel: its message posted
  // or to be posted once the host has taken earlier ones. FALSE, with
  // nothing left behind, when there is no window, the window is gone, the
  // record's task was released, or the record does not fit (logged).
  BOOL PostResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete);
  BOOL PostStatus(long nTaskId, long nCode, const CString& strText);
  // PostResult for each of the reports in turn, with one round of the
  // lock; nSerial is the task's (as the serials hold it, kNone without
  // them). The number that went in.
  size_t PostResults(long nTaskId, uint64_t nSerial, const DORevEdo::PartReport* pReports,
                     size_t nCount);

  // Posts the messages of records that wait for one, as far as the host's
  // queue takes them. Posting and reading do this on their own; a periodic
  // call covers a queue that refused while no message was outstanding.
  void PostWaiting();

  // Host's UI thread, once per message, nSize = the message's lParam. The
  // record (array new, at least sizeof(NotifyRecord) + 1 bytes, zeroed
  // behind the header) goes to *ppRecord and a status text to strText. When
  // the waiting record's header is not nSize bytes, or its task was
  // released, *ppRecord is null and the record is dropped all the same, so
  // that the next message finds its own record; so are waiting bytes that
  // are no record at all. With none waiting, *ppRecord is null.
  void GetNotify(int nSize, unsigned char** ppRecord, CString& strText);

  // Unread bytes in the ring, and its size.
  UINT GetPendingSize();
  UINT GetCapacity();
  // Records in the ring whose message has not been posted yet.
  UINT GetUnpostedCount();

 private:
  // What the ring does not say about each of its records, oldest first.
  struct Entry {
    uint64_t nSerial;
    WPARAM wType;
    LPARAM lHeaderSize;
  };

  BOOL PostRecord(long nTaskId, const void* pRecord, UINT nLength, WPARAM wType,
                  LPARAM lHeaderSize);
  // What became of a record offered to the ring.
  enum class Offer { kIn, kLosing, kDropped };
  // Puts one record of a task's in as PostRecord does, its message posted
  // later; kDropped for the first record of the task that is lost.
  Offer OfferRecord(long nTaskId, uint64_t nSerial, const void* pRecord, UINT nLength, WPARAM wType,
                    LPARAM lHeaderSize) ZAZ_REQUIRES(m_lock);
  // The following are called under m_lock.
  // TRUE when nLength more bytes fit afterwards.
  BOOL MakeRoom(UINT nLength) ZAZ_REQUIRES(m_lock);
  BOOL PutRecord(const void* pRecord, UINT nLength, const Entry& entry) ZAZ_REQUIRES(m_lock);
  // Puts in the status 500 of every task whose records were dropped, as
  // far as they fit.
  void PutLostNotices() ZAZ_REQUIRES(m_lock);
  void PostWaitingLocked() ZAZ_REQUIRES(m_lock);
  // Takes the oldest record's entry out along with its bytes.
  Entry TakeEntry() ZAZ_REQUIRES(m_lock);
  // The shape of the oldest record, read by its own sizes.
  struct WaitingRecord {
    int nTaskId = 0;
    int nType = 0;
    UINT nHeader = 0;
    UINT nTextLen = 0;
  };
  // FALSE when the waiting bytes do not start a whole record.
  BOOL PeekWaiting(WaitingRecord& waiting) ZAZ_REQUIRES(m_lock);

  std::atomic<HWND> m_hWnd;
  std::atomic<const CTaskSerials*> m_pSerials;
  CBSMtRingBuffer m_ring;
  CReadWriteLock m_lock;
  const UINT m_nMaxCapacity;
  const UINT m_nMaxOutstanding;
  // Under m_lock: one entry per record in the ring; the first m_nPosted of
  // them have their message in the host's queue.
  std::deque<Entry> m_dequeEntries ZAZ_GUARDED_BY(m_lock);
  UINT m_nPosted ZAZ_GUARDED_BY(m_lock);
  // Under m_lock: tasks whose records were dropped, with their serials,
  // waiting for room for their status 500.
  std::map<long, uint64_t> m_mapLost ZAZ_GUARDED_BY(m_lock);
};

#endif  // ZAZ_SVC_UINOTIFIER_H_
