// The one map from WinInet handles (internet, connection and request) to the
// session that owns them, for the module-wide status callback.
//
// m_cs guards every access to the map and is held for nothing else: no
// WinInet call and no handler call is ever made under it. It also guards
// each session's count of status notifications in progress (see
// CAsyncHttpSession), since a notification finds its session here.
#ifndef ZAZ_TRANSPORT_ASYNCSESSIONMAP_H_
#define ZAZ_TRANSPORT_ASYNCSESSIONMAP_H_

#include "afx.h"
#include "support/Mutex.h"

class CAsyncHttpSession;

class CAsyncSessionMapPtrToPtr : public CMapPtrToPtr {
 public:
  CAsyncSessionMapPtrToPtr() : CMapPtrToPtr(10) {}
  CAsyncSessionMapPtrToPtr(const CAsyncSessionMapPtrToPtr&) = delete;
  CAsyncSessionMapPtrToPtr& operator=(const CAsyncSessionMapPtrToPtr&) = delete;

  // Under m_cs: TRUE when pSession owns at least one handle in the map.
  BOOL HoldsSession(const CAsyncHttpSession* pSession) const;

  CMutex m_cs;
};

extern CAsyncSessionMapPtrToPtr g_asyncSessionMap;

#endif  // ZAZ_TRANSPORT_ASYNCSESSIONMAP_H_
