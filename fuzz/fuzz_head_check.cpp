// A head from a hostile server, judged as WinInet hands it up and as read
// out of a body. Nothing may crash; a head that passes has the status line
// and lengths the rules ask for, and both ways of judging agree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/ResponseHeadCheck.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t nEnd = CResponseHeadCheck::HeadEnd(text);
  Check(nEnd <= text.size());
  Check(nEnd == 0 || text[nEnd - 1] == '\n');
  const std::string head = nEnd != 0 ? text.substr(0, nEnd) : text;

  const CResponseHeadCheck::Result own = CResponseHeadCheck::JudgeText(head);
  Check((own.verdict == CResponseHeadCheck::HEAD_BAD) == (own.pszWhy[0] != '\0'));
  if (own.verdict == CResponseHeadCheck::HEAD_BAD) {
    // With no answers of WinInet's to go by, the head stays bad.
    Check(CResponseHeadCheck::Judge(head, nullptr, nullptr, nullptr).verdict ==
          CResponseHeadCheck::HEAD_BAD);
    return 0;
  }
  Check(head.compare(0, 7, "HTTP/1.") == 0);
  Check(own.verdict == CResponseHeadCheck::HEAD_INTERIM ? own.nStatus >= 100 && own.nStatus < 200
                                                        : own.nStatus >= 200 && own.nStatus < 1000);
  Check(own.bHasLength || own.nLength == 0);
  Check(head.size() <= CResponseHeadCheck::MAX_HEAD);

  // WinInet saying the same as the lines changes nothing; saying another
  // status makes it bad.
  const std::string status = std::to_string(own.nStatus);
  const std::string version = head.substr(0, 8);
  const std::string length = std::to_string(own.nLength);
  const char* pszLength = own.bHasLength ? length.c_str() : nullptr;
  const CResponseHeadCheck::Result same =
      CResponseHeadCheck::Judge(head, status.c_str(), version.c_str(), pszLength);
  Check(same.verdict == own.verdict && same.nStatus == own.nStatus &&
        same.bHasLength == own.bHasLength && same.nLength == own.nLength);
  const std::string other = std::to_string(own.nStatus + 1);
  Check(CResponseHeadCheck::Judge(head, other.c_str(), version.c_str(), pszLength).verdict ==
        CResponseHeadCheck::HEAD_BAD);
  return 0;
}
