// The answer that the current run is bringing: the parts it has stored,
// the count it announced, the inflated bytes it holds, and the limits that
// every answer keeps. The parts themselves live in the task's memory of
// the answer; this is what the run knows of them.
//
// Not locked itself: its owner holds one lock around every call.
#ifndef ZAZ_TASK_ANSWERASSEMBLY_H_
#define ZAZ_TASK_ANSWERASSEMBLY_H_

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "ZAZadIve.h"
#include "transport/RunFailure.h"

namespace DORevEdo {

// Why a part cannot be taken into the answer; pszWhy null when it can.
struct PartRefusal {
  FailureKind kind = FailureKind::kNone;
  const char* pszWhy = nullptr;
};

// What the answer says of a part about to be made: the count it goes by,
// whether it may come, and the inflated bytes it may take up.
struct PartAdmission {
  long nTotalNo = 0;
  PartRefusal refusal;
  size_t nRoom = 0;
};

class CAnswerAssembly {
 public:
  static constexpr size_t kDefaultMaxBytes = size_t{256} << 20;
  static constexpr long kDefaultMaxParts = 100000;
  // Part numbers below this are kept as bits; any others in a set.
  static constexpr int kDenseSeqNoBound = 1 << 20;
  // The most that one answer may bring, inflated bytes and parts, for every
  // run of every task.
  static void SetLimits(size_t nMaxBytes, long nMaxParts);

  // A new run: nothing of this answer is there yet.
  void Begin();
  // The count the run announced, also in a frame without data; 0 before.
  void SetTotal(long nTotalNo) { m_nTotalNo = nTotalNo; }
  long Total() const { return m_nTotalNo; }
  // Whether part nSeqNo may come next: its number within the count (at
  // least 1 when bCountSent), and the part limit.
  PartRefusal Refusal(long nSeqNo, bool bCountSent) const;
  // TRUE when this run has stored part nSeqNo already.
  bool Holds(int nSeqNo) const { return m_parts.Holds(nSeqNo); }
  // The inflated bytes that part nSeqNo may still take up; nOwnOld is what
  // this run stored under that number before (0 when Holds is false),
  // which a new copy gives back.
  size_t RoomFor(size_t nOwnOld) const;
  // Part nSeqNo is stored with nLength bytes, in place of nOwnOld bytes of
  // this run's (0 when none).
  void Took(int nSeqNo, size_t nOwnOld, size_t nLength);
  // TRUE when this run has brought parts 1 to its count.
  bool IsWhole() const;

 private:
  // The numbers of the parts stored: a bit for each number up to a bound,
  // so that a part costs no node of its own, and a set for the numbers
  // above it, which only a far-out or hostile server sends.
  class PartSet {
   public:
    bool Holds(int nSeqNo) const;
    void Insert(int nSeqNo);
    void Clear();
    size_t Size() const { return m_nSize; }
    // The highest number held; 0 when none is.
    int Highest() const { return m_nHighest; }
    // How many numbers from 1 to nLast are held.
    size_t CountUpTo(long nLast) const;

   private:
    std::vector<uint64_t> m_vecBits;  // bit n for number n, below kDenseSeqNoBound
    std::set<int> m_setAbove;         // all other numbers
    size_t m_nSize = 0;
    int m_nHighest = 0;
  };

  PartSet m_parts;
  long m_nTotalNo = 0;
  size_t m_nBytes = 0;
};

}  // namespace DORevEdo

#endif  // ZAZ_TASK_ANSWERASSEMBLY_H_
