#include "task/CacheFile.h"

#include <new>

#include "support/Mutex.h"
#include "task/CacheFileWriter.h"
#include "task/CacheTempFiles.h"
#include "task/FileReplace.h"

namespace DORevEdo {

namespace {

const UINT kEntryHeader = 8;

// Reads exactly nCount bytes; FALSE at an early end of the file.
BOOL ReadExact(CFile& file, void* pBuf, UINT nCount) { return file.Read(pBuf, nCount) == nCount; }

// Parts 1 to nTotalNo and no others: the numbers are unique, so the
// smallest is 1 and the largest nTotalNo when there are nTotalNo of them.
BOOL HoldsExactlyTheAnswer(const CCacheFile::Parts& parts, int32_t nTotalNo) {
  return nTotalNo >= 1 && parts.size() == static_cast<size_t>(nTotalNo) &&
         parts.begin()->first == 1 && parts.rbegin()->first == nTotalNo;
}

// Reads the entry at the file's position into parts; *pnLeft is what the
// file still holds. Every length is checked against it, so a lying entry
// never makes us allocate or read past the end; a number seen before is
// damage too.
BOOL ReadEntry(CFile& file, ULONGLONG* pnLeft, CCacheFile::Parts* pParts) {
  int32_t nSeqNo = 0;
  uint32_t nPart = 0;
  if (*pnLeft < kEntryHeader || !ReadExact(file, &nSeqNo, 4) || !ReadExact(file, &nPart, 4)) {
    return FALSE;
  }
  if (nPart > *pnLeft - kEntryHeader || pParts->count(nSeqNo) != 0) return FALSE;
  *pnLeft -= kEntryHeader + nPart;
  std::unique_ptr<CacheData> pPart(CacheData::Allocate(nPart));
  if (pPart == nullptr) return FALSE;
  if (nPart > 0 && !ReadExact(file, pPart->pData, nPart)) return FALSE;
  (*pParts)[nSeqNo] = std::move(pPart);
  return TRUE;
}

// The whole of an open file; see CCacheFile::Read.
BOOL ReadOpenFile(CFile& file, time_t tmNow, CCacheFile::Contents* pContents) {
  pContents->nFileLength = file.GetLength();
  ULONGLONG nLeft = pContents->nFileLength;
  CacheInfo& info = pContents->info;
  if (nLeft < sizeof info || !ReadExact(file, &info, sizeof info) || info.tmExpire < tmNow) {
    return FALSE;
  }
  nLeft -= sizeof info;
  while (nLeft > 0) {
    if (!ReadEntry(file, &nLeft, &pContents->parts)) return FALSE;
  }
  // The answer is parts 1 to its count. One cut off before its last part
  // is not an answer, and neither is one without parts: Run would report
  // nothing and send nothing until the file expires. A part beyond the
  // count can only come from another answer.
  return HoldsExactlyTheAnswer(pContents->parts, info.nTotalNo);
}

// One writer of cache files at a time in this process, so that a sweep of a
// folder never takes a temporary file that is still being written. It
// guards files on disk, not a field, so nothing is marked with it.
CMutex& CacheWriteLock() {
  static CMutex s_mx;
  return s_mx;
}

}  // namespace

CCacheFile::CCacheFile(const CString& strPath, const CString& strDir)
    : m_strPath(strPath), m_strDir(strDir) {}

BOOL CCacheFile::Read(time_t tmNow, Contents* pContents) const {
  // Read aside first: a file that is expired, short or damaged fills in
  // nothing.
  Contents read;
  CFile file;
  if (!file.Open(m_strPath, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary)) {
    return FALSE;
  }
  BOOL bRead = FALSE;
  try {
    bRead = ReadOpenFile(file, tmNow, &read);
  } catch (CException* e) {
    e->Delete();
    bRead = FALSE;
  }
  file.Abort();
  if (bRead) *pContents = std::move(read);
  return bRead;
}

BOOL CCacheFile::Write(const CacheInfo& info, const std::vector<const CacheData*>& parts,
                       ULONGLONG* pnFileLength) const {
  ULONGLONG nFileLength = sizeof info;
  for (const CacheData* pPart : parts) nFileLength += kEntryHeader + pPart->nLength;

  CMutexLock writing(CacheWriteLock());
  RemoveStaleTempFiles(m_strDir);
  const CString strTemp = TempPathFor(m_strPath);
  CFile file;
  if (!file.Open(strTemp, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive |
                              CFile::typeBinary)) {
    return FALSE;
  }
  BOOL bWritten = FALSE;
  try {
    CCacheFileWriter writer(file);
    writer.Append(&info, sizeof info);
    int32_t nSeqNo = 0;
    for (const CacheData* pPart : parts) {
      ++nSeqNo;
      const uint32_t nLength = pPart->nLength;
      writer.Append(&nSeqNo, 4);
      writer.Append(&nLength, 4);
      if (nLength > 0) writer.Append(pPart->pData, nLength);
    }
    writer.Finish();
    file.Close();
    bWritten = TRUE;
  } catch (CException* e) {
    e->Delete();
    file.Abort();
  }
  if (bWritten && ReplaceFileWith(strTemp, m_strPath)) {
    *pnFileLength = nFileLength;
    return TRUE;
  }
  RemoveFileQuietly(strTemp);
  return FALSE;
}

BOOL CCacheFile::HasLength(ULONGLONG nLength) const {
  CFile file;
  if (!file.Open(m_strPath, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) {
    return FALSE;
  }
  ULONGLONG nActual = 0;
  try {
    nActual = file.GetLength();
  } catch (CException* e) {
    e->Delete();
    file.Abort();
    return FALSE;
  }
  file.Abort();
  return nActual == nLength;
}

}  // namespace DORevEdo
