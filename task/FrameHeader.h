// The header lines of one answer frame.
//
// The header text is a run of "name:value" lines, each ended by CR LF; text
// after the last line break is ignored. A line is cut at its colons with the
// empty pieces dropped; a line of fewer than two pieces means nothing. The
// name is the first piece, the value the second piece when there are exactly
// two, else the rest of the line from one character past the first piece's
// length. Both are trimmed, and names compare ignoring case. The last line
// of a kind wins.
//
// Parsing allocates nothing beyond the description, and looks at each byte
// a bounded number of times.
#ifndef ZAZ_TASK_FRAMEHEADER_H_
#define ZAZ_TASK_FRAMEHEADER_H_

#include <cstring>

#include "afx.h"

namespace DORevEdo {

// The last wire time read and what it came to. The frames of one answer
// carry the same times, and converting local time is dear: a memo kept for
// one run converts each of them once, in the zone of that moment.
class CWireTimeMemo {
 public:
  static constexpr int kTextLength = 15;  // all that a wire time's reading looks at

  // FALSE when pText[0, kTextLength) is not the text remembered.
  BOOL Recall(const char* pText, BOOL* pbReadable, __time64_t* pTime) const {
    if (!m_bHeld || std::memcmp(pText, m_szText, kTextLength) != 0) return FALSE;
    *pbReadable = m_bReadable;
    *pTime = m_tmTime;
    return TRUE;
  }
  void Remember(const char* pText, BOOL bReadable, __time64_t tmTime) {
    std::memcpy(m_szText, pText, kTextLength);
    m_bReadable = bReadable;
    m_tmTime = tmTime;
    m_bHeld = TRUE;
  }
  void Forget() { m_bHeld = FALSE; }

 private:
  BOOL m_bHeld = FALSE;
  char m_szText[kTextLength] = {};
  BOOL m_bReadable = FALSE;
  __time64_t m_tmTime = 0;
};

// One memo for each kind of time line.
struct FrameTimeMemos {
  CWireTimeMemo expire;
  CWireTimeMemo etag;
  void Forget() {
    expire.Forget();
    etag.Forget();
  }
};

struct FrameHeader {
  BOOL bHasLineBreak = FALSE;  // FALSE: the text holds no CR LF at all
  long nCode = 500;            // X-CODE; 500 when there is none
  CString strDesc;             // X-DESC
  BOOL bHasSeqNo = FALSE;      // X-SEQNO
  long nSeqNo = 0;
  BOOL bHasTotalNo = FALSE;  // X-TOTALNO
  long nTotalNo = 0;
  BOOL bHasExpire = FALSE;  // X-EXPIRE, when readable
  __time64_t tmExpire = 0;
  BOOL bHasETag = FALSE;  // X-ETAG, when readable
  __time64_t tmETag = 0;

  // Reads nLength bytes of header text (up to, not including, the zero byte
  // that ends it); times are looked up in *pMemos first (may be null).
  void Parse(const char* pText, int nLength, FrameTimeMemos* pMemos = nullptr);

 private:
  // One line without its CR LF.
  void ApplyLine(const char* pLine, int nLine, FrameTimeMemos* pMemos);
};

// Optional leading white space, an optional sign and the digits up to the
// first other byte; 0 without digits. Saturates at the 32-bit range.
long ParseDecimal(const char* p, int nLength);

// A wire time, "%04d%02d%02d-%02d%02d%02d" of local time, read by position
// (character 8 is not looked at). FALSE for fewer than 15 characters, a
// field out of range, or a time the runtime cannot convert.
BOOL ParseWireTime(const char* p, int nLength, __time64_t* pTime);

}  // namespace DORevEdo

#endif  // ZAZ_TASK_FRAMEHEADER_H_
