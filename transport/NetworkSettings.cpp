#include "transport/NetworkSettings.h"

#ifndef INTERNET_OPTION_HTTP_DECODING
#define INTERNET_OPTION_HTTP_DECODING 65
#endif

CNetworkSettings g_networkSettings;

void CNetworkSettings::SetProxyCredentials(const CString& strUser, const CString& strPassword) {
  CMutexLock lock(m_cs);
  m_strProxyUser = strUser;
  m_strProxyPassword = strUser.IsEmpty() ? CString() : strPassword;
}

void CNetworkSettings::ApplyTo(HINTERNET hRequest) {
  // An answer that a proxy compressed on its way is decoded before it is
  // framed; no Accept-Encoding is sent, so a server never compresses it.
  BOOL bDecode = TRUE;
  InternetSetOptionA(hRequest, INTERNET_OPTION_HTTP_DECODING, &bDecode, sizeof(bDecode));
  CString strUser, strPassword;
  {
    CMutexLock lock(m_cs);
    strUser = m_strProxyUser;
    strPassword = m_strProxyPassword;
  }
  if (strUser.IsEmpty()) return;
  // WinInet answers the proxy's 407 with these itself and sends the
  // request again.
  InternetSetOptionA(hRequest, INTERNET_OPTION_PROXY_USERNAME,
                     const_cast<char*>(strUser.GetString()),
                     static_cast<DWORD>(strUser.GetLength()));
  InternetSetOptionA(hRequest, INTERNET_OPTION_PROXY_PASSWORD,
                     const_cast<char*>(strPassword.GetString()),
                     static_cast<DWORD>(strPassword.GetLength()));
}

BOOL CNetworkSettings::SetCaFile(const char* pszPemFile) {
#if defined(_WIN32)
  (void)pszPemFile;
  return FALSE;
#else
  return ZazInternetSetCaFile(pszPemFile);
#endif
}
