// What a session asks of whoever drives its run: another turn, soon.
#ifndef ZAZ_TRANSPORT_IRUNWAKE_H_
#define ZAZ_TRANSPORT_IRUNWAKE_H_

class IRunWake {
 public:
  // Any thread, also WinInet's inside its status callback: must not wait
  // and must not do the run's work itself.
  virtual void WakeRun() = 0;

 protected:
  // No one deletes through this interface, so it has no destructor slot.
  ~IRunWake() = default;
};

#endif  // ZAZ_TRANSPORT_IRUNWAKE_H_
