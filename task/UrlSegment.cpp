#include "task/UrlSegment.h"

#include "task/PercentEncode.h"

namespace DORevEdo {

namespace {

bool BreaksSegment(unsigned char ch) {
  return ch == '/' || ch == '?' || ch == '#' || IsControlByte(ch);
}

}  // namespace

CString EncodeUrlSegment(const CString& strName) {
  const int n = strName.GetLength();
  if (strName == "." || strName == "..") {
    CString strOut;
    for (int i = 0; i < n; ++i) AppendPercentByte(strOut, '.');
    return strOut;
  }
  bool bNeeded = false;
  for (int i = 0; i < n && !bNeeded; ++i) {
    bNeeded = BreaksSegment(static_cast<unsigned char>(strName[i]));
  }
  if (!bNeeded) return strName;

  // Once encoded, a literal '%' must be encoded too, or "%2F" and "/" would
  // name the same resource.
  CString strOut;
  for (int i = 0; i < n; ++i) {
    const unsigned char ch = static_cast<unsigned char>(strName[i]);
    if (BreaksSegment(ch) || ch == '%') {
      AppendPercentByte(strOut, ch);
    } else {
      strOut += static_cast<char>(ch);
    }
  }
  return strOut;
}

}  // namespace DORevEdo
