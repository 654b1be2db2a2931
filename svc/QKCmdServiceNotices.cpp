// The service's own notices to the host: folders that it cannot use. They
// reach the sinks as a status of task 0, once, when there is a sink.
#include "outside/WZLog.h"
#include "svc/FolderProbe.h"
#include "svc/QKCmdService.h"

namespace DORevEdo {

void CQKCmdService::CheckFolders(const CString& strDataDir, const CString& strLogDir,
                                 const CString& strAppDir) {
  std::vector<CString> vecNotices;
  CString strNotice;
  CString strReason;
  // A folder that cannot be written may still be read: the cache files
  // already in it are served, only new answers are not kept.
  if (!CanWriteInFolder(strDataDir, &strReason)) {
    // Log and cache live inside it: one notice says it all.
    strNotice.Format(
        "ZAZadIve cannot create or write the data folder [%s] (%s): no log file and no new "
        "cache files; cache files already there are still read",
        static_cast<LPCSTR>(strDataDir), static_cast<LPCSTR>(strReason));
    vecNotices.push_back(strNotice);
  } else {
    if (g_Log.GetFileName().empty()) {
      strNotice.Format("ZAZadIve cannot create or write the log folder [%s]: no log file",
                       static_cast<LPCSTR>(strLogDir));
      vecNotices.push_back(strNotice);
    }
    if (!CanWriteInFolder(strAppDir, &strReason)) {
      strNotice.Format(
          "ZAZadIve cannot create or write the cache folder [%s] (%s): no new cache files; "
          "cache files already there are still read",
          static_cast<LPCSTR>(strAppDir), static_cast<LPCSTR>(strReason));
      vecNotices.push_back(strNotice);
    }
  }
  for (const CString& str : vecNotices) {
    g_Log(CWZLog::LVL_WARN).Write("%s", static_cast<LPCSTR>(str));
  }
  CMutexLock settings(m_csSettings);
  m_vecNotices.swap(vecNotices);
}

void CQKCmdService::ReportNotices() {
  {
    CReadLockGuard guard(m_lockSinks);
    if (m_listSinks.IsEmpty()) return;
  }
  std::vector<CString> vecNotices;
  {
    CMutexLock settings(m_csSettings);
    vecNotices.swap(m_vecNotices);
  }
  for (const CString& str : vecNotices) ReportStatus(kServiceTaskId, kNoticeCode, str);
}

}  // namespace DORevEdo
