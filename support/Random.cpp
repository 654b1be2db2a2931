#include "support/Random.h"

#include <chrono>
#include <random>

#include "support/Mutex.h"

namespace {

struct SharedSource {
  CMutex mx;
  std::mt19937 engine ZAZ_GUARDED_BY(mx);

  // Some runtimes' random_device yields the same numbers in every process;
  // the clock keeps two processes apart all the same.
  SharedSource() {
    std::random_device device;
    const auto nTicks = static_cast<unsigned long long>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const auto nNow = static_cast<unsigned long long>(
        std::chrono::system_clock::now().time_since_epoch().count());
    std::seed_seq seed{device(),
                       device(),
                       static_cast<unsigned>(nTicks),
                       static_cast<unsigned>(nTicks >> 32),
                       static_cast<unsigned>(nNow),
                       static_cast<unsigned>(nNow >> 32)};
    engine.seed(seed);
  }
};

SharedSource& Source() {
  static SharedSource s_source;  // made once, by the first caller
  return s_source;
}

}  // namespace

unsigned RandomBelow(unsigned nBound) {
  if (nBound == 0) return 0;
  std::uniform_int_distribution<unsigned> spread(0, nBound - 1);
  SharedSource& source = Source();
  CMutexLock lock(source.mx);
  return spread(source.engine);
}
