/*
 * Defines the shared handle map and finds a session by walking its values, since the keys are
 * handles.
 */
#include "transport/AsyncSessionMap.h"

CAsyncSessionMapPtrToPtr g_asyncSessionMap;

BOOL CAsyncSessionMapPtrToPtr::HoldsSession(const CAsyncHttpSession* pSession) const {
  POSITION pos = GetStartPosition();
  while (pos != NULL) {
    void* pKey = nullptr;
    void* pValue = nullptr;
    GetNextAssoc(pos, pKey, pValue);
    if (pValue == pSession) return TRUE;
  }
  return FALSE;
}
