/*
 * Keeps a report-style list view in which a task and event pair identifies a row. The control
 * itself is the only store: a report searches the rows by reading cell text back, then either
 * updates the match or appends a row. Creation has to come first, since the other calls send their
 * messages to the handle it leaves behind.
 */
#include "EventList.h"
// After EventList.h, which brings the types that commctrl.h needs.
#include <commctrl.h>

#include <cstdlib>

namespace {

struct ColumnSpec {
  const char* title;
  int width;
};

// The order must follow the Column enum, because Create uses the position here as the column
// index.
const ColumnSpec kColumnSpecs[EventList::kColumns] = {
    {"Task", 90},
    {"Event", 150},
    {"Data", 260},
    {"Count", 60},
};

// Longer cells are cut when read back; the sample's rows are far shorter.
const int kCellCapacity = 256;

}  // namespace

// The control starts at zero size and shows nothing until Resize gives it the parent's client
// area.
bool EventList::Create(HWND hParent) {
  m_hList = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
                            WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 0, 0, 0, 0, hParent,
                            nullptr, GetModuleHandleA(nullptr), nullptr);
  if (m_hList == nullptr) return false;
  SendMessageA(m_hList, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)),
               FALSE);
  // A zero mask in wParam applies every extended style given in lParam.
  SendMessageA(m_hList, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  for (int i = 0; i < kColumns; ++i) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<char*>(kColumnSpecs[i].title);
    column.cx = kColumnSpecs[i].width;
    column.iSubItem = i;
    SendMessageA(m_hList, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
  }
  return true;
}

void EventList::Resize(int width, int height) {
  // A resize that arrives before Create has made the control is ignored.
  if (m_hList != nullptr) MoveWindow(m_hList, 0, 0, width, height, TRUE);
}

void EventList::Report(const std::string& task, const std::string& event, const std::string& data) {
  int row = FindRow(task, event);
  if (row >= 0) {
    SetCellText(row, kData, data);
    // The count lives only as cell text, so a cell reading "3" is parsed, raised and written back
    // as "4".
    SetCellText(row, kCount, std::to_string(std::atoi(CellText(row, kCount).c_str()) + 1));
    return;
  }
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  // Using the current row count as the index appends: with two rows present, the new one gets
  // index 2.
  item.iItem = static_cast<int>(SendMessageA(m_hList, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = const_cast<char*>(task.c_str());
  row =
      static_cast<int>(SendMessageA(m_hList, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
  if (row < 0) return;
  // An insert can fill only the first column, so the other cells are set afterwards, at the index
  // the control returned.
  SetCellText(row, kEvent, event);
  SetCellText(row, kData, data);
  SetCellText(row, kCount, "1");
}

std::vector<std::vector<std::string>> EventList::ReadRows() const {
  std::vector<std::vector<std::string>> rows;
  const int count = static_cast<int>(SendMessageA(m_hList, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    std::vector<std::string> cells;
    for (int column = 0; column < kColumns; ++column) cells.push_back(CellText(row, column));
    rows.push_back(cells);
  }
  return rows;
}

// Compares both cells exactly, row by row from the top, and returns -1 when none match.
int EventList::FindRow(const std::string& task, const std::string& event) const {
  const int count = static_cast<int>(SendMessageA(m_hList, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row) {
    if (CellText(row, kTask) == task && CellText(row, kEvent) == event) return row;
  }
  return -1;
}

std::string EventList::CellText(int row, int column) const {
  char text[kCellCapacity] = {};
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = text;
  // The capacity includes the terminating null, so at most 255 characters come back.
  item.cchTextMax = kCellCapacity;
  const LRESULT length =
      SendMessageA(m_hList, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
  return std::string(text, static_cast<size_t>(length > 0 ? length : 0));
}

void EventList::SetCellText(int row, int column, const std::string& text) {
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = const_cast<char*>(text.c_str());
  SendMessageA(m_hList, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
}
