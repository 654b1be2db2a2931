// An event: a waitable object that SetEvent signals and ResetEvent clears.
#ifndef ZAZ_POSIX_EVENTOBJECT_H_
#define ZAZ_POSIX_EVENTOBJECT_H_

#include "KernelObject.h"

namespace zaz_posix {

class EventObject : public WaitableObject {
 public:
  EventObject(bool manual_reset, bool signaled) : WaitableObject(manual_reset, signaled) {}
};

}  // namespace zaz_posix

#endif  // ZAZ_POSIX_EVENTOBJECT_H_
