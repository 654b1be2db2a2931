// The composition of one request from what goes into it: the URL, the
// parameter block and the body. It reads nothing itself, so that a request
// is made of the settings of one moment.
#ifndef ZAZ_TASK_REQUESTCOMPOSER_H_
#define ZAZ_TASK_REQUESTCOMPOSER_H_

#include <vector>

#include "ZAZadIve.h"
#include "task/SentRequest.h"

namespace DORevEdo {

// What goes into one request, read from the task and its service at once.
struct RequestInputs {
  CString strServer;
  CString strCookie;  // a secret: sent, compared, never logged
  CString strLang;
  CString strAppName;
  CString strModule;
  CString strCommand;
  CString strCacheKey;
  CString strUserId;
  CString strToken;
  CTime tmETag;
  std::vector<BYTE> body;  // the task's own body
};

class CRequestComposer {
 public:
  // The server's base URL, then /DORevEdo/<module>/<command>.qksvr with
  // both names encoded as URL segments.
  static CString Url(const RequestInputs& inputs);
  // The parameter block: X-CacheKey, X-ETag, X-Lang, X-UID and X-Token
  // lines.
  static CString HeaderBlock(const RequestInputs& inputs);
  // The parameter block, a zero, and the task's body.
  static std::vector<BYTE> Body(const RequestInputs& inputs);
  static SentRequest Compose(const RequestInputs& inputs);
};

}  // namespace DORevEdo

#endif  // ZAZ_TASK_REQUESTCOMPOSER_H_
