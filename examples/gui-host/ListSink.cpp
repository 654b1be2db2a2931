#include "ListSink.h"

#include <cstdio>

namespace {

// The first bytes of a part as one short line: the list shows text, and
// anything else as dots.
std::string FirstBytes(const BYTE* pData, UINT nLength) {
  const UINT kShown = 64;
  std::string text;
  for (UINT i = 0; i < nLength && i < kShown; ++i) {
    const unsigned char c = pData[i];
    text += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
  }
  if (nLength > kShown) text += "...";
  return text;
}

}  // namespace

void ListSink::Watch(DORevEdo::ICmdTask* pTask, const std::string& name, long mode) {
  Watched& watched = m_tasks[pTask->GetTaskId()];
  watched.pTask = pTask;
  watched.name = name;
  watched.mode = mode;
}

void ListSink::Forget(long taskId) { m_tasks.erase(taskId); }

ListSink::Watched* ListSink::Find(long taskId) {
  auto it = m_tasks.find(taskId);
  return it != m_tasks.end() ? &it->second : nullptr;
}

const ListSink::Watched* ListSink::Find(long taskId) const {
  auto it = m_tasks.find(taskId);
  return it != m_tasks.end() ? &it->second : nullptr;
}

void ListSink::OnCmdResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) {
  // Every sink hears every task of the service: keep to our own.
  Watched* watched = Find(nTaskId);
  if (watched == nullptr) return;

  char event[64];
  std::snprintf(event, sizeof event, "part %ld/%ld%s", nSeqNo, nTotalNo,
                bComplete ? " complete" : "");
  // The record only says that the part is there; its bytes come as a copy
  // that the host frees. Expiry does not matter for showing it.
  std::string size = "-";
  std::string firstBytes = "(no data)";
  BYTE* pData = nullptr;
  UINT nLength = 0;
  if (watched->pTask->GetData(nSeqNo, &pData, &nLength, TRUE)) {
    size = std::to_string(nLength);
    firstBytes = FirstBytes(pData, nLength);
    delete[] pData;
  }
  ++m_parts;
  if (bComplete) ++watched->completeAnswers;
  m_list.Add(nTaskId, watched->name, event, size, firstBytes);
  m_onEvent();
}

void ListSink::OnCmdStatus(long nTaskId, long nCode, const CString& strText) {
  // Task 0 is the library itself, telling of a folder it could not use.
  Watched* watched = Find(nTaskId);
  if (watched == nullptr && nTaskId != 0) return;

  char event[32];
  std::snprintf(event, sizeof event, "status %ld", nCode);
  const auto* pText = reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(strText));
  std::string text = FirstBytes(pText, static_cast<UINT>(strText.GetLength()));
  // 304 comes without a text: the answer has not changed since the one the
  // task holds.
  if (text.empty() && nCode == 304) text = "unchanged";
  ++m_statuses;
  if (watched != nullptr) ++watched->statuses;
  m_list.Add(nTaskId, watched != nullptr ? watched->name : "(library)", event,
             std::to_string(strText.GetLength()), text);
  m_onEvent();
}
