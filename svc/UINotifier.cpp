#include "svc/UINotifier.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "outside/WZLog.h"

namespace {

const UINT kResultSize = 24;
const UINT kStatusHeaderSize = 20;

}  // namespace

CUINotifier::CUINotifier(UINT nMaxCapacity)
    : m_hWnd(nullptr),
      m_nMaxCapacity(nMaxCapacity < kInitialCapacity ? kInitialCapacity : nMaxCapacity) {}

CUINotifier::~CUINotifier() { m_hWnd = nullptr; }

BOOL CUINotifier::Init(HWND hWnd) {
  CWriteLockGuard guard(m_lock);
  m_hWnd = hWnd;
  if (m_ring.GetCapacity() != 0) return TRUE;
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

BOOL CUINotifier::PostRecord(long nTaskId, const void* pRecord, UINT nLength, WPARAM wType,
                             LPARAM lHeaderSize) {
  BOOL bFits = FALSE;
  {
    CWriteLockGuard guard(m_lock);
    const HWND hWnd = m_hWnd.load();
    if (hWnd == nullptr) return FALSE;
    bFits = MakeRoom(nLength);
    if (bFits) {
      // The message goes first and the record follows under the same lock:
      // the reader takes the lock before it reads, so it always finds the
      // record, and a failed post leaves nothing behind in the ring.
      if (!::PostMessageA(hWnd, WM_CMDSVC_NOTIFY, wType, lHeaderSize)) return FALSE;
      // Takes the whole record: MakeRoom made the room under this lock.
      m_ring.Write(pRecord, nLength);
      return TRUE;
    }
  }
  g_Log(CWZLog::LVL_ERROR)
      .Write("[%ld]Notify record of %u bytes dropped: the channel is full", nTaskId, nLength);
  return FALSE;
}

BOOL CUINotifier::PostResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) {
  DORevEdo::NotifyRecord rec;
  rec.nTaskId = static_cast<int>(nTaskId);
  rec.nType = DORevEdo::CMD_NOTIFY_RESULT;
  rec.nRecSize = kResultSize;
  rec.nSeqNo = static_cast<int>(nSeqNo);
  rec.nTotalNo = static_cast<int>(nTotalNo);
  rec.bComplete = static_cast<int>(bComplete);
  static_assert(sizeof(rec) == kResultSize, "a result record is 24 bytes");
  return PostRecord(nTaskId, &rec, kResultSize, DORevEdo::CMD_NOTIFY_RESULT, kResultSize);
}

BOOL CUINotifier::PostStatus(long nTaskId, long nCode, const CString& strText) {
  const UINT nTextLen = static_cast<UINT>(strText.GetLength());
  if (nTextLen > m_nMaxCapacity) {
    g_Log(CWZLog::LVL_ERROR)
        .Write("[%ld]Notify record of %u bytes dropped: the channel is full", nTaskId, nTextLen);
    return FALSE;
  }
  DORevEdo::NotifyRecord rec;
  rec.nTaskId = static_cast<int>(nTaskId);
  rec.nType = DORevEdo::CMD_NOTIFY_STATUS;
  rec.nRecSize = kStatusHeaderSize;
  rec.nCode = static_cast<int>(nCode);
  rec.nTextLen = static_cast<int>(nTextLen);
  // Header and text go in as one write, so the record is whole or absent.
  std::vector<BYTE> vecRecord(kStatusHeaderSize + nTextLen);
  std::memcpy(vecRecord.data(), &rec, kStatusHeaderSize);
  if (nTextLen != 0) {
    std::memcpy(vecRecord.data() + kStatusHeaderSize, static_cast<LPCSTR>(strText), nTextLen);
  }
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
    g_Log(CWZLog::LVL_ERROR)
        .Write("Notify channel out of step: %u bytes that are no record dropped", nPending);
    return;
  }
  if (static_cast<int>(waiting.nHeader) != nSize) {
    // This call stands for the message of the waiting record: it goes, so
    // that the next message finds its own record.
    m_ring.Skip(waiting.nHeader + waiting.nTextLen);
    g_Log(CWZLog::LVL_ERROR)
        .Write("[%d]Notify record of type %d and %u bytes dropped: asked for %d bytes",
               waiting.nTaskId, waiting.nType, waiting.nHeader + waiting.nTextLen, nSize);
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
  *ppRecord = pRecord.release();
}
