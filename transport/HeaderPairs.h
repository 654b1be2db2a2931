// Request header lists kept as flat name, value, name, value ... arrays.
// Names are unique and compared case-sensitively.
#ifndef ZAZ_TRANSPORT_HEADERPAIRS_H_
#define ZAZ_TRANSPORT_HEADERPAIRS_H_

#include "ZAZadIve.h"

// An empty or null name changes nothing; a pair of that name gets the new
// value in place; otherwise the pair is appended.
void SetHeaderPair(CStringArray& arr, const char* pszName, const char* pszValue);

#endif  // ZAZ_TRANSPORT_HEADERPAIRS_H_
