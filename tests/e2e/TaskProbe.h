// A host's event sink for the end-to-end suite: records what each task
// reports (fetching every part with GetData, as a host does) and lets a
// test wait for it.
#ifndef ZAZ_TESTS_E2E_TASKPROBE_H_
#define ZAZ_TESTS_E2E_TASKPROBE_H_

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ZAZadIve.h"

struct TaskEvent {
  bool bResult = false;
  long nSeqNo = 0;
  long nTotalNo = 0;
  long bComplete = 0;
  bool bDataOk = false;
  std::string data;  // the part from GetData
  long nCode = 0;
  std::string text;
  long long nAtMs = 0;  // wall-clock milliseconds since 1970 when the sink was called
};

class TaskProbe : public DORevEdo::IQKCmdServiceEvent {
 public:
  typedef std::vector<TaskEvent> Events;

  virtual ~TaskProbe() = default;

  // Starts the task's record afresh.
  void Watch(DORevEdo::ICmdTask* pTask);
  void Unwatch(DORevEdo::ICmdTask* pTask);

  void OnCmdResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) override;
  void OnCmdStatus(long nTaskId, long nCode, const CString& strText) override;

  // Waits until the task's events satisfy done, or ms pass; true when they do.
  bool WaitUntil(long nTaskId, const std::function<bool(const Events&)>& done, long ms);
  // Waits for n answers: a complete part or a status each.
  bool WaitAnswers(long nTaskId, size_t n, long ms);
  Events Of(long nTaskId);
  static size_t Answers(const Events& events);

 private:
  std::mutex m_mu;
  std::condition_variable m_changed;
  std::map<long, DORevEdo::ICmdTask*> m_tasks;
  std::map<long, Events> m_events;
};

#endif  // ZAZ_TESTS_E2E_TASKPROBE_H_
