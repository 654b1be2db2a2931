// What a session asks of whoever drives its run: another turn, soon.
#ifndef ZAZ_TRANSPORT_IRUNWAKE_H_
#define ZAZ_TRANSPORT_IRUNWAKE_H_

class IRunWake {
 public:
  // Any thread, also WinInet's inside its status callback, holding no
  // lock that a turn of the run takes: never waits for the network, and
  // may do the run's next turn on the calling thread there and then
  // (never within a turn of that run: a wake from there only makes that
  // turn run once more).
  virtual void WakeRun() = 0;

 protected:
  // No one deletes through this interface, so it has no destructor slot.
  ~IRunWake() = default;
};

#endif  // ZAZ_TRANSPORT_IRUNWAKE_H_
