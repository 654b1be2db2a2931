// The sinks of the C interface by the ids the host holds, so that an id
// that is stale or made up is refused instead of followed.
#ifndef ZAZ_SVC_CAPI_SINKREGISTRY_H_
#define ZAZ_SVC_CAPI_SINKREGISTRY_H_

#include <cstdint>
#include <map>

#include "support/Mutex.h"

class SinkAdapter;

class SinkRegistry {
 public:
  // The id for pSink, never 0 or one in use.
  int32_t Add(SinkAdapter* pSink);
  // The sink of nId taken out, or null when there is none.
  SinkAdapter* Take(int32_t nId);
  // Every sink taken out (the service that called them is gone).
  std::map<int32_t, SinkAdapter*> TakeAll();

 private:
  CMutex m_cs;
  std::map<int32_t, SinkAdapter*> m_mapSinks ZAZ_GUARDED_BY(m_cs);
  int32_t m_nLastId ZAZ_GUARDED_BY(m_cs) = 0;
};

SinkRegistry& GetSinkRegistry();

#endif  // ZAZ_SVC_CAPI_SINKREGISTRY_H_
