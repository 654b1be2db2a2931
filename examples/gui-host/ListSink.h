// The sample's event sink: every part and status of its tasks becomes a row
// of the event list. Called on the UI thread, from the window procedure.
#ifndef ZAZ_EXAMPLES_GUI_HOST_LISTSINK_H_
#define ZAZ_EXAMPLES_GUI_HOST_LISTSINK_H_

#include <functional>
#include <map>
#include <string>

#include "EventList.h"
#include "ZAZadIve.h"

class ListSink : public DORevEdo::IQKCmdServiceEvent {
 public:
  // onEvent runs after each row change.
  ListSink(EventList& list, std::function<void()> onEvent)
      : m_list(list), m_onEvent(std::move(onEvent)) {}
  virtual ~ListSink() = default;

  // The task's rows are headed by name.
  void Watch(DORevEdo::ICmdTask* pTask, const std::string& name);
  void Forget(DORevEdo::ICmdTask* pTask);

  // How many answers of the task have come whole, how many statuses.
  int CompleteAnswers(const std::string& name) const;
  int Statuses(const std::string& name) const;

  void OnCmdResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) override;
  void OnCmdStatus(long nTaskId, long nCode, const CString& strText) override;

 private:
  struct Watched {
    DORevEdo::ICmdTask* pTask = nullptr;
    std::string name;
    int completeAnswers = 0;
    int statuses = 0;
  };
  const Watched* Find(const std::string& name) const;

  EventList& m_list;
  std::function<void()> m_onEvent;
  std::map<long, Watched> m_tasks;  // by task id
};

#endif  // ZAZ_EXAMPLES_GUI_HOST_LISTSINK_H_
