#include "svc/UINotifier.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "outside/WZLog.h"
#include "svc/TaskSerials.h"

namespace {

const UINT kResultSize = 24;
const UINT kStatusHeaderSize = 20;
const long kLostCode = 500;

// Header and text as one block, so that the ring takes the record whole or
// not at all.
std::vector<BYTE> MakeStatusRecord(long nTaskId, long nCode, const char* pText, UINT nTextLen) {
  DORevEdo::NotifyRecord rec;
  rec.nTaskId = static_cast<int>(nTaskId);
  rec.nType = DORevEdo::CMD_NOTIFY_STATUS;
  rec.nRecSize = kStatusHeaderSize;
  rec.nCode = static_cast<int>(nCode);
  rec.nTextLen = static_cast<int>(nTextLen);
  std::vector<BYTE> vecRecord(kStatusHeaderSize + nTextLen);
  std::memcpy(vecRecord.data(), &rec, kStatusHeaderSize);
  if (nTextLen != 0) std::memcpy(vecRecord.data() + kStatusHeaderSize, pText, nTextLen);
  return vecRecord;
}

}  // namespace

const char CUINotifier::kLostText[] = "Notify records lost: the channel was full";

CUINotifier::CUINotifier(UINT nMaxCapacity, UINT nMaxOutstanding)
    : m_hWnd(nullptr),
      m_pSerials(nullptr),
      m_nMaxCapacity(nMaxCapacity < kInitialCapacity ? kInitialCapacity : nMaxCapacity),
      m_nMaxOutstanding(nMaxOutstanding == 0 ? 1 : nMaxOutstanding),
      m_nPosted(0) {}

CUINotifier::~CUINotifier() { m_hWnd = nullptr; }

BOOL CUINotifier::Init(HWND hWnd) {
  CWriteLockGuard guard(m_lock);
  if (hWnd != m_hWnd.load()) {
    // Messages to another window are no one's to answer: the records
    // behind them get new ones.
    m_nPosted = 0;
  }
  m_hWnd = hWnd;
  if (m_ring.GetCapacity() != 0) {
    PostWaitingLocked();
    return TRUE;
  }
  return m_ring.Create(kInitialCapacity, TRUE);
}

UINT CUINotifier::GetPendingSize() {
  CWriteLockGuard guard(m_lock);
  return m_ring.GetDataSize();
}

UINT CUINotifier::GetCapacity() {
  CWriteLockGuard guard(m_lock);
  return m_ring.GetCapacity();
}

UINT CUINotifier::GetUnpostedCount() {
  CWriteLockGuard guard(m_lock);
  return static_cast<UINT>(m_dequeEntries.size()) - m_nPosted;
}

BOOL CUINotifier::MakeRoom(UINT nLength) {
  const UINT nCapacity = m_ring.GetCapacity();
  if (nCapacity == 0) return FALSE;
  if (m_ring.GetFreeSize() >= nLength) return TRUE;
  // One byte of the ring always stays free.
  const uint64_t nNeed = static_cast<uint64_t>(m_ring.GetDataSize()) + nLength + 1;
  if (nNeed > m_nMaxCapacity) return FALSE;
  uint64_t nNew = nCapacity;
  while (nNew < nNeed) nNew *= 2;
  if (nNew > m_nMaxCapacity) nNew = m_nMaxCapacity;
  return m_ring.Resize(static_cast<UINT>(nNew));
}

BOOL CUINotifier::PutRecord(const void* pRecord, UINT nLength, const Entry& entry) {
  if (!MakeRoom(nLength)) return FALSE;
  // The entry first: if it cannot be had, the ring is untouched.
  m_dequeEntries.push_back(entry);
  // Takes the whole record: MakeRoom made the room under this lock.
  m_ring.Write(pRecord, nLength);
  return TRUE;
}

void CUINotifier::PutLostNotices() {
  const CTaskSerials* pSerials = m_pSerials.load();
  for (auto it = m_mapLost.begin(); it != m_mapLost.end();) {
    const long nTaskId = it->first;
    const uint64_t nSerial = it->second;
    if (pSerials != nullptr && !pSerials->IsCurrent(nTaskId, nSerial)) {
      it = m_mapLost.erase(it);  // released: no one to tell
      continue;
    }
    const UINT nTextLen = static_cast<UINT>(sizeof(kLostText) - 1);
    const std::vector<BYTE> vecRecord = MakeStatusRecord(nTaskId, kLostCode, kLostText, nTextLen);
    const Entry entry = {nSerial, DORevEdo::CMD_NOTIFY_STATUS, kStatusHeaderSize};
    if (!PutRecord(vecRecord.data(), static_cast<UINT>(vecRecord.size()), entry)) return;
    it = m_mapLost.erase(it);
  }
}

void CUINotifier::PostWaitingLocked() {
  const HWND hWnd = m_hWnd.load();
  if (hWnd == nullptr) return;
  while (m_nPosted < m_dequeEntries.size() && m_nPosted < m_nMaxOutstanding) {
    const Entry& entry = m_dequeEntries[m_nPosted];
    // A refusal (the host's queue is full) leaves the record waiting: it is
    // tried again when the host takes a record, or another comes.
    if (!::PostMessageA(hWnd, WM_CMDSVC_NOTIFY, entry.wType, entry.lHeaderSize)) return;
    ++m_nPosted;
  }
}

void CUINotifier::PostWaiting() {
  CWriteLockGuard guard(m_lock);
  PostWaitingLocked();
}

CUINotifier::Offer CUINotifier::OfferRecord(long nTaskId, uint64_t nSerial, const void* pRecord,
                                            UINT nLength, WPARAM wType, LPARAM lHeaderSize) {
  // A task with records dropped gets nothing more until its status 500 is
  // in, which waits for the host to take a record: the host must not see a
  // later part before it, nor a 500 for every record dropped.
  if (m_mapLost.count(nTaskId) != 0) return Offer::kLosing;
  if (PutRecord(pRecord, nLength, Entry{nSerial, wType, lHeaderSize})) return Offer::kIn;
  m_mapLost.emplace(nTaskId, nSerial);
  return Offer::kDropped;
}

BOOL CUINotifier::PostRecord(long nTaskId, const void* pRecord, UINT nLength, WPARAM wType,
                             LPARAM lHeaderSize) {
  // Before m_lock: the serials' lock is a leaf.
  const CTaskSerials* pSerials = m_pSerials.load();
  const uint64_t nSerial = pSerials != nullptr ? pSerials->Find(nTaskId) : CTaskSerials::kNone;
  const char* pszDropped = nullptr;
  {
    CWriteLockGuard guard(m_lock);
    const HWND hWnd = m_hWnd.load();
    if (hWnd == nullptr) return FALSE;
    if (!::IsWindow(hWnd)) {
      pszDropped = "the window is gone";
    } else {
      const Offer offer = OfferRecord(nTaskId, nSerial, pRecord, nLength, wType, lHeaderSize);
      if (offer == Offer::kIn) {
        PostWaitingLocked();
        return TRUE;
      }
      if (offer == Offer::kLosing) return FALSE;  // logged with the first one
      pszDropped = "the channel is full";
    }
  }
  g_Log(CWZLog::LVL_ERROR)
      .Write("[%ld]Notify record of %u bytes dropped: %s", nTaskId, nLength, pszDropped);
  return FALSE;
}

namespace {

DORevEdo::NotifyRecord ResultRecord(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) {
  DORevEdo::NotifyRecord rec;
  rec.nTaskId = static_cast<int>(nTaskId);
  rec.nType = DORevEdo::CMD_NOTIFY_RESULT;
  rec.nRecSize = kResultSize;
  rec.nSeqNo = static_cast<int>(nSeqNo);
  rec.nTotalNo = static_cast<int>(nTotalNo);
  rec.bComplete = static_cast<int>(bComplete);
  static_assert(sizeof(rec) == kResultSize, "a result record is 24 bytes");
  return rec;
}

}  // namespace

size_t CUINotifier::PostResults(long nTaskId, uint64_t nSerial,
                                const DORevEdo::PartReport* pReports, size_t nCount) {
  if (nCount == 0) return 0;
  const char* pszDropped = nullptr;
  size_t nIn = 0;
  {
    CWriteLockGuard guard(m_lock);
    const HWND hWnd = m_hWnd.load();
    if (hWnd == nullptr) return 0;
    if (!::IsWindow(hWnd)) {
      pszDropped = "the window is gone";
    } else {
      for (size_t i = 0; i < nCount; ++i) {
        const DORevEdo::PartReport& report = pReports[i];
        const DORevEdo::NotifyRecord rec =
            ResultRecord(nTaskId, report.nSeqNo, report.nTotalNo, report.bComplete);
        const Offer offer = OfferRecord(nTaskId, nSerial, &rec, kResultSize,
                                        DORevEdo::CMD_NOTIFY_RESULT, kResultSize);
        if (offer == Offer::kIn) {
          ++nIn;
          continue;
        }
        // Every later one of the task's is dropped with it.
        if (offer == Offer::kDropped) pszDropped = "the channel is full";
        break;
      }
      // One message per record all the same, in their order.
      PostWaitingLocked();
    }
  }
  if (pszDropped != nullptr) {
    g_Log(CWZLog::LVL_ERROR)
        .Write("[%ld]Notify record of %u bytes dropped: %s", nTaskId, kResultSize, pszDropped);
  }
  return nIn;
}

BOOL CUINotifier::PostResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) {
  const DORevEdo::NotifyRecord rec = ResultRecord(nTaskId, nSeqNo, nTotalNo, bComplete);
  return PostRecord(nTaskId, &rec, kResultSize, DORevEdo::CMD_NOTIFY_RESULT, kResultSize);
}

BOOL CUINotifier::PostStatus(long nTaskId, long nCode, const CString& strText) {
  const UINT nTextLen = static_cast<UINT>(strText.GetLength());
  if (nTextLen > m_nMaxCapacity) {
    g_Log(CWZLog::LVL_ERROR)
        .Write("[%ld]Notify record of %u bytes dropped: the channel is full", nTaskId, nTextLen);
    return FALSE;
  }
  const std::vector<BYTE> vecRecord =
      MakeStatusRecord(nTaskId, nCode, static_cast<LPCSTR>(strText), nTextLen);
  return PostRecord(nTaskId, vecRecord.data(), static_cast<UINT>(vecRecord.size()),
                    DORevEdo::CMD_NOTIFY_STATUS, kStatusHeaderSize);
}

BOOL CUINotifier::PeekWaiting(WaitingRecord& waiting) {
  const UINT nPending = m_ring.GetDataSize();
  DORevEdo::NotifyRecord rec = {};
  const UINT nPeek = nPending < kResultSize ? nPending : kResultSize;
  if (nPeek < kStatusHeaderSize || m_ring.Read(&rec, nPeek, FALSE) != nPeek) return FALSE;
  waiting.nTaskId = rec.nTaskId;
  waiting.nType = rec.nType;
  if (rec.nType == DORevEdo::CMD_NOTIFY_RESULT && rec.nRecSize == static_cast<int>(kResultSize) &&
      nPeek == kResultSize) {
    waiting.nHeader = kResultSize;
    waiting.nTextLen = 0;
    return TRUE;
  }
  if (rec.nType == DORevEdo::CMD_NOTIFY_STATUS &&
      rec.nRecSize == static_cast<int>(kStatusHeaderSize) && rec.nTextLen >= 0 &&
      nPending - kStatusHeaderSize >= static_cast<UINT>(rec.nTextLen)) {
    waiting.nHeader = kStatusHeaderSize;
    waiting.nTextLen = static_cast<UINT>(rec.nTextLen);
    return TRUE;
  }
  return FALSE;
}

CUINotifier::Entry CUINotifier::TakeEntry() {
  Entry entry = {CTaskSerials::kNone, 0, 0};
  if (!m_dequeEntries.empty()) {
    entry = m_dequeEntries.front();
    m_dequeEntries.pop_front();
  }
  // A read without a message (the host asking on its own) takes a record
  // whose message was never posted.
  if (m_nPosted > 0) --m_nPosted;
  return entry;
}

void CUINotifier::GetNotify(int nSize, unsigned char** ppRecord, CString& strText) {
  if (ppRecord == nullptr) return;
  *ppRecord = nullptr;

  CWriteLockGuard guard(m_lock);
  const UINT nPending = m_ring.GetDataSize();
  if (nPending == 0) {
    g_Log(CWZLog::LVL_ERROR).Write("Notify record of %d bytes asked for: none waits", nSize);
    return;
  }
  WaitingRecord waiting;
  if (!PeekWaiting(waiting)) {
    // Writers put in whole records only, so this cannot be a record that is
    // still coming; nothing in the ring can be trusted to start one.
    m_ring.Skip(nPending);
    m_dequeEntries.clear();
    m_nPosted = 0;
    g_Log(CWZLog::LVL_ERROR)
        .Write("Notify channel out of step: %u bytes that are no record dropped", nPending);
    return;
  }
  const UINT nRecordLen = waiting.nHeader + waiting.nTextLen;
  if (static_cast<int>(waiting.nHeader) != nSize) {
    // This call stands for the message of the waiting record: it goes, so
    // that the next message finds its own record.
    m_ring.Skip(nRecordLen);
    TakeEntry();
    PutLostNotices();
    PostWaitingLocked();
    g_Log(CWZLog::LVL_ERROR)
        .Write("[%d]Notify record of type %d and %u bytes dropped: asked for %d bytes",
               waiting.nTaskId, waiting.nType, nRecordLen, nSize);
    return;
  }
  const CTaskSerials* pSerials = m_pSerials.load();
  const Entry front =
      m_dequeEntries.empty() ? Entry{CTaskSerials::kNone, 0, 0} : m_dequeEntries.front();
  if (pSerials != nullptr && !pSerials->IsCurrent(waiting.nTaskId, front.nSerial)) {
    // Its task was released: the record goes to no one, even when a new
    // task has the same identifier.
    m_ring.Skip(nRecordLen);
    TakeEntry();
    PutLostNotices();
    PostWaitingLocked();
    return;
  }

  // A whole NotifyRecord even for a status header, so that a host reading
  // every field stays inside the buffer. Both allocations come before any
  // byte is consumed.
  std::unique_ptr<unsigned char[]> pRecord(new unsigned char[sizeof(DORevEdo::NotifyRecord) + 1]());
  CString strRead;
  const UINT nTextLen = waiting.nTextLen;
  char* pText = nTextLen != 0 ? strRead.GetBufferSetLength(static_cast<int>(nTextLen)) : nullptr;
  m_ring.Read(pRecord.get(), waiting.nHeader, TRUE);
  if (waiting.nType == DORevEdo::CMD_NOTIFY_STATUS) {
    if (pText != nullptr) {
      m_ring.Read(pText, nTextLen, TRUE);
      strRead.ReleaseBuffer(static_cast<int>(nTextLen));
    }
    strText = std::move(strRead);
  }
  TakeEntry();
  PutLostNotices();
  PostWaitingLocked();
  *ppRecord = pRecord.release();
}
