// Compressed part data from a hostile server: Daru2A must answer 0 or a
// buffer of exactly the count it reports, within its output cap, and the
// fast inflater must agree with zlib byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "outside/Daru2.h"
#include "outside/GzipInflate.h"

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
#ifdef ZAZ_HAVE_LIBDEFLATE
  std::unique_ptr<BYTE[]> reference;
  size_t referenceCount = 0, capacity = 0;
  const bool referenceOk = size != 0 && GzipInflate::WithZlib(data, size, 8 << 20, &reference,
                                                              &referenceCount, &capacity);
  if (referenceOk != (ok != 0)) __builtin_trap();
  if (ok && (referenceCount != static_cast<size_t>(count) ||
             (count > 0 && std::memcmp(reference.get(), out, referenceCount) != 0))) {
    __builtin_trap();
  }
#endif
  delete[] out;
  return 0;
}
