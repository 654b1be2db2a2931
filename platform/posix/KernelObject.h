// Kernel objects behind HANDLEs, and waiting on them.
//
// One process-wide dispatcher mutex guards the signal state of every
// waitable object and its list of waiters, so that a wait on several objects
// sees one consistent picture and consumes at most one signal.
#ifndef ZAZ_POSIX_KERNELOBJECT_H_
#define ZAZ_POSIX_KERNELOBJECT_H_

#include <windows.h>

#include <memory>
#include <vector>

#include "AnnotatedMutex.h"

namespace zaz_posix {

// Every object that a HANDLE can name.
class KernelObject {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject() = default;
};

// One blocked wait: registered with every object it waits for.
struct Waiter {
  Condition cv;
};

// An object with a signal state. Manual-reset objects stay signalled until
// reset; auto-reset objects give their signal to exactly one wait.
class WaitableObject : public KernelObject {
 public:
  WaitableObject(bool manual_reset, bool signaled);
  ~WaitableObject() override;

  static Mutex& DispatcherMutex();

  // The ...Locked members require DispatcherMutex to be held.
  void SignalLocked() ZAZ_REQUIRES(DispatcherMutex());
  void ResetLocked() ZAZ_REQUIRES(DispatcherMutex()) { signaled_ = false; }
  bool IsSignaledLocked() const ZAZ_REQUIRES(DispatcherMutex()) { return signaled_; }
  // True if signalled; takes an auto-reset signal away.
  bool TryConsumeLocked() ZAZ_REQUIRES(DispatcherMutex());
  void AddWaiterLocked(Waiter* waiter) ZAZ_REQUIRES(DispatcherMutex());
  void RemoveWaiterLocked(Waiter* waiter) ZAZ_REQUIRES(DispatcherMutex());

 private:
  const bool manual_reset_;
  bool signaled_ ZAZ_GUARDED_BY(DispatcherMutex());
  std::vector<Waiter*> waiters_ ZAZ_GUARDED_BY(DispatcherMutex());
};

// Waits until one of objects is signalled and consumes its signal. Returns
// the lowest signalled index, or -1 once milliseconds have passed
// (INFINITE: never).
int WaitForAny(const std::vector<std::shared_ptr<WaitableObject>>& objects, DWORD milliseconds);

}  // namespace zaz_posix

#endif  // ZAZ_POSIX_KERNELOBJECT_H_
