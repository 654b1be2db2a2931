// The process's network settings that every run applies to its request:
// the credentials for a proxy that asks for them, and the PEM file of CA
// certificates trusted beside the system's store (Linux only).
#ifndef ZAZ_TRANSPORT_NETWORKSETTINGS_H_
#define ZAZ_TRANSPORT_NETWORKSETTINGS_H_

#include <windows.h>
#include <wininet.h>

#include "ZAZadIve.h"
#include "support/Mutex.h"
#include "support/ThreadAnnotations.h"

class CNetworkSettings {
 public:
  // An empty user: none. The password stays in memory only.
  void SetProxyCredentials(const CString& strUser, const CString& strPassword);
  // Before the send: asks WinInet to decode a compressed answer, and hands
  // it the proxy's credentials when there are any.
  void ApplyTo(HINTERNET hRequest);

  // FALSE where the platform keeps trust to the system (Windows), or for
  // a file that cannot be read; "" trusts the system store alone.
  static BOOL SetCaFile(const char* pszPemFile);

 private:
  CMutex m_cs;
  CString m_strProxyUser ZAZ_GUARDED_BY(m_cs);
  CString m_strProxyPassword ZAZ_GUARDED_BY(m_cs);
};

extern CNetworkSettings g_networkSettings;

#endif  // ZAZ_TRANSPORT_NETWORKSETTINGS_H_
