// The sample's list view: one row per event of a task, newest at the end,
// the oldest dropped beyond kMaxRows so a periodic task cannot fill memory.
#ifndef ZAZ_EXAMPLES_GUI_HOST_EVENTLIST_H_
#define ZAZ_EXAMPLES_GUI_HOST_EVENTLIST_H_

#include <windows.h>

#include <string>
#include <vector>

class EventList {
 public:
  enum Column { kTime, kTask, kEvent, kSize, kFirstBytes, kColumns };
  static const int kMaxRows = 1000;

  // Creates the list view as a child of hParent; false when it cannot.
  bool Create(HWND hParent, HFONT hFont);
  void Move(int left, int top, int width, int height);

  // Adds a row stamped with the local time; taskId is kept with it.
  void Add(long taskId, const std::string& task, const std::string& event, const std::string& size,
           const std::string& firstBytes);
  void Clear();
  // The task id of the selected row, or -1.
  long SelectedTaskId() const;

  // What the list view holds, read back through ListView_GetItemText: each
  // row as its cells, column by column.
  std::vector<std::vector<std::string>> ReadRows() const;

 private:
  HWND m_hList = nullptr;
};

#endif  // ZAZ_EXAMPLES_GUI_HOST_EVENTLIST_H_
