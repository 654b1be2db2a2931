// Helpers of the service tests: a sink that records what reaches it, a
// message-only window, a scratch data directory and an event with a deadline.
#ifndef ZAZ_TESTS_SVC_SVCTESTUTIL_H_
#define ZAZ_TESTS_SVC_SVCTESTUTIL_H_

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZAZadIve.h"

namespace svctest {

// Generous: only a broken build ever waits this long.
constexpr auto kDeadline = std::chrono::seconds(20);

// A one-shot flag that threads wait on with a deadline.
class Gate {
 public:
  // Notifies under the lock: the waiter may destroy the gate as soon as
  // it has seen the flag.
  void Open() {
    std::lock_guard<std::mutex> lock(m_mx);
    m_bOpen = true;
    m_cv.notify_all();
  }
  bool Wait(std::chrono::milliseconds timeout = kDeadline) {
    std::unique_lock<std::mutex> lock(m_mx);
    return m_cv.wait_for(lock, timeout, [this] { return m_bOpen; });
  }

 private:
  std::mutex m_mx;
  std::condition_variable m_cv;
  bool m_bOpen = false;
};

struct SinkEvent {
  bool bStatus;
  long nTaskId;
  long nA;  // nSeqNo or nCode
  long nB;  // nTotalNo (result)
  long nC;  // bComplete (result)
  std::string strText;
  std::thread::id thread;
  int nOrder;  // position among every event of every RecordingSink
};

// Records every callback. An optional hook runs inside the callback, on the
// delivering thread, before the event is recorded.
class RecordingSink : public DORevEdo::IQKCmdServiceEvent {
 public:
  virtual ~RecordingSink() = default;

  void OnCmdResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) override {
    if (m_hook) m_hook(*this);
    Record({false, nTaskId, nSeqNo, nTotalNo, bComplete, std::string(), {}, 0});
  }
  void OnCmdStatus(long nTaskId, long nCode, const CString& strText) override {
    if (m_hook) m_hook(*this);
    Record({true, nTaskId, nCode, 0, 0, std::string(strText, strText.GetLength()), {}, 0});
  }

  bool WaitForCount(size_t n) {
    std::unique_lock<std::mutex> lock(m_mx);
    return m_cv.wait_for(lock, kDeadline, [&] { return m_events.size() >= n; });
  }
  std::vector<SinkEvent> Events() {
    std::lock_guard<std::mutex> lock(m_mx);
    return m_events;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(m_mx);
    return m_events.size();
  }

  std::function<void(RecordingSink&)> m_hook;

 private:
  void Record(SinkEvent ev) {
    ev.thread = std::this_thread::get_id();
    ev.nOrder = s_nOrder.fetch_add(1);
    std::lock_guard<std::mutex> lock(m_mx);  // see Gate::Open
    m_events.push_back(ev);
    m_cv.notify_all();
  }

  static inline std::atomic<int> s_nOrder{0};
  std::mutex m_mx;
  std::condition_variable m_cv;
  std::vector<SinkEvent> m_events;
};

// A message-only window of the calling thread. Drain takes every message
// that waits for it, without dispatching.
class MessageWindow {
 public:
  MessageWindow() {
    static const ATOM s_atom = [] {
      WNDCLASSA wc = {};
      wc.lpfnWndProc = DefWindowProcA;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = "ZazSvcTestWindow";
      return RegisterClassA(&wc);
    }();
    (void)s_atom;
    m_hWnd = CreateWindowExA(0, "ZazSvcTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
  }
  ~MessageWindow() { Destroy(); }
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  HWND Get() const { return m_hWnd; }
  void Destroy() {
    if (m_hWnd != nullptr) DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
  }
  std::vector<MSG> Drain() {
    std::vector<MSG> msgs;
    MSG msg;
    while (m_hWnd != nullptr && PeekMessageA(&msg, m_hWnd, 0, 0, PM_REMOVE)) msgs.push_back(msg);
    return msgs;
  }
  // Drains and hands every record to the sinks, as a host's window does.
  void FireAll() {
    for (const MSG& msg : Drain()) {
      unsigned char* pRecord = nullptr;
      CString strText;
      DORevEdo::qkCmdGetNotify(static_cast<int>(msg.lParam), &pRecord, strText, nullptr,
                               static_cast<DORevEdo::CMDNotifyType>(msg.wParam));
      DORevEdo::zaZadIveFireUIEvent(static_cast<DORevEdo::CMDNotifyType>(msg.wParam), pRecord,
                                    strText);
    }
  }

 private:
  HWND m_hWnd = nullptr;
};

// A fresh directory under the system's temporary folder, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> s_nSerial{0};
    m_path = std::filesystem::temp_directory_path() /
             ("zazsvc-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(s_nSerial.fetch_add(1)));
    std::filesystem::remove_all(m_path);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  CString Str() const { return CString(m_path.string().c_str()); }

 private:
  std::filesystem::path m_path;
};

}  // namespace svctest

#endif  // ZAZ_TESTS_SVC_SVCTESTUTIL_H_
