/*
 * Bounds how many runs are in at once: Enter puts a run in m_in and hands it to the executor, or
 * queues it in m_waiting. Leave, SetMaxRuns and SetAdmitting fill free places from the queue's
 * front through AdmitWaiting. Moves between the two happen under m_cs, so a run is never in both.
 */
#include "transport/RunGate.h"

#include <algorithm>

CRunGate::CRunGate(CRunExecutor* pExecutor, int nMaxRuns)
    : m_pExecutor(pExecutor), m_nMaxRuns(std::max(nMaxRuns, 1)) {}

BOOL CRunGate::Enter(IRunTurn* pRun, BOOL* pbClaimed) {
  if (pbClaimed != nullptr) *pbClaimed = FALSE;
  CMutexLock lock(m_cs);
  if (m_in.count(pRun) != 0) return TRUE;
  if (m_waitingAt.count(pRun) != 0) return FALSE;
  // Behind the runs that wait already, so that they get in in order.
  if (!m_bAdmitting || !m_waiting.empty() || static_cast<int>(m_in.size()) >= m_nMaxRuns) {
    m_waiting.push_back(pRun);
    // A list iterator outlives changes to other entries, so Withdraw can erase this run without a
    // search.
    m_waitingAt.emplace(pRun, std::prev(m_waiting.end()));
    return FALSE;
  }
  m_in.insert(pRun);
  if (pbClaimed != nullptr) {
    *pbClaimed = m_pExecutor->Claim(pRun);
  } else {
    m_pExecutor->Post(pRun);
  }
  return TRUE;
}

BOOL CRunGate::Leave(IRunTurn* pRun) {
  // The lock is free between the two steps; a run admitted in that gap is found in m_in below.
  if (Withdraw(pRun)) return TRUE;
  CMutexLock lock(m_cs);
  if (m_in.erase(pRun) != 0) AdmitWaiting();
  return FALSE;
}

BOOL CRunGate::Withdraw(IRunTurn* pRun) {
  CMutexLock lock(m_cs);
  const auto it = m_waitingAt.find(pRun);
  if (it == m_waitingAt.end()) return FALSE;
  m_waiting.erase(it->second);
  m_waitingAt.erase(it);
  return TRUE;
}

BOOL CRunGate::IsWaiting(IRunTurn* pRun) {
  CMutexLock lock(m_cs);
  return m_waitingAt.count(pRun) != 0 ? TRUE : FALSE;
}

void CRunGate::AdmitWaiting() {
  // After a cut from 8 to 4 with 6 in, three must leave before one gets in.
  while (m_bAdmitting && !m_waiting.empty() && static_cast<int>(m_in.size()) < m_nMaxRuns) {
    IRunTurn* pRun = m_waiting.front();
    m_waiting.pop_front();
    m_waitingAt.erase(pRun);
    m_in.insert(pRun);
    m_pExecutor->Post(pRun);
  }
}

void CRunGate::SetAdmitting(bool bAdmitting) {
  CMutexLock lock(m_cs);
  m_bAdmitting = bAdmitting;
  AdmitWaiting();
}

void CRunGate::SetMaxRuns(int nMaxRuns) {
  CMutexLock lock(m_cs);
  m_nMaxRuns = std::max(nMaxRuns, 1);
  AdmitWaiting();
}

int CRunGate::GetMaxRuns() {
  CMutexLock lock(m_cs);
  return m_nMaxRuns;
}

int CRunGate::GetInCount() {
  CMutexLock lock(m_cs);
  return static_cast<int>(m_in.size());
}

int CRunGate::GetWaitingCount() {
  CMutexLock lock(m_cs);
  return static_cast<int>(m_waiting.size());
}
