#include "WinInetBodyBuffer.h"

#include <string.h>

#include <algorithm>

namespace zaz_wininet {

void BodyBuffer::Append(const char* bytes, size_t n) {
  // Dropping the taken front only once it is at least as long as what is
  // left keeps the moves proportional to the bytes passed through.
  if (head_ > 0 && head_ >= size()) {
    data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  data_.insert(data_.end(), bytes, bytes + n);
}

size_t BodyBuffer::Take(char* out, size_t max) {
  const size_t n = std::min(max, size());
  if (n > 0) memcpy(out, data_.data() + head_, n);
  head_ += n;
  if (head_ == data_.size()) {
    data_.clear();
    head_ = 0;
  }
  return n;
}

}  // namespace zaz_wininet
