/*
 * Counts the answers of watched tasks as the library reports them, and lets a caller block until a
 * task has had enough of them. Result and status reports find the task's record by its id and,
 * when an answer ends, pass through EndAnswer, which wakes the waiters. One mutex guards the map
 * of records, and reports for a task that is not watched change nothing in it.
 */
#include "bench/common/AnswerLog.h"

#include <cstdio>

namespace zazbench {

void AnswerLog::Watch(DORevEdo::ICmdTask* pTask) {
  std::lock_guard<std::mutex> lock(m_mu);
  m_tasks[pTask->GetTaskId()].pTask = pTask;
}

void AnswerLog::Forget(DORevEdo::ICmdTask* pTask) {
  std::lock_guard<std::mutex> lock(m_mu);
  m_tasks.erase(pTask->GetTaskId());
}

bool AnswerLog::WaitAnswers(DORevEdo::ICmdTask* pTask, long nAnswers, Clock::duration timeout) {
  const long nId = pTask->GetTaskId();
  std::unique_lock<std::mutex> lock(m_mu);
  // The count is a running total, so to wait for the next answer after 3 the caller passes 4. An
  // answer that ended before this call satisfies the wait at once.
  return m_ended.wait_for(lock, timeout, [&] { return m_tasks[nId].nAnswers >= nAnswers; });
}

TaskRecord AnswerLog::Record(DORevEdo::ICmdTask* pTask) {
  std::lock_guard<std::mutex> lock(m_mu);
  return m_tasks[pTask->GetTaskId()];
}

long AnswerLog::Answers(DORevEdo::ICmdTask* pTask, long* pnFailed) {
  std::lock_guard<std::mutex> lock(m_mu);
  const TaskRecord& record = m_tasks[pTask->GetTaskId()];
  *pnFailed = record.nFailed;
  return record.nAnswers;
}

std::vector<TaskRecord> AnswerLog::Records() {
  std::lock_guard<std::mutex> lock(m_mu);
  std::vector<TaskRecord> records;
  records.reserve(m_tasks.size());
  for (const auto& entry : m_tasks) records.push_back(entry.second);
  return records;
}

void AnswerLog::OnCmdResult(long nTaskId, long nSeqNo, long, long bComplete) {
  DORevEdo::ICmdTask* pTask = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mu);
    const auto it = m_tasks.find(nTaskId);
    if (it == m_tasks.end()) return;
    pTask = it->second.pTask;
  }
  // The copy is taken as a host takes it, outside the log's lock.
  BYTE* pData = nullptr;
  UINT nLength = 0;
  if (pTask->GetData(nSeqNo, &pData, &nLength, TRUE)) delete[] pData;
  std::lock_guard<std::mutex> lock(m_mu);
  // Looked up again because Forget may have erased the record while the lock was free, which would
  // leave the first iterator dangling.
  const auto it = m_tasks.find(nTaskId);
  if (it == m_tasks.end()) return;
  it->second.nBytes += nLength;
  if (bComplete) EndAnswer(&it->second, false);
}

void AnswerLog::OnCmdStatus(long nTaskId, long nCode, const CString& strText) {
  if (nCode != 304)
    std::fprintf(stderr, "task %ld: status %ld %s\n", nTaskId, nCode, strText.GetString());
  std::lock_guard<std::mutex> lock(m_mu);
  const auto it = m_tasks.find(nTaskId);
  if (it != m_tasks.end()) EndAnswer(&it->second, nCode != 304);
}

// The caller must hold m_mu.
void AnswerLog::EndAnswer(TaskRecord* pRecord, bool bFailed) {
  ++pRecord->nAnswers;
  if (bFailed) ++pRecord->nFailed;
  pRecord->ends.push_back(Clock::now());
  m_ended.notify_all();
}

}  // namespace zazbench
