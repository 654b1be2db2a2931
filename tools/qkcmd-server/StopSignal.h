#ifndef ZAZ_TOOLS_QKCMD_SERVER_STOPSIGNAL_H_
#define ZAZ_TOOLS_QKCMD_SERVER_STOPSIGNAL_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qkserver {

// A flag that ends every wait on it at once when raised: the server's
// delays and stalls use it so that stopping never waits for them.
class StopSignal {
 public:
  void Raise();
  void Reset();
  bool Raised() const;
  // Waits up to `delay`; true when the signal was raised meanwhile.
  bool WaitFor(std::chrono::milliseconds delay) const;
  void Wait() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool raised_ = false;
};

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_STOPSIGNAL_H_
