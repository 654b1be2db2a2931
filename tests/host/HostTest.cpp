// A host of the library as an application sees it: the public header, the
// shared library, a message-only window with its own message loop, sinks,
// and GetData from inside OnCmdResult.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZAZadIve.h"

using namespace DORevEdo;

namespace {

// HostSink posts this message and the watchdog in HostWindow::Run posts the next one. Run picks
// both out of the queue before dispatching, so HostWndProc doesn't have to know them.
constexpr UINT kMsgDone = WM_APP + 1;
constexpr UINT kMsgTimeout = WM_APP + 2;
// One limit serves both ways of waiting, Run and WaitDone, so an event that never comes fails the
// test instead of hanging it.
constexpr auto kDeadline = std::chrono::seconds(30);

// One shape for both callbacks. For a result, nA, nB and nC hold the sequence number, the total
// and the complete flag. For a status, nA holds the code and the other two are 0.
struct Event {
  bool bStatus;
  long nTaskId, nA, nB, nC;
  std::string strText;  // status text, or the part's bytes from GetData
  bool bDataOk;
  std::thread::id thread;
};

// The host's sink. Done when it has seen nExpected events; it then tells
// the host's loop to end.
class HostSink : public IQKCmdServiceEvent {
 public:
  HostSink(HWND hWnd, size_t nExpected) : m_hWnd(hWnd), m_nExpected(nExpected) {}
  virtual ~HostSink() = default;

  // May run on the window's thread or on the service's worker. m_tasks is read without the mutex,
  // which holds because StartCachedTask fills it before Start() and nothing writes to it
  // afterwards. A task that was not registered is still recorded, with bDataOk false.
  void OnCmdResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) override {
    Event ev{false, nTaskId, nSeqNo, nTotalNo, bComplete, {}, false, std::this_thread::get_id()};
    ICmdTask* pTask = m_tasks.count(nTaskId) ? m_tasks[nTaskId] : nullptr;
    BYTE* pData = nullptr;
    UINT nLength = 0;
    if (pTask != nullptr && pTask->GetData(nSeqNo, &pData, &nLength, FALSE)) {
      // Reads one byte past the reported length on purpose: for "hello" nLength is 5 and pData[5]
      // must be a terminating zero.
      ev.bDataOk = pData != nullptr && pData[nLength] == 0;
      ev.strText.assign(reinterpret_cast<const char*>(pData), nLength);
      // The buffer GetData hands out belongs to the caller, so it is freed here once its bytes are
      // copied.
      delete[] pData;
    }
    // The event is stored before the hook runs, so the hook's call to Events() already counts it.
    // Add has released the mutex by then, which lets Events() lock it again on the same thread.
    Add(ev);
    if (m_onResult) m_onResult(*this);
  }
  void OnCmdStatus(long nTaskId, long nCode, const CString& strText) override {
    Add({true, nTaskId, nCode, 0, 0, std::string(strText, strText.GetLength()), false,
         std::this_thread::get_id()});
  }

  // Returns a copy made under the lock, so a test can walk it while callbacks may still be adding
  // events.
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(m_mx);
    return m_events;
  }
  // The predicate is tested before sleeping, so events that arrived before this call also count.
  // Returns false when the deadline passes first.
  bool WaitDone() {
    std::unique_lock<std::mutex> lock(m_mx);
    return m_cv.wait_for(lock, kDeadline, [this] { return m_events.size() >= m_nExpected; });
  }

  std::map<long, ICmdTask*> m_tasks;
  // A plain function pointer, so only a lambda without captures fits. Whatever the hook needs
  // travels in m_pService and m_pOther.
  void (*m_onResult)(HostSink&) = nullptr;
  IQKCmdService* m_pService = nullptr;
  IQKCmdServiceEvent* m_pOther = nullptr;

 private:
  void Add(const Event& ev) {
    bool bDone;
    {
      std::lock_guard<std::mutex> lock(m_mx);
      m_events.push_back(ev);
      // Compared with == and not >=, so the done message is posted once only: with two expected
      // events, a third makes the size 3 and posts nothing.
      bDone = m_events.size() == m_nExpected;
    }
    m_cv.notify_all();
    // Posting only queues the message, so a sink called on the window's own thread finishes its
    // callback before Run sees it.
    if (bDone && m_hWnd != nullptr) PostMessageA(m_hWnd, kMsgDone, 0, 0);
  }

  HWND m_hWnd;
  size_t m_nExpected;
  std::mutex m_mx;
  std::condition_variable m_cv;
  std::vector<Event> m_events;
};

// Takes the record and text belonging to a notification and passes them to the sinks. The call is
// made from inside DispatchMessage, which is what puts the callbacks on the thread that runs the
// loop.
LRESULT CALLBACK HostWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CMDSVC_NOTIFY) {
    unsigned char* pRecord = nullptr;
    CString strText;
    int nReserved = 0;
    qkCmdGetNotify(static_cast<int>(lParam), &pRecord, strText, &nReserved,
                   static_cast<CMDNotifyType>(wParam));
    zaZadIveFireUIEvent(static_cast<CMDNotifyType>(wParam), pRecord, strText);
    return 0;
  }
  return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

class HostWindow {
 public:
  HostWindow() {
    // The static initializer registers the class once per process. Each test makes its own
    // HostWindow, and registering the same class name a second time would fail.
    static const ATOM s_atom = [] {
      WNDCLASSA wc = {};
      wc.lpfnWndProc = HostWndProc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = "ZazHostTestWindow";
      return RegisterClassA(&wc);
    }();
    (void)s_atom;
    // A message-only window is never shown and gets no broadcasts, but has a queue like any other.
    // That queue belongs to the creating thread, so Run must be called on the thread that built
    // this object.
    m_hWnd = CreateWindowExA(0, "ZazHostTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
  }
  ~HostWindow() { DestroyWindow(m_hWnd); }
  // The destructor destroys the window, so a copy would destroy the same handle twice.
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  HWND Get() const { return m_hWnd; }

  // Dispatches until the sink says done; false when the deadline came first.
  bool Run() {
    std::mutex mx;
    std::condition_variable cv;
    bool bLeft = false;
    const HWND hWnd = m_hWnd;
    // GetMessage blocks without a time limit, so a second thread keeps the deadline and wakes the
    // loop by posting to the window.
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(mx);
      if (!cv.wait_for(lock, kDeadline, [&] { return bLeft; })) {
        PostMessageA(hWnd, kMsgTimeout, 0, 0);
      }
    });
    bool bDone = false;
    MSG msg;
    // GetMessage returns 0 for WM_QUIT and -1 for an error. Both end the loop with bDone still
    // false.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      if (msg.hwnd == m_hWnd && msg.message == kMsgDone) {
        bDone = true;
        break;
      }
      if (msg.hwnd == m_hWnd && msg.message == kMsgTimeout) break;
      DispatchMessageA(&msg);
    }
    {
      // Setting the flag under the mutex keeps the watchdog from missing it between testing the
      // predicate and going to sleep.
      std::lock_guard<std::mutex> lock(mx);
      bLeft = true;
    }
    cv.notify_all();
    // The thread uses mx, cv and bLeft by reference, so it must have ended before these locals go
    // away.
    watchdog.join();
    return bDone;
  }

 private:
  HWND m_hWnd;
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int s_nSerial = 0;
    // The process id and a serial number give each test its own folder, even with several test
    // processes running. The removal below clears what an earlier process with the same id left
    // behind.
    m_dir =
        std::filesystem::temp_directory_path() /
        ("zazhost-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(s_nSerial++));
    std::filesystem::remove_all(m_dir);
  }
  void TearDown() override {
    // Runs also after a failed ASSERT. The library is shut down before its data folder is deleted,
    // and the error_code overload keeps a failed deletion from throwing.
    zaZadIveDisconnect();
    zaZadIveFini();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }

  CString DataDir() const { return CString(m_dir.string().c_str()); }

  // A fresh cache file of two parts for app/mod/cmd/key, valid for an hour.
  void WriteCacheFile(const char* pszApp) {
    const auto folder = m_dir / pszApp / "mod" / "cmd";
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / "key", std::ios::binary);
    const int64_t tmExpire = static_cast<int64_t>(std::time(nullptr)) + 3600;
    const int64_t tmETag = 0;
    const int32_t nTotal = 2;
    // The header takes 20 bytes (8 + 8 + 4). Each part adds its number and length, 8 bytes, and
    // then its data, so the file has 20 + 13 + 14 = 47 bytes. Integers are in the machine's own
    // byte order.
    out.write(reinterpret_cast<const char*>(&tmExpire), 8);
    out.write(reinterpret_cast<const char*>(&tmETag), 8);
    out.write(reinterpret_cast<const char*>(&nTotal), 4);
    for (const auto& part :
         {std::make_pair(1, std::string("hello")), std::make_pair(2, std::string("world!"))}) {
      const int32_t nSeqNo = part.first;
      const uint32_t nLength = static_cast<uint32_t>(part.second.size());
      out.write(reinterpret_cast<const char*>(&nSeqNo), 4);
      out.write(reinterpret_cast<const char*>(&nLength), 4);
      out.write(part.second.data(), nLength);
    }
  }

  // Module, command and cache key must match the folders and file name that WriteCacheFile uses,
  // or the cached answer is not found.
  ICmdTask* StartCachedTask(IQKCmdService* pService, HostSink& sink) {
    ICmdTask* pTask = pService->CreateTask();
    pTask->SetModule("mod");
    pTask->SetCommand("cmd");
    pTask->SetCacheKey("key");
    pTask->SetBody("x", 1);
    // Must come before Start(): a callback may run on another thread at once and looks the task up
    // here.
    sink.m_tasks[pTask->GetTaskId()] = pTask;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // returns the task.
    EXPECT_TRUE(pTask->Start());
    return pTask;
  }

  std::filesystem::path m_dir;
};

void ExpectTwoCachedParts(const std::vector<Event>& ev, long nTaskId) {
  // Guards the indexing below. A fatal failure leaves only this helper, and the calling test goes
  // on.
  ASSERT_EQ(ev.size(), 2u);
  const struct {
    long nSeqNo, bComplete;
    const char* pszData;
  } expected[] = {{1, 0, "hello"}, {2, 1, "world!"}};
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_FALSE(ev[i].bStatus);
    EXPECT_EQ(ev[i].nTaskId, nTaskId);
    EXPECT_EQ(ev[i].nA, expected[i].nSeqNo);
    EXPECT_EQ(ev[i].nB, 2);
    EXPECT_EQ(ev[i].nC, expected[i].bComplete);
    EXPECT_TRUE(ev[i].bDataOk);
    EXPECT_EQ(ev[i].strText, expected[i].pszData);
  }
}

// An answer from the disk cache reaches the sinks through the window, on
// the host's UI thread, and the parts can be fetched from the callback.
TEST_F(HostTest, CachedAnswerArrivesOnTheUiThreadThroughTheWindow) {
  HostWindow window;
  ASSERT_NE(window.Get(), nullptr);
  ASSERT_EQ(zaZadIveInit(window.Get(), DataDir(), "hostapp", ""), 1);
  ASSERT_EQ(zaZadIveConnect("127.0.0.1:1", "secret"), 1);
  WriteCacheFile("hostapp");
  IQKCmdService* pService = zaZadIveGetService();
  HostSink sink(window.Get(), 2);
  pService->AddEventSink(&sink);
  ICmdTask* pTask = StartCachedTask(pService, sink);
  ASSERT_TRUE(window.Run());
  const auto ev = sink.Events();
  ExpectTwoCachedParts(ev, pTask->GetTaskId());
  for (const Event& e : ev) EXPECT_EQ(e.thread, std::this_thread::get_id());
  pService->RemoveEventSink(&sink);
  pTask->Release();
}

// Without a window the same answer reaches the sinks on the service's
// worker thread, and nothing is posted.
TEST_F(HostTest, WithoutAWindowTheSinksAreCalledOnTheWorkerThread) {
  // The library is not told of this window. It exists so that the test can look into its queue at
  // the end.
  HostWindow window;
  ASSERT_EQ(zaZadIveInit(nullptr, DataDir(), "hostapp", "EN"), 1);
  WriteCacheFile("hostapp");
  IQKCmdService* pService = zaZadIveGetService();
  HostSink sink(nullptr, 2);
  pService->AddEventSink(&sink);
  ICmdTask* pTask = StartCachedTask(pService, sink);
  ASSERT_TRUE(sink.WaitDone());
  const auto ev = sink.Events();
  ExpectTwoCachedParts(ev, pTask->GetTaskId());
  for (const Event& e : ev) EXPECT_NE(e.thread, std::this_thread::get_id());
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, window.Get(), WM_CMDSVC_NOTIFY, WM_CMDSVC_NOTIFY, PM_REMOVE));
  pService->RemoveEventSink(&sink);
  pTask->Release();
}

// Inside a UI-thread callback a sink may remove another sink (which then
// hears nothing more, not even for the record being dispatched) and itself.
TEST_F(HostTest, SinksRemovedFromInsideAUiCallbackAreNotCalledAgain) {
  HostWindow window;
  ASSERT_EQ(zaZadIveInit(window.Get(), DataDir(), "hostapp", ""), 1);
  WriteCacheFile("hostapp");
  IQKCmdService* pService = zaZadIveGetService();
  HostSink first(window.Get(), 2);
  // With no window of its own this sink cannot post the done message, so it can't end the loop
  // early even if it is called by mistake.
  HostSink second(nullptr, 1);
  first.m_pService = pService;
  first.m_pOther = &second;
  first.m_onResult = [](HostSink& self) {
    // On the first record this removes the other sink, and on the second it asks for the same
    // removal again. By then Events() holds two entries, so the sink removes itself as well.
    self.m_pService->RemoveEventSink(self.m_pOther);
    if (self.Events().size() == 2) self.m_pService->RemoveEventSink(&self);
  };
  // The order matters: the first sink must be called ahead of the second, so that the removal
  // happens while the first record is still being handed round.
  pService->AddEventSink(&first);
  pService->AddEventSink(&second);
  ICmdTask* pTask = StartCachedTask(pService, first);
  ASSERT_TRUE(window.Run());
  EXPECT_EQ(first.Events().size(), 2u);
  EXPECT_TRUE(second.Events().empty());
  pTask->Release();
}

// A command that cannot reach its server ends in one status 500 with a
// text, delivered on the UI thread.
TEST_F(HostTest, UnreachableServerReportsStatus500OnTheUiThread) {
  HostWindow window;
  ASSERT_EQ(zaZadIveInit(window.Get(), DataDir(), "hostapp", ""), 1);
  // Returns 1 although no server can be reached there. The failure shows only when a command is
  // run.
  ASSERT_EQ(zaZadIveConnect("127.0.0.1:1", "secret"), 1);
  IQKCmdService* pService = zaZadIveGetService();
  HostSink sink(window.Get(), 1);
  pService->AddEventSink(&sink);
  ICmdTask* pTask = pService->CreateTask();
  pTask->SetModule("mod");
  pTask->SetCommand("cmd");
  pTask->SetBody("ping", 4);
  pTask->SetTimeout(20000);
  ASSERT_TRUE(pTask->Start());
  ASSERT_TRUE(window.Run());
  const auto ev = sink.Events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_TRUE(ev[0].bStatus);
  EXPECT_EQ(ev[0].nTaskId, pTask->GetTaskId());
  EXPECT_EQ(ev[0].nA, 500);
  EXPECT_FALSE(ev[0].strText.empty());
  // The text reported to the host must not repeat the second argument given to zaZadIveConnect.
  EXPECT_EQ(ev[0].strText.find("secret"), std::string::npos);
  EXPECT_EQ(ev[0].thread, std::this_thread::get_id());
  pService->RemoveEventSink(&sink);
  pTask->Release();
}

// A bad server time is refused inside the library: nothing is thrown into
// the host (on Windows that would end the process).
TEST_F(HostTest, BadServerTimeDoesNotThrowIntoTheHost) {
  // Month 13 here and hour 24 on the next line are out of range. Only the absence of an exception
  // is checked, so the test does not tell a refused time from an accepted one.
  EXPECT_NO_THROW(qkCmdSetServerTime(20231301, 0));
  EXPECT_NO_THROW(qkCmdSetServerTime(20240131, 240000));
  EXPECT_NO_THROW(qkCmdSetServerTime(20230230, 120000));  // carried over to 2 March: accepted
}

}  // namespace
