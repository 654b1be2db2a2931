#include "task/PathSegment.h"

#include <cstring>

#include "task/PercentEncode.h"

namespace DORevEdo {

namespace {

bool IsPathSpecial(unsigned char ch) {
  return IsControlByte(ch) || std::strchr("/\\:*?\"<>|%", ch) != nullptr;
}

#if defined(_WIN32)
// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, alone or before an extension, name a
// device in every folder.
bool IsDeviceName(const CString& strName) {
  CString strBase = strName;
  int nDot = strBase.Find('.');
  if (nDot >= 0) strBase = strBase.Left(nDot);
  strBase.TrimRight(" ");
  strBase.MakeUpper();
  if (strBase == "CON" || strBase == "PRN" || strBase == "AUX" || strBase == "NUL") return true;
  return strBase.GetLength() == 4 && (strBase.Left(3) == "COM" || strBase.Left(3) == "LPT") &&
         strBase[3] >= '1' && strBase[3] <= '9';
}
#endif

}  // namespace

CString EncodePathSegment(const CString& strName) {
  const int n = strName.GetLength();
  if (strName == "." || strName == "..") {
    CString strOut;
    for (int i = 0; i < n; ++i) AppendPercentByte(strOut, '.');
    return strOut;
  }
  CString strOut;
  for (int i = 0; i < n; ++i) {
    const unsigned char ch = static_cast<unsigned char>(strName[i]);
    bool bEncode = IsPathSpecial(ch);
#if defined(_WIN32)
    // Windows drops a trailing dot or blank, and a device name stands for the
    // device: encoding one byte gives each its own file.
    if (i == n - 1 && (ch == '.' || ch == ' ')) bEncode = true;
    if (i == 0 && IsDeviceName(strName)) bEncode = true;
#endif
    if (bEncode) {
      AppendPercentByte(strOut, ch);
    } else {
      strOut += static_cast<char>(ch);
    }
  }
  return strOut;
}

}  // namespace DORevEdo
