#include "EventList.h"
// After EventList.h, which brings the types that commctrl.h needs.
#include <commctrl.h>

#include <cstdio>

namespace {

struct ColumnSpec {
  const char* title;
  int width;  // at 96 dpi
  int format;
};

const ColumnSpec kColumnSpecs[EventList::kColumns] = {
    {"Time", 90, LVCFMT_LEFT},  {"Task", 110, LVCFMT_LEFT},        {"Event", 130, LVCFMT_LEFT},
    {"Size", 50, LVCFMT_RIGHT}, {"First bytes", 260, LVCFMT_LEFT},
};

// Longer cells are cut when read back; the list shows no more than this.
const int kCellCapacity = 256;

std::string LocalTime() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", now.wHour, now.wMinute, now.wSecond,
                now.wMilliseconds);
  return text;
}

}  // namespace

bool EventList::Create(HWND hParent, HFONT hFont) {
  m_hList = CreateWindowExA(
      WS_EX_CLIENTEDGE, WC_LISTVIEWA, "",
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 0, 0,
      0, hParent, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (m_hList == nullptr) return false;
  SendMessageA(m_hList, WM_SETFONT, reinterpret_cast<WPARAM>(hFont), FALSE);
  ListView_SetExtendedListViewStyle(m_hList, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
  // Columns as wide on a scaled screen as on a plain one, text for text.
  HDC hDC = GetDC(hParent);
  const int dpi = GetDeviceCaps(hDC, LOGPIXELSX);
  ReleaseDC(hParent, hDC);
  for (int i = 0; i < kColumns; ++i) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
    column.fmt = kColumnSpecs[i].format;
    column.pszText = const_cast<char*>(kColumnSpecs[i].title);
    column.cx = MulDiv(kColumnSpecs[i].width, dpi, 96);
    column.iSubItem = i;
    ListView_InsertColumn(m_hList, i, &column);
  }
  return true;
}

void EventList::Move(int left, int top, int width, int height) {
  if (m_hList != nullptr) MoveWindow(m_hList, left, top, width, height, TRUE);
}

void EventList::Add(long taskId, const std::string& task, const std::string& event,
                    const std::string& size, const std::string& firstBytes) {
  if (ListView_GetItemCount(m_hList) >= kMaxRows) ListView_DeleteItem(m_hList, 0);
  const std::string time = LocalTime();
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = ListView_GetItemCount(m_hList);
  item.pszText = const_cast<char*>(time.c_str());
  item.lParam = static_cast<LPARAM>(taskId);
  const int row = ListView_InsertItem(m_hList, &item);
  if (row < 0) return;
  ListView_SetItemText(m_hList, row, kTask, const_cast<char*>(task.c_str()));
  ListView_SetItemText(m_hList, row, kEvent, const_cast<char*>(event.c_str()));
  ListView_SetItemText(m_hList, row, kSize, const_cast<char*>(size.c_str()));
  ListView_SetItemText(m_hList, row, kFirstBytes, const_cast<char*>(firstBytes.c_str()));
  ListView_EnsureVisible(m_hList, row, FALSE);
}

void EventList::Clear() { ListView_DeleteAllItems(m_hList); }

long EventList::SelectedTaskId() const {
  const int row = ListView_GetNextItem(m_hList, -1, LVNI_SELECTED);
  if (row < 0) return -1;
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  if (!ListView_GetItem(m_hList, &item)) return -1;
  return static_cast<long>(item.lParam);
}

std::vector<std::vector<std::string>> EventList::ReadRows() const {
  std::vector<std::vector<std::string>> rows;
  const int count = ListView_GetItemCount(m_hList);
  for (int row = 0; row < count; ++row) {
    std::vector<std::string> cells;
    for (int column = 0; column < kColumns; ++column) {
      char text[kCellCapacity] = {};
      ListView_GetItemText(m_hList, row, column, text, kCellCapacity);
      cells.emplace_back(text);
    }
    rows.push_back(cells);
  }
  return rows;
}
