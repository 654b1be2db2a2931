#include "transport/HeaderPairs.h"

void SetHeaderPair(CStringArray& arr, const char* pszName, const char* pszValue) {
  if (pszName == nullptr || *pszName == '\0') return;
  const CString strValue(pszValue != nullptr ? pszValue : "");
  for (INT_PTR i = 0; i + 1 < arr.GetSize(); i += 2) {
    if (arr[i].Compare(pszName) == 0) {
      arr[i + 1] = strValue;
      return;
    }
  }
  arr.Add(CString(pszName));
  arr.Add(strValue);
}
