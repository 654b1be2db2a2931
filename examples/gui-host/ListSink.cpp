#include "ListSink.h"

#include <cstdio>

namespace {

// A part's bytes as one short line: the list shows text, not binary.
std::string Printable(const BYTE* pData, UINT nLength) {
  const UINT kShown = 60;
  std::string text;
  for (UINT i = 0; i < nLength && i < kShown; ++i) {
    const unsigned char c = pData[i];
    text += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '.';
  }
  if (nLength > kShown) text += "...";
  return text;
}

}  // namespace

void ListSink::Watch(DORevEdo::ICmdTask* pTask, const std::string& name) {
  Watched& watched = m_tasks[pTask->GetTaskId()];
  watched.pTask = pTask;
  watched.name = name;
}

void ListSink::Forget(DORevEdo::ICmdTask* pTask) { m_tasks.erase(pTask->GetTaskId()); }

int ListSink::CompleteAnswers(const std::string& name) const {
  const Watched* watched = Find(name);
  return watched != nullptr ? watched->completeAnswers : 0;
}

int ListSink::Statuses(const std::string& name) const {
  const Watched* watched = Find(name);
  return watched != nullptr ? watched->statuses : 0;
}

void ListSink::OnCmdResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) {
  // Every sink hears every task of the service: keep to our own.
  auto it = m_tasks.find(nTaskId);
  if (it == m_tasks.end()) return;
  Watched& watched = it->second;

  char event[64];
  std::snprintf(event, sizeof event, "part %ld/%ld%s", nSeqNo, nTotalNo,
                bComplete ? " complete" : "");
  // The record only says that the part is there; its bytes are fetched as a
  // copy that the host frees. Expiry does not matter for showing it.
  std::string data;
  BYTE* pData = nullptr;
  UINT nLength = 0;
  if (watched.pTask->GetData(nSeqNo, &pData, &nLength, TRUE)) {
    data = Printable(pData, nLength);
    delete[] pData;
  } else {
    data = "(no data)";
  }
  if (bComplete) ++watched.completeAnswers;
  m_list.Report(watched.name, event, data);
  m_onEvent();
}

void ListSink::OnCmdStatus(long nTaskId, long nCode, const CString& strText) {
  auto it = m_tasks.find(nTaskId);
  if (it == m_tasks.end()) return;
  Watched& watched = it->second;

  char event[32];
  std::snprintf(event, sizeof event, "status %ld", nCode);
  std::string text = Printable(reinterpret_cast<const BYTE*>(static_cast<LPCSTR>(strText)),
                               static_cast<UINT>(strText.GetLength()));
  // 304 comes without a text: the server's answer has not changed since the
  // one the task holds. Other codes say what went wrong.
  if (text.empty() && nCode == 304) text = "unchanged";
  ++watched.statuses;
  m_list.Report(watched.name, event, text);
  m_onEvent();
}

const ListSink::Watched* ListSink::Find(const std::string& name) const {
  for (const auto& entry : m_tasks) {
    if (entry.second.name == name) return &entry.second;
  }
  return nullptr;
}
