/*
 * Encodes a name byte by byte, with StaysLiteral choosing between a plain copy and
 * AppendPercentByte, so "a/b%" becomes "a%2Fb%25".
 */
#include "task/UrlSegment.h"

#include "task/PercentEncode.h"

namespace DORevEdo {

namespace {

bool StaysLiteral(unsigned char ch) {
  if (IsControlByte(ch) || ch >= 0x80) return false;
  return ch != '/' && ch != '\\' && ch != '?' && ch != '#' && ch != '%';
}

}  // namespace

CString EncodeUrlSegment(const CString& strName) {
  const int n = strName.GetLength();
  CString strOut;
  // StaysLiteral lets '.' through, so these two names need their own branch: ".." becomes
  // "%2E%2E", while "a.b" keeps its dot.
  if (strName == "." || strName == "..") {
    for (int i = 0; i < n; ++i) AppendPercentByte(strOut, '.');
    return strOut;
  }
  for (int i = 0; i < n; ++i) {
    const unsigned char ch = static_cast<unsigned char>(strName[i]);
    if (StaysLiteral(ch)) {
      strOut += static_cast<char>(ch);
    } else {
      AppendPercentByte(strOut, ch);
    }
  }
  return strOut;
}

}  // namespace DORevEdo
