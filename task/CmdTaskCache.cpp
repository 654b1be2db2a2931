// The response cache: the parts in memory, GetData, and the task's use of
// its cache file (task/CacheFile.h: the format and the file itself).
#include <direct.h>

#include <cstring>
#include <new>
#include <vector>

#include "task/CacheFile.h"
#include "task/CmdTask.h"
#include "task/PathSegment.h"
#include "task/PathSep.h"

namespace DORevEdo {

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

CString CCmdTask::GetCacheDir() {
  CMutexLock lock(m_cs);
  CString strDir;
  strDir.Format("%s" ZAZ_PATH_SEP "%s" ZAZ_PATH_SEP "%s" ZAZ_PATH_SEP "%s",
                static_cast<LPCSTR>(m_strDataDir),
                static_cast<LPCSTR>(EncodePathSegment(m_strAppName)),
                static_cast<LPCSTR>(EncodePathSegment(m_strModule)),
                static_cast<LPCSTR>(EncodePathSegment(m_strCommand)));
  return strDir;
}

BOOL CCmdTask::HasCacheKeys() {
  CMutexLock lock(m_cs);
  return !m_strCacheKey.IsEmpty() && !m_strModule.IsEmpty() && !m_strCommand.IsEmpty();
}

BOOL CCmdTask::LoadCache() {
  if (!HasCacheKeys()) return FALSE;
  CCacheFile::Contents contents;
  if (!CCacheFile(GetCachePath(), GetCacheDir()).Read(Now().GetTime(), &contents)) return FALSE;

  CMutexLock lock(m_cs);
  ClearParts();
  for (auto& entry : contents.parts) m_mapParts.SetAt(entry.first, entry.second.release());
  const CacheInfo& info = contents.info;
  *m_pCacheInfo = info;
  m_wholeInfo = info;
  m_bWholeOnDisk = TRUE;
  m_nWholeFileLength = contents.nFileLength;
  m_tmExpire = CTime(info.tmExpire);
  m_nRetryTick = 0;
  m_tmETag = CTime(info.tmETag);
  return TRUE;
}

BOOL CCmdTask::SaveCache() {
  // Held across the write, so that the file shows one state of the answer.
  CMutexLock lock(m_cs);
  if (!HasCacheKeys()) return TRUE;
  // Only one whole answer replaces the one on disk, and only once: while
  // the file this task wrote or read is in place, it is that answer.
  const int32_t nTotalNo = m_wholeInfo.nTotalNo;
  if (nTotalNo < 1) return TRUE;
  const CCacheFile file(GetCachePath(), GetCacheDir());
  if (m_bWholeOnDisk && file.HasLength(m_nWholeFileLength)) return TRUE;
  std::vector<const CacheData*> answer;
  for (int32_t n = 1; n <= nTotalNo; ++n) {
    CacheData* pPart = nullptr;
    if (!m_mapParts.Lookup(n, pPart) || pPart == nullptr) return FALSE;
    answer.push_back(pPart);
  }

  CString strDir;
  strDir.Format("%s" ZAZ_PATH_SEP "%s", static_cast<LPCSTR>(m_strDataDir),
                static_cast<LPCSTR>(EncodePathSegment(m_strAppName)));
  _mkdir(strDir);  // normally there already
  strDir += ZAZ_PATH_SEP + EncodePathSegment(m_strModule);
  _mkdir(strDir);
  strDir += ZAZ_PATH_SEP + EncodePathSegment(m_strCommand);
  _mkdir(strDir);

  ULONGLONG nFileLength = 0;
  if (!file.Write(m_wholeInfo, answer, &nFileLength)) return FALSE;
  m_bWholeOnDisk = TRUE;
  m_nWholeFileLength = nFileLength;
  return TRUE;
}

}  // namespace DORevEdo
