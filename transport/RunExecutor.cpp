#include "transport/RunExecutor.h"

#include <algorithm>

#include "afx.h"
#include "outside/WZLog.h"

namespace {

// The run whose turn this thread is in; null outside a turn.
thread_local IRunTurn* t_pInTurn = nullptr;

int DefaultThreads() {
  const int nCores = static_cast<int>(std::thread::hardware_concurrency());
  return std::max(2, std::min(4, nCores));
}

}  // namespace

CRunExecutor::CRunExecutor(int nThreads) : m_nThreads(nThreads > 0 ? nThreads : DefaultThreads()) {}

CRunExecutor::~CRunExecutor() { Shutdown(); }

void CRunExecutor::Attach(IRunTurn* pRun) {
  CMutexLock lock(m_cs);
  Entry& entry = m_entries[pRun];
  entry.bDetached = false;
}

void CRunExecutor::Enqueue(IRunTurn* pRun, Entry& entry) {
  m_queue.push_back(pRun);
  entry.pos = std::prev(m_queue.end());
  entry.state = TurnState::kQueued;
}

void CRunExecutor::StartThreads() {
  m_bDrained = false;
  if (!m_threads.empty() || m_bStopping) return;
  for (int i = 0; i < m_nThreads; ++i) {
    try {
      m_threads.emplace_back([this] { Serve(); });
    } catch (...) {
      g_Log(CWZLog::LVL_ERROR).Write("no thread for the run executor");
      break;
    }
  }
}

void CRunExecutor::WakeIfNeeded() {
  const int nSleeping = m_nIdle - m_nSignalled;
  if (nSleeping <= 0) return;
  const int nAwake = static_cast<int>(m_threads.size()) - nSleeping;
  if (nAwake > 0 && m_queue.size() <= static_cast<size_t>(QUEUED_PER_AWAKE) * nAwake) return;
  ++m_nSignalled;
  m_posted.NotifyOne();
}

void CRunExecutor::Detach(IRunTurn* pRun) {
  CMutexLock lock(m_cs);
  for (;;) {
    const auto it = m_entries.find(pRun);
    if (it == m_entries.end()) return;
    Entry& entry = it->second;
    if (entry.state == TurnState::kQueued) {
      m_queue.erase(entry.pos);
      entry.state = TurnState::kIdle;
    }
    if (entry.state == TurnState::kIdle) {
      m_entries.erase(it);
      return;
    }
    if (t_pInTurn == pRun) {
      // From the run's own turn: the thread drops it once the turn is over.
      entry.bDetached = true;
      return;
    }
    ++m_nDetaching;
    m_turnEnded.Wait(m_cs);
    --m_nDetaching;
  }
}

void CRunExecutor::PostAfterOthers(IRunTurn* pRun) {
  CMutexLock lock(m_cs);
  const auto it = m_entries.find(pRun);
  if (it == m_entries.end() || it->second.bDetached) return;
  if (it->second.state == TurnState::kWorking) it->second.bYielded = true;
  PostEntry(pRun, it->second);
}

BOOL CRunExecutor::Claim(IRunTurn* pRun) {
  CMutexLock lock(m_cs);
  const auto it = m_entries.find(pRun);
  if (it == m_entries.end() || it->second.bDetached) return FALSE;
  Entry& entry = it->second;
  const bool bFree = t_pInTurn == nullptr && !m_bStopping && m_queue.empty() && m_nWorking == 0;
  if (entry.state == TurnState::kIdle && bFree) {
    entry.state = TurnState::kWorking;
    ++m_nWorking;
    m_bDrained = false;
    return TRUE;
  }
  PostEntry(pRun, entry);
  return FALSE;
}

void CRunExecutor::Post(IRunTurn* pRun) {
  CMutexLock lock(m_cs);
  const auto it = m_entries.find(pRun);
  if (it == m_entries.end() || it->second.bDetached) return;
  PostEntry(pRun, it->second);
}

void CRunExecutor::PostEntry(IRunTurn* pRun, Entry& entry) {
  switch (entry.state) {
    case TurnState::kIdle:
      Enqueue(pRun, entry);
      StartThreads();
      WakeIfNeeded();
      break;
    case TurnState::kWorking:
      entry.state = TurnState::kAgain;
      break;
    case TurnState::kQueued:
    case TurnState::kAgain:
      break;
  }
}

void CRunExecutor::RunHereOrPost(IRunTurn* pRun) {
  if (Claim(pRun)) RunClaimed(pRun);
}

void CRunExecutor::RunClaimed(IRunTurn* pRun) {
  for (int nLeft = TURNS_HERE - 1;; --nLeft) {
    DoTurn(pRun);
    CMutexLock lock(m_cs);
    if (!EndTurn(pRun, Turner::kClaimed, nLeft)) return;
  }
}

void CRunExecutor::DoTurn(IRunTurn* pRun) {
  t_pInTurn = pRun;
  try {
    pRun->OnTurn();
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  t_pInTurn = nullptr;
}

bool CRunExecutor::EndTurn(IRunTurn* pRun, Turner turner, int nTurnsLeft) {
  bool bAgainHere = false;
  // Detach waits while the turn is under way: the entry is still there.
  const auto it = m_entries.find(pRun);
  if (it != m_entries.end()) {
    Entry& entry = it->second;
    const bool bYielded = entry.bYielded;
    --m_nWorking;
    entry.bYielded = false;
    if (entry.bDetached) {
      m_entries.erase(it);
    } else if (entry.state == TurnState::kAgain) {
      if (turner == Turner::kServing) {
        // This thread takes it (or an earlier one) next: no one to wake.
        Enqueue(pRun, entry);
      } else if (nTurnsLeft > 0 && !bYielded && m_nDetaching == 0 && !m_bStopping) {
        // News that came during the turn: the next one is this thread's.
        entry.state = TurnState::kWorking;
        ++m_nWorking;
        bAgainHere = true;
      } else {
        // The rest goes to the executor's threads.
        Enqueue(pRun, entry);
        StartThreads();
        WakeIfNeeded();
      }
    } else {
      entry.state = TurnState::kIdle;
    }
  }
  if (m_nDetaching != 0) m_turnEnded.NotifyAll();
  return bAgainHere;
}

void CRunExecutor::Serve() {
  CMutexLock lock(m_cs);
  for (;;) {
    while (m_queue.empty() && !m_bStopping) {
      ++m_nIdle;
      m_posted.Wait(m_cs);
      --m_nIdle;
      if (m_nSignalled > 0) --m_nSignalled;
    }
    if (m_bStopping) return;
    IRunTurn* pRun = m_queue.front();
    m_queue.pop_front();
    WakeIfNeeded();  // what is left may want another thread
    m_entries[pRun].state = TurnState::kWorking;
    ++m_nWorking;
    m_cs.Release();
    DoTurn(pRun);
    m_cs.Acquire();
    EndTurn(pRun, Turner::kServing, 0);
  }
}

void CRunExecutor::Shutdown() {
  CMutexLock once(m_csShutdown);
  std::vector<std::thread> threads;
  {
    CMutexLock lock(m_cs);
    m_bStopping = true;
    threads.swap(m_threads);
    m_posted.NotifyAll();
  }
  for (std::thread& thread : threads) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // a turn that shuts the executor down ends its own thread
    } else {
      thread.join();
    }
  }
  CMutexLock lock(m_cs);
  // The queued turns are dropped: their runs are idle, and still attached.
  for (IRunTurn* pRun : m_queue) m_entries[pRun].state = TurnState::kIdle;
  m_queue.clear();
  m_bStopping = false;
  m_bDrained = true;
}

int CRunExecutor::GetThreadCount() {
  CMutexLock lock(m_cs);
  return static_cast<int>(m_threads.size());
}
