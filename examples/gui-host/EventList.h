// The sample's list view: one row per task and event, updated in place when
// the same event comes again, so that a periodic task does not grow the list.
#ifndef ZAZ_EXAMPLES_GUI_HOST_EVENTLIST_H_
#define ZAZ_EXAMPLES_GUI_HOST_EVENTLIST_H_

#include <windows.h>

#include <string>
#include <vector>

class EventList {
 public:
  enum Column { kTask, kEvent, kData, kCount, kColumns };

  // Creates the list view as a child filling hParent; false when it cannot.
  bool Create(HWND hParent);
  void Resize(int width, int height);

  // Adds the row (task, event) with data, or gives an existing one the new
  // data and one more in its count.
  void Report(const std::string& task, const std::string& event, const std::string& data);

  // What the list view holds, read back through its own messages: each row
  // as its cells, column by column.
  std::vector<std::vector<std::string>> ReadRows() const;

 private:
  int FindRow(const std::string& task, const std::string& event) const;
  std::string CellText(int row, int column) const;
  void SetCellText(int row, int column, const std::string& text);

  HWND m_hList = nullptr;
};

#endif  // ZAZ_EXAMPLES_GUI_HOST_EVENTLIST_H_
