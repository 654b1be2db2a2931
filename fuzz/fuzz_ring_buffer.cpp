// Both ring buffers driven by a script of operations and checked after each
// one against a plain queue: the bytes read back, the counts returned and
// the sizes reported must be the model's.
//
// Each operation is an opcode byte and a 16-bit argument; written bytes are
// taken from the input after the argument.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "support/BSMtRingBuffer.h"
#include "support/BSRingBuffer.h"

namespace {

// What the buffers promise, written the obvious way.
struct Model {
  std::deque<BYTE> bytes;
  UINT capacity = 0;
  bool overwrite = false;

  UINT Free() const { return capacity == 0 ? 0 : capacity - static_cast<UINT>(bytes.size()) - 1; }
};

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

template <class Buffer>
void CheckSizes(Buffer& buffer, const Model& model) {
  Check(buffer.GetCapacity() == model.capacity);
  Check(buffer.GetDataSize() == model.bytes.size());
  Check(buffer.GetFreeSize() == model.Free());
}

template <class Buffer>
void Run(const uint8_t* data, size_t size) {
  Buffer buffer;
  Model model;
  std::vector<BYTE> out;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t op = data[at];
    // Sizes up to 4 KiB keep the buffers small enough to wrap often.
    const UINT arg = (static_cast<UINT>(data[at + 1]) << 8 | data[at + 2]) & 0xfff;
    at += 3;
    switch (op % 6) {
      case 0: {
        const BOOL bOverwrite = (op & 0x80) ? TRUE : FALSE;
        const BOOL bMade = buffer.Create(arg, bOverwrite);
        Check((bMade != FALSE) == (arg != 0));
        if (bMade) {
          model.bytes.clear();
          model.capacity = arg;
          model.overwrite = bOverwrite != FALSE;
        }
        break;
      }
      case 1: {
        const UINT n = std::min<UINT>(arg, static_cast<UINT>(size - at));
        const UINT taken = buffer.Write(data + at, n);
        UINT expected = n;
        if (model.capacity == 0) {
          expected = 0;
        } else if (n > model.Free()) {
          expected = model.overwrite ? 0 : model.Free();
        }
        Check(taken == expected);
        model.bytes.insert(model.bytes.end(), data + at, data + at + taken);
        at += n;
        break;
      }
      case 2: {
        const BOOL bConsume = (op & 0x80) ? TRUE : FALSE;
        out.assign(arg + 1, 0);
        const UINT got = buffer.Read(out.data(), arg, bConsume);
        Check(got == std::min<size_t>(arg, model.bytes.size()));
        Check(std::equal(out.begin(), out.begin() + got, model.bytes.begin()));
        if (bConsume) model.bytes.erase(model.bytes.begin(), model.bytes.begin() + got);
        break;
      }
      case 3: {
        buffer.Skip(arg);
        const auto n = static_cast<std::ptrdiff_t>(std::min<size_t>(arg, model.bytes.size()));
        model.bytes.erase(model.bytes.begin(), model.bytes.begin() + n);
        break;
      }
      case 4: {
        const BOOL bDone = buffer.Resize(arg);
        const bool expected = arg == model.capacity || arg > model.bytes.size();
        Check((bDone != FALSE) == expected);
        if (bDone) model.capacity = arg;
        break;
      }
      default:
        buffer.Destroy();
        model.bytes.clear();
        model.capacity = 0;
        break;
    }
    CheckSizes(buffer, model);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run<CBSRingBuffer>(data, size);
  Run<CBSMtRingBuffer>(data, size);
  return 0;
}
