// Percent-encoding of single bytes, shared by the path and URL encoders.
#ifndef ZAZ_TASK_PERCENTENCODE_H_
#define ZAZ_TASK_PERCENTENCODE_H_

#include "afx.h"

namespace DORevEdo {

// Appends "%XX" for the byte, upper-case hex.
inline void AppendPercentByte(CString& str, unsigned char ch) {
  static const char kHex[] = "0123456789ABCDEF";
  str += '%';
  str += kHex[ch >> 4];
  str += kHex[ch & 0x0F];
}

inline bool IsControlByte(unsigned char ch) { return ch < 0x20 || ch == 0x7F; }

}  // namespace DORevEdo

#endif  // ZAZ_TASK_PERCENTENCODE_H_
