// Body bytes received and not yet read: a FIFO with amortised constant work
// per byte.
#ifndef ZAZ_POSIX_WININET_BODY_BUFFER_H_
#define ZAZ_POSIX_WININET_BODY_BUFFER_H_

#include <stddef.h>

#include <vector>

namespace zaz_wininet {

class BodyBuffer {
 public:
  size_t size() const { return data_.size() - head_; }
  bool empty() const { return size() == 0; }

  void Append(const char* bytes, size_t n);

  // Moves up to `max` bytes out; returns how many.
  size_t Take(char* out, size_t max);

 private:
  std::vector<char> data_;
  size_t head_ = 0;  // data_[0, head_) has been taken
};

}  // namespace zaz_wininet

#endif  // ZAZ_POSIX_WININET_BODY_BUFFER_H_
