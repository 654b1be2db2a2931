// Compressed part data from a hostile server: Daru2A must answer 0 or a
// buffer of exactly the count it reports, within its output cap, and the
// fast inflater must agree with zlib byte for byte. The inflater into a
// buffer of the caller's, given the size that the trailer tells, must take
// exactly the streams that Daru2A gives that size, with the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "outside/Daru2.h"
#include "outside/GzipInflate.h"
#include "outside/GzipInflater.h"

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
  static CGzipInflater* const s_pInflater = new CGzipInflater;  // kept over every input
  const size_t told = CGzipInflater::TrailerSize(data, size);
  if (told != 0 && told <= (8u << 20)) {
    std::unique_ptr<BYTE[]> exact(new BYTE[told]);
    const bool exactOk = s_pInflater->InflateExactly(data, size, exact.get(), told);
    const bool expected = ok != 0 && static_cast<size_t>(count) == told;
    if (exactOk != expected) __builtin_trap();
    if (exactOk && std::memcmp(exact.get(), out, told) != 0) __builtin_trap();
  }
  delete[] out;
  return 0;
}
