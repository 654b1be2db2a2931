// Compressed part data from a hostile server: Daru2A must answer 0 or a
// buffer of exactly the count it reports, within its output cap.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "outside/Daru2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool capped = [] {
    Daru2SetMaxOutput(8 << 20);  // keep each run cheap
    return true;
  }();
  (void)capped;
  BYTE* out = nullptr;
  int count = 0;
  int ok = Daru2A(static_cast<int>(size), data, &out, &count);
  if (ok) {
    if (!out || count < 0 || count > (8 << 20)) __builtin_trap();
    if (count > 0) {
      volatile BYTE sink = out[count - 1];  // the whole count is readable
      (void)sink;
    }
  } else if (out || count != 0) {
    __builtin_trap();
  }
  delete[] out;
  return 0;
}
