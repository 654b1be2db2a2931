/*
 * Records what the library reports, under the task's id, and wakes the threads waiting for it. The
 * callbacks may come on a library thread while a test reads, so one mutex guards both maps and
 * each new event notifies the waiters. A task must be passed to Watch before it starts, or its
 * parts are recorded without data.
 */
#include "e2e/TaskProbe.h"

#include <chrono>

namespace {

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void TaskProbe::Watch(DORevEdo::ICmdTask* pTask) {
  std::lock_guard<std::mutex> lock(m_mu);
  m_tasks[pTask->GetTaskId()] = pTask;
  // An id is the task's address: a new task may have a released one's.
  m_events.erase(pTask->GetTaskId());
}

void TaskProbe::Unwatch(DORevEdo::ICmdTask* pTask) {
  std::lock_guard<std::mutex> lock(m_mu);
  m_tasks.erase(pTask->GetTaskId());
}

void TaskProbe::OnCmdResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) {
  TaskEvent event;
  event.nAtMs = NowMs();
  event.bResult = true;
  event.nSeqNo = nSeqNo;
  event.nTotalNo = nTotalNo;
  event.bComplete = bComplete;
  DORevEdo::ICmdTask* pTask = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mu);
    auto it = m_tasks.find(nTaskId);
    if (it != m_tasks.end()) pTask = it->second;
  }
  // GetData is called with the mutex released, so that this call into the library never runs while
  // the probe holds its lock.
  if (pTask != nullptr) {
    BYTE* pData = nullptr;
    UINT nLength = 0;
    event.bDataOk = pTask->GetData(nSeqNo, &pData, &nLength, TRUE) != FALSE;
    if (pData != nullptr) {
      event.data.assign(reinterpret_cast<const char*>(pData), nLength);
      // The buffer belongs to the caller once GetData has filled it in.
      delete[] pData;
    }
  }
  std::lock_guard<std::mutex> lock(m_mu);
  m_events[nTaskId].push_back(event);
  m_changed.notify_all();
}

void TaskProbe::OnCmdStatus(long nTaskId, long nCode, const CString& strText) {
  TaskEvent event;
  event.nAtMs = NowMs();
  event.nCode = nCode;
  event.text = strText.GetString();
  std::lock_guard<std::mutex> lock(m_mu);
  m_events[nTaskId].push_back(event);
  m_changed.notify_all();
}

bool TaskProbe::WaitUntil(long nTaskId, const std::function<bool(const Events&)>& done, long ms) {
  std::unique_lock<std::mutex> lock(m_mu);
  // The predicate runs under the lock, so done must not call back into the probe.
  return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                            [&] { return done(m_events[nTaskId]); });
}

bool TaskProbe::WaitAnswers(long nTaskId, size_t n, long ms) {
  return WaitUntil(
      nTaskId, [n](const Events& events) { return Answers(events) >= n; }, ms);
}

TaskProbe::Events TaskProbe::Of(long nTaskId) {
  std::lock_guard<std::mutex> lock(m_mu);
  return m_events[nTaskId];
}

// Two unfinished parts, a complete part and a status make four events but two answers.
size_t TaskProbe::Answers(const Events& events) {
  size_t n = 0;
  for (const TaskEvent& e : events)
    if (!e.bResult || e.bComplete) ++n;
  return n;
}
