// The sample's event sink: every part and status of its tasks becomes a
// row of the event list. Called on the UI thread, from the window procedure
// that handles WM_CMDSVC_NOTIFY, so it may touch the list view directly.
#ifndef ZAZ_EXAMPLES_GUI_HOST_LISTSINK_H_
#define ZAZ_EXAMPLES_GUI_HOST_LISTSINK_H_

#include <functional>
#include <map>
#include <string>

#include "EventList.h"
#include "ZAZadIve.h"

class ListSink : public DORevEdo::IQKCmdServiceEvent {
 public:
  struct Watched {
    DORevEdo::ICmdTask* pTask = nullptr;
    std::string name;  // module/command
    long mode = DORevEdo::CMD_RUN_ONCE;
    int completeAnswers = 0;
    int statuses = 0;
  };

  // onEvent runs after each new row.
  ListSink(EventList& list, std::function<void()> onEvent)
      : m_list(list), m_onEvent(std::move(onEvent)) {}
  virtual ~ListSink() = default;

  // Rows of the task are headed by name.
  void Watch(DORevEdo::ICmdTask* pTask, const std::string& name, long mode);
  void Forget(long taskId);
  // The watched task of that id, or null.
  Watched* Find(long taskId);
  const Watched* Find(long taskId) const;
  const std::map<long, Watched>& Tasks() const { return m_tasks; }

  long Parts() const { return m_parts; }
  long Statuses() const { return m_statuses; }

  void OnCmdResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) override;
  void OnCmdStatus(long nTaskId, long nCode, const CString& strText) override;

 private:
  EventList& m_list;
  std::function<void()> m_onEvent;
  std::map<long, Watched> m_tasks;  // by task id
  long m_parts = 0;
  long m_statuses = 0;
};

#endif  // ZAZ_EXAMPLES_GUI_HOST_LISTSINK_H_
