// CRunGate: the bound on runs on the network at once, with the runs past it
// waiting in the order they came.
//
// A run enters the gate when it starts and leaves it when it ends. While
// fewer than the most runs are in, a run that enters is in at once and
// posted to the executor; past that it waits, holding no thread, and each
// run that leaves lets the first waiting one in. Nothing of a waiting run
// has been sent, so its bounds start only once it is in.
//
// Contracts:
//  - Enter, Leave and taking out a waiting run cost the same however many
//    runs wait.
//  - A raise of the most runs lets waiting runs in at once; a cut lets the
//    runs that are in end.
//  - A run is posted (or claimed) under the gate's lock: after Leave
//    returns, the gate posts that run no more.
#ifndef ZAZ_TRANSPORT_RUNGATE_H_
#define ZAZ_TRANSPORT_RUNGATE_H_

#include <list>
#include <unordered_map>
#include <unordered_set>

#include "support/Mutex.h"
#include "transport/RunExecutor.h"

class CRunGate {
 public:
  enum : int { DEFAULT_MAX_RUNS = 64 };

  explicit CRunGate(CRunExecutor* pExecutor, int nMaxRuns = DEFAULT_MAX_RUNS);
  CRunGate(const CRunGate&) = delete;
  CRunGate& operator=(const CRunGate&) = delete;

  // TRUE when the run is in (and posted); FALSE when it waits. Harmless
  // for a run that is in or waits already. With pbClaimed, a run let in at
  // once is claimed for this thread where the executor allows it
  // (CRunExecutor::Claim) instead of posted: *pbClaimed TRUE then, and the
  // caller does its first turn (CRunExecutor::RunClaimed).
  BOOL Enter(IRunTurn* pRun, BOOL* pbClaimed = nullptr);
  // Takes the run out, whether it is in or waits. TRUE when it was
  // waiting: it never got in.
  BOOL Leave(IRunTurn* pRun);
  // Takes the run out only while it waits; TRUE then.
  BOOL Withdraw(IRunTurn* pRun);
  BOOL IsWaiting(IRunTurn* pRun);
  // FALSE: no run gets in any more (the module is ending: every run is
  // about to be stopped, and one let in would only start to be cut short);
  // runs still enter and wait, and Withdraw and Leave work as ever. TRUE
  // lets waiting runs in again.
  void SetAdmitting(bool bAdmitting);
  void SetMaxRuns(int nMaxRuns);
  int GetMaxRuns();
  int GetInCount();
  int GetWaitingCount();

 private:
  typedef std::list<IRunTurn*> WaitingList;
  // Lets waiting runs in while there is room.
  void AdmitWaiting() ZAZ_REQUIRES(m_cs);

  CRunExecutor* const m_pExecutor;
  CMutex m_cs;
  int m_nMaxRuns ZAZ_GUARDED_BY(m_cs);
  bool m_bAdmitting ZAZ_GUARDED_BY(m_cs) = true;
  std::unordered_set<IRunTurn*> m_in ZAZ_GUARDED_BY(m_cs);
  WaitingList m_waiting ZAZ_GUARDED_BY(m_cs);  // first come at the front
  std::unordered_map<IRunTurn*, WaitingList::iterator> m_waitingAt ZAZ_GUARDED_BY(m_cs);
};

#endif  // ZAZ_TRANSPORT_RUNGATE_H_
