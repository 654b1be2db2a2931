// A queued notification for one sink that remembers the serial of the task
// it reports on, so that the worker can drop it once that task is released.
#ifndef ZAZ_SVC_SINKNOTICE_H_
#define ZAZ_SVC_SINKNOTICE_H_

#include <cstdint>

#include "svc/TaskSerials.h"
#include "task/State.h"

namespace DORevEdo {

class CSinkNotice : public CState {
 public:
  explicit CSinkNotice(uint64_t nTaskSerial) : m_nTaskSerial(nTaskSerial) {}

  const uint64_t m_nTaskSerial;
};

}  // namespace DORevEdo

#endif  // ZAZ_SVC_SINKNOTICE_H_
