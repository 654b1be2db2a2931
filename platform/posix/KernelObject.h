// Kernel objects behind HANDLEs, and waiting on them.
//
// One process-wide dispatcher mutex guards the signal state of every
// waitable object and its list of waiters, so that a wait on several objects
// sees one consistent picture and consumes at most one signal.
#ifndef ZAZ_POSIX_KERNELOBJECT_H_
#define ZAZ_POSIX_KERNELOBJECT_H_

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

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
  std::condition_variable cv;
};

// An object with a signal state. Manual-reset objects stay signalled until
// reset; auto-reset objects give their signal to exactly one wait.
class WaitableObject : public KernelObject {
 public:
  WaitableObject(bool manual_reset, bool signaled);
  ~WaitableObject() override;

  static std::mutex& DispatcherMutex();

  // The ...Locked members require DispatcherMutex to be held.
  void SignalLocked();
  void ResetLocked() { signaled_ = false; }
  bool IsSignaledLocked() const { return signaled_; }
  // True if signalled; takes an auto-reset signal away.
  bool TryConsumeLocked();
  void AddWaiterLocked(Waiter* waiter);
  void RemoveWaiterLocked(Waiter* waiter);

 private:
  const bool manual_reset_;
  bool signaled_;
  std::vector<Waiter*> waiters_;
};

// Waits until one of objects is signalled and consumes its signal. Returns
// the lowest signalled index, or -1 once milliseconds have passed
// (INFINITE: never).
int WaitForAny(const std::vector<std::shared_ptr<WaitableObject>>& objects, DWORD milliseconds);

}  // namespace zaz_posix

#endif  // ZAZ_POSIX_KERNELOBJECT_H_
