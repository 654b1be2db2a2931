// The response cache: the parts in memory, GetData, and the cache file.
//
// The file is a 20-byte CacheInfo followed by one entry per part: part
// number (4 bytes), length n (4 bytes), n bytes; little-endian. It holds
// one whole answer, parts 1 to its count, and is replaced only by another.
#include <direct.h>

#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "support/Mutex.h"
#include "task/CacheFileWriter.h"
#include "task/CacheTempFiles.h"
#include "task/CmdTask.h"
#include "task/FileReplace.h"
#include "task/PathSegment.h"
#include "task/PathSep.h"

namespace DORevEdo {

namespace {

const UINT kEntryHeader = 8;

// Reads exactly nCount bytes; FALSE at an early end of the file.
BOOL ReadExact(CFile& file, void* pBuf, UINT nCount) { return file.Read(pBuf, nCount) == nCount; }

// Parts 1 to nTotalNo and no others: the numbers are unique, so the
// smallest is 1 and the largest nTotalNo when there are nTotalNo of them.
BOOL HoldsExactlyTheAnswer(const std::map<int, CacheData*>& parts, int32_t nTotalNo) {
  return nTotalNo >= 1 && parts.size() == static_cast<size_t>(nTotalNo) &&
         parts.begin()->first == 1 && parts.rbegin()->first == nTotalNo;
}

// TRUE when strPath is a file of nLength bytes: the one this task wrote or
// read is still there.
BOOL FileHasLength(const CString& strPath, ULONGLONG nLength) {
  CFile file;
  if (!file.Open(strPath, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) {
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

// One writer of cache files at a time in this process, so that a sweep of a
// folder never takes a temporary file that is still being written. It
// guards files on disk, not a field, so nothing is marked with it.
CMutex& CacheWriteLock() {
  static CMutex s_mx;
  return s_mx;
}

}  // namespace

BOOL CCmdTask::GetData(long nSeqNo, BYTE** ppData, UINT* pnLength, BOOL bIgnoreExpiry) {
  if (ppData != nullptr) *ppData = nullptr;
  if (pnLength != nullptr) *pnLength = 0;
  if (ppData == nullptr || pnLength == nullptr) return FALSE;
  const CTime now = Now();

  CMutexLock lock(m_cs);
  if (now > m_tmExpire && !bIgnoreExpiry) return FALSE;
  CacheData* pPart = nullptr;
  if (!m_mapParts.Lookup(static_cast<int>(nSeqNo), pPart) || pPart == nullptr) return FALSE;
  BYTE* pCopy = new (std::nothrow) BYTE[static_cast<size_t>(pPart->nLength) + 1];
  if (pCopy == nullptr) return FALSE;
  if (pPart->nLength > 0) std::memcpy(pCopy, pPart->pData, pPart->nLength);
  pCopy[pPart->nLength] = 0;
  *ppData = pCopy;
  *pnLength = pPart->nLength;
  return TRUE;
}

CString CCmdTask::GetCachePath() {
  CMutexLock lock(m_cs);
  CString strPath;
  strPath.Format("%s" ZAZ_PATH_SEP "%s" ZAZ_PATH_SEP "%s" ZAZ_PATH_SEP "%s" ZAZ_PATH_SEP "%s",
                 static_cast<LPCSTR>(m_strDataDir),
                 static_cast<LPCSTR>(EncodePathSegment(m_strAppName)),
                 static_cast<LPCSTR>(EncodePathSegment(m_strModule)),
                 static_cast<LPCSTR>(EncodePathSegment(m_strCommand)),
                 static_cast<LPCSTR>(EncodePathSegment(m_strCacheKey)));
  return strPath;
}

void CCmdTask::ClearParts() {
  CMutexLock lock(m_cs);
  POSITION pos = m_mapParts.GetStartPosition();
  while (pos != nullptr) {
    int nSeqNo;
    CacheData* pPart;
    m_mapParts.GetNextAssoc(pos, nSeqNo, pPart);
    delete pPart;
  }
  m_mapParts.RemoveAll();
}

void CCmdTask::DropPartsAbove(long nTotalNo) {
  CMutexLock lock(m_cs);
  POSITION pos = m_mapParts.GetStartPosition();
  while (pos != nullptr) {
    int nSeqNo;
    CacheData* pPart;
    m_mapParts.GetNextAssoc(pos, nSeqNo, pPart);
    if (nSeqNo <= nTotalNo) continue;
    delete pPart;
    m_mapParts.RemoveKey(nSeqNo);
  }
}

BOOL CCmdTask::LoadCache() {
  CString strPath;
  {
    CMutexLock lock(m_cs);
    if (m_strCacheKey.IsEmpty() || m_strModule.IsEmpty() || m_strCommand.IsEmpty()) return FALSE;
    strPath = GetCachePath();
  }
  const CTime now = Now();

  // Read everything aside first: a file that is expired, short or damaged
  // changes nothing in memory.
  CacheInfo info;
  std::map<int, CacheData*> parts;
  BOOL bLoaded = FALSE;
  ULONGLONG nFileLength = 0;
  CFile file;
  if (!file.Open(strPath, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary)) {
    return FALSE;
  }
  try {
    nFileLength = file.GetLength();
    ULONGLONG nLeft = nFileLength;
    if (nLeft >= sizeof info && ReadExact(file, &info, sizeof info) &&
        info.tmExpire >= now.GetTime()) {
      nLeft -= sizeof info;
      bLoaded = TRUE;
      while (nLeft > 0 && bLoaded) {
        int32_t nSeqNo;
        uint32_t nPart;
        // Every length is checked against what the file still holds, so a
        // lying entry never makes us allocate or read past the end.
        bLoaded = nLeft >= kEntryHeader && ReadExact(file, &nSeqNo, 4) &&
                  ReadExact(file, &nPart, 4) && nPart <= nLeft - kEntryHeader &&
                  parts.find(nSeqNo) == parts.end();
        if (!bLoaded) break;
        nLeft -= kEntryHeader + nPart;
        CacheData* pPart = new (std::nothrow) CacheData;
        if (pPart != nullptr && nPart > 0) {
          pPart->pData = new (std::nothrow) BYTE[static_cast<size_t>(nPart) + 1];
          if (pPart->pData != nullptr) {
            pPart->nLength = nPart;
            pPart->pData[nPart] = 0;
          }
        }
        bLoaded = pPart != nullptr && (nPart == 0 || pPart->pData != nullptr) &&
                  (nPart == 0 || ReadExact(file, pPart->pData, nPart));
        if (pPart != nullptr) parts[nSeqNo] = pPart;
      }
      // The answer is parts 1 to its count. One cut off before its last
      // part is not an answer, and neither is one without parts: Run would
      // report nothing and send nothing until the file expires. A part
      // beyond the count can only come from another answer.
      if (bLoaded) bLoaded = HoldsExactlyTheAnswer(parts, info.nTotalNo);
    }
  } catch (CException* e) {
    e->Delete();
    bLoaded = FALSE;
  }
  file.Abort();

  if (!bLoaded) {
    for (auto& entry : parts) delete entry.second;
    return FALSE;
  }
  CMutexLock lock(m_cs);
  ClearParts();
  for (auto& entry : parts) m_mapParts.SetAt(entry.first, entry.second);
  *m_pCacheInfo = info;
  m_wholeInfo = info;
  m_bWholeOnDisk = TRUE;
  m_nWholeFileLength = nFileLength;
  m_tmExpire = CTime(info.tmExpire);
  m_nRetryTick = 0;
  m_tmETag = CTime(info.tmETag);
  return TRUE;
}

BOOL CCmdTask::SaveCache() {
  // Held across the write, so that the file shows one state of the answer.
  CMutexLock lock(m_cs);
  if (m_strCacheKey.IsEmpty() || m_strModule.IsEmpty() || m_strCommand.IsEmpty()) return TRUE;
  // Only one whole answer replaces the one on disk, and only once: while
  // the file this task wrote or read is in place, it is that answer.
  const int32_t nTotalNo = m_wholeInfo.nTotalNo;
  if (nTotalNo < 1) return TRUE;
  if (m_bWholeOnDisk && FileHasLength(GetCachePath(), m_nWholeFileLength)) return TRUE;
  std::vector<const CacheData*> answer;
  ULONGLONG nFileLength = sizeof m_wholeInfo;
  for (int32_t n = 1; n <= nTotalNo; ++n) {
    CacheData* pPart = nullptr;
    if (!m_mapParts.Lookup(n, pPart) || pPart == nullptr) return FALSE;
    answer.push_back(pPart);
    nFileLength += kEntryHeader + pPart->nLength;
  }

  CString strDir;
  strDir.Format("%s" ZAZ_PATH_SEP "%s", static_cast<LPCSTR>(m_strDataDir),
                static_cast<LPCSTR>(EncodePathSegment(m_strAppName)));
  _mkdir(strDir);  // normally there already
  strDir += ZAZ_PATH_SEP + EncodePathSegment(m_strModule);
  _mkdir(strDir);
  strDir += ZAZ_PATH_SEP + EncodePathSegment(m_strCommand);
  _mkdir(strDir);

  // Written aside and moved over the old file: a crash, a failed write or
  // another task with the same key never leaves a torn file.
  CMutexLock writing(CacheWriteLock());
  RemoveStaleTempFiles(strDir);
  const CString strPath = GetCachePath();
  const CString strTemp = TempPathFor(strPath);
  CFile file;
  if (!file.Open(strTemp, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive |
                              CFile::typeBinary)) {
    return FALSE;
  }
  BOOL bWritten = FALSE;
  try {
    CCacheFileWriter writer(file);
    writer.Append(&m_wholeInfo, sizeof m_wholeInfo);
    for (int32_t n = 1; n <= nTotalNo; ++n) {
      const CacheData* pPart = answer[static_cast<size_t>(n - 1)];
      const uint32_t nLength = pPart->nLength;
      writer.Append(&n, 4);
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
  if (bWritten && ReplaceFileWith(strTemp, strPath)) {
    m_bWholeOnDisk = TRUE;
    m_nWholeFileLength = nFileLength;
    return TRUE;
  }
  RemoveFileQuietly(strTemp);
  return FALSE;
}

}  // namespace DORevEdo
