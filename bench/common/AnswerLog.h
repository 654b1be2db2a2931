// AnswerLog: a sink that keeps, for every task it watches, how many answers
// ended, how many of them failed, the bytes of their parts and when each
// ended, and wakes whoever waits for a task's next answer.
#ifndef ZAZ_BENCH_COMMON_ANSWERLOG_H_
#define ZAZ_BENCH_COMMON_ANSWERLOG_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

#include "ZAZadIve.h"

namespace zazbench {

using Clock = std::chrono::steady_clock;

struct TaskRecord {
  DORevEdo::ICmdTask* pTask = nullptr;
  long nAnswers = 0;  // ended with the complete part, a 304 or a status
  long nFailed = 0;   // ended with a status other than 304
  std::size_t nBytes = 0;
  std::vector<Clock::time_point> ends;  // when each answer ended
};

class AnswerLog : public DORevEdo::IQKCmdServiceEvent {
 public:
  virtual ~AnswerLog() = default;

  void Watch(DORevEdo::ICmdTask* pTask);
  void Forget(DORevEdo::ICmdTask* pTask);

  // Waits until the task has had `nAnswers` answers in all; false when the
  // deadline passes first.
  bool WaitAnswers(DORevEdo::ICmdTask* pTask, long nAnswers, Clock::duration timeout);
  TaskRecord Record(DORevEdo::ICmdTask* pTask);
  // The answers so far, and of them the failed ones.
  long Answers(DORevEdo::ICmdTask* pTask, long* pnFailed);
  std::vector<TaskRecord> Records();

  void OnCmdResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) override;
  void OnCmdStatus(long nTaskId, long nCode, const CString& strText) override;

 private:
  void EndAnswer(TaskRecord* pRecord, bool bFailed);

  std::mutex m_mu;
  std::condition_variable m_ended;
  std::map<long, TaskRecord> m_tasks;
};

}  // namespace zazbench

#endif  // ZAZ_BENCH_COMMON_ANSWERLOG_H_
