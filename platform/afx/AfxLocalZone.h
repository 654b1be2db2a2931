// CLocalZone: local time to UTC as the runtime's _mktime64 converts it (with
// tm_isdst < 0), without asking the runtime for every time.
//
// The runtime looks its zone up again on every conversion. This keeps a few
// spans of UTC time over which the runtime's local offset was found constant
// and converts a local time that falls well inside one by arithmetic alone;
// near a change of offset (where a local time may be missing or twice there)
// and near the ends of the runtime's range it asks the runtime. The spans
// are forgotten when TZ changes, and a minute after they were learned, so
// that a change of the system's zone is seen as well.
#ifndef ZAZ_AFX_AFXLOCALZONE_H_
#define ZAZ_AFX_AFXLOCALZONE_H_

#include <ctime>

#include "AfxDefs.h"

class CLocalZone {
 public:
  // The UTC time of a local time given by the fields of *ptm (year, month,
  // day, hour, minute, second; a day past the month's end carries over),
  // daylight saving decided by the zone; -1 when the runtime cannot convert
  // it.
  static __time64_t ToUtc(const struct tm& local);

  // The spans are learned again from the next conversion on.
  static void Forget();
};

#endif  // ZAZ_AFX_AFXLOCALZONE_H_
