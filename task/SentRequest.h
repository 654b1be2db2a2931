// What a task last handed to its handler: everything that goes into the
// URL, the two headers and the body. A run whose request would differ
// hands the handler a new one.
#ifndef ZAZ_TASK_SENTREQUEST_H_
#define ZAZ_TASK_SENTREQUEST_H_

#include <vector>

#include "ZAZadIve.h"

namespace DORevEdo {

struct SentRequest {
  CString strUrl;
  CString strCookie;  // a secret: compared, never logged
  CString strAppName;
  CTime tmETag;            // the X-ETag value in the body
  std::vector<BYTE> body;  // the parameter block, a zero, the task's body

  // Same URL, headers and body.
  bool SameAs(const SentRequest& other) const {
    return strUrl == other.strUrl && strCookie == other.strCookie &&
           strAppName == other.strAppName && body == other.body;
  }
};

}  // namespace DORevEdo

#endif  // ZAZ_TASK_SENTREQUEST_H_
