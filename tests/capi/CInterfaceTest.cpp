// The C interface where a host can get it wrong or where it meets the C++
// one: stale handles, sinks leaving from inside their own callbacks, bytes
// with zeros in them, and both interfaces on one service.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ZAZadIve.h"
#include "ZAZadIve_c.h"

namespace {

constexpr auto kDeadline = std::chrono::seconds(30);
constexpr UINT kMsgDeadline = WM_APP + 7;
const char kApp[] = "capitest";

LRESULT CALLBACK DispatchingProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == ZAZ_WM_NOTIFY) {
    zaz_dispatch_notify(wParam, lParam);
    return 0;
  }
  return DefWindowProcA(hWnd, uMsg, wParam, lParam);
}

// A message-only window whose procedure hands every record to the sinks.
class Window {
 public:
  Window() {
    static const ATOM s_atom = [] {
      WNDCLASSA wc = {};
      wc.lpfnWndProc = DispatchingProc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = "ZazCapiTestWindow";
      return RegisterClassA(&wc);
    }();
    (void)s_atom;
    m_hWnd = CreateWindowExA(0, "ZazCapiTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
  }
  ~Window() { DestroyWindow(m_hWnd); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  HWND Get() const { return m_hWnd; }

  // Dispatches until done() holds after a message; false when the deadline
  // came first.
  template <class Done>
  bool RunUntil(const Done& done) {
    std::mutex mx;
    std::condition_variable cv;
    bool bLeft = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(mx);
      if (!cv.wait_for(lock, kDeadline, [&] { return bLeft; })) {
        PostMessageA(m_hWnd, kMsgDeadline, 0, 0);
      }
    });
    bool bDone = done();
    MSG msg;
    while (!bDone && GetMessageA(&msg, nullptr, 0, 0) > 0) {
      if (msg.hwnd == m_hWnd && msg.message == kMsgDeadline) break;
      DispatchMessageA(&msg);
      bDone = done();
    }
    {
      std::lock_guard<std::mutex> lock(mx);
      bLeft = true;
    }
    cv.notify_all();
    watchdog.join();
    return bDone;
  }

 private:
  HWND m_hWnd;
};

// What one C sink heard, on the UI thread: no lock needed.
struct Heard {
  std::vector<int32_t> vecSeqNos;
  std::vector<std::string> vecTexts;
  zaz_task* pTask = nullptr;
  std::vector<std::string> vecParts;  // fetched from inside the callback
  int32_t nSinkId = 0;
  bool bRemoveSelfFirst = false;
};

void ZAZ_CALL RecordResult(void* pUser, int32_t, int32_t nSeqNo, int32_t, int32_t) {
  Heard& heard = *static_cast<Heard*>(pUser);
  heard.vecSeqNos.push_back(nSeqNo);
  unsigned char* pData = nullptr;
  size_t nLength = 0;
  if (heard.pTask != nullptr && zaz_task_get_data(heard.pTask, nSeqNo, 0, &pData, &nLength) == 0) {
    heard.vecParts.emplace_back(reinterpret_cast<const char*>(pData), nLength);
    zaz_free(pData);
  }
  if (heard.bRemoveSelfFirst) {
    EXPECT_EQ(zaz_remove_sink(heard.nSinkId), ZAZ_OK);
  }
}

void ZAZ_CALL RecordStatus(void* pUser, int32_t, int32_t nCode, const char* pText, size_t nLen) {
  Heard& heard = *static_cast<Heard*>(pUser);
  heard.vecSeqNos.push_back(-nCode);
  heard.vecTexts.emplace_back(pText, nLen);
}

// A C++ sink on the same service.
class CxxSink : public DORevEdo::IQKCmdServiceEvent {
 public:
  virtual ~CxxSink() = default;
  void OnCmdResult(long, long nSeqNo, long, long) override {
    m_vecSeqNos.push_back(static_cast<int32_t>(nSeqNo));
  }
  void OnCmdStatus(long, long, const CString&) override {}
  std::vector<int32_t> m_vecSeqNos;
};

class CInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int s_nSerial = 0;
    m_dir =
        std::filesystem::temp_directory_path() /
        ("zazcapi-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(s_nSerial++));
    std::filesystem::remove_all(m_dir);
  }
  void TearDown() override {
    zaz_disconnect();
    zaz_fini();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }

  std::string DataDir() const { return m_dir.string(); }

  // A fresh cache file of the given parts for mod/cmd/key, valid for an hour.
  void WriteCacheFile(const std::vector<std::string>& vecParts) {
    const auto folder = m_dir / kApp / "mod" / "cmd";
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / "key", std::ios::binary);
    const int64_t tmExpire = static_cast<int64_t>(std::time(nullptr)) + 3600;
    const int64_t tmETag = 0;
    const int32_t nTotal = static_cast<int32_t>(vecParts.size());
    out.write(reinterpret_cast<const char*>(&tmExpire), 8);
    out.write(reinterpret_cast<const char*>(&tmETag), 8);
    out.write(reinterpret_cast<const char*>(&nTotal), 4);
    for (int32_t i = 0; i < nTotal; ++i) {
      const int32_t nSeqNo = i + 1;
      const uint32_t nLength = static_cast<uint32_t>(vecParts[i].size());
      out.write(reinterpret_cast<const char*>(&nSeqNo), 4);
      out.write(reinterpret_cast<const char*>(&nLength), 4);
      out.write(vecParts[i].data(), nLength);
    }
  }

  // A started task that answers from the cache file.
  zaz_task* StartCachedTask() {
    zaz_task* pTask = nullptr;
    EXPECT_EQ(zaz_task_create(&pTask), ZAZ_OK);
    EXPECT_EQ(zaz_task_set_module(pTask, "mod"), ZAZ_OK);
    EXPECT_EQ(zaz_task_set_command(pTask, "cmd"), ZAZ_OK);
    EXPECT_EQ(zaz_task_set_cache_key(pTask, "key"), ZAZ_OK);
    EXPECT_EQ(zaz_task_set_body(pTask, "x", 1), ZAZ_OK);
    EXPECT_EQ(zaz_task_start(pTask), ZAZ_OK);
    return pTask;
  }

  std::filesystem::path m_dir;
};

// Parts with zero bytes in them come out whole, through the window and
// zaz_task_get_data, to a C sink and a C++ sink of the one service alike.
TEST_F(CInterfaceTest, BothInterfacesHearTheSamePartsWithTheirZeroBytes) {
  Window window;
  ASSERT_EQ(zaz_init(window.Get(), DataDir().c_str(), kApp, nullptr), ZAZ_OK);
  const std::vector<std::string> vecParts = {std::string("a\0b", 3), std::string("\0\0", 2)};
  WriteCacheFile(vecParts);
  Heard heard;
  ASSERT_EQ(zaz_add_sink(RecordResult, RecordStatus, &heard, &heard.nSinkId), ZAZ_OK);
  CxxSink cxx;
  DORevEdo::zaZadIveGetService()->AddEventSink(&cxx);
  heard.pTask = StartCachedTask();
  ASSERT_TRUE(window.RunUntil([&] { return heard.vecSeqNos.size() >= 2; }));
  EXPECT_EQ(heard.vecSeqNos, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(heard.vecParts, vecParts);
  EXPECT_EQ(cxx.m_vecSeqNos, (std::vector<int32_t>{1, 2}));
  DORevEdo::zaZadIveGetService()->RemoveEventSink(&cxx);
  EXPECT_EQ(zaz_task_release(heard.pTask), ZAZ_OK);
}

// A sink that removes itself in its first callback hears nothing more,
// while the sink beside it hears every part.
TEST_F(CInterfaceTest, ASinkRemovingItselfInsideItsCallbackHearsNoMore) {
  Window window;
  ASSERT_EQ(zaz_init(window.Get(), DataDir().c_str(), kApp, ""), ZAZ_OK);
  WriteCacheFile({"one", "two", "three"});
  Heard leaving;
  Heard staying;
  leaving.bRemoveSelfFirst = true;
  ASSERT_EQ(zaz_add_sink(RecordResult, RecordStatus, &leaving, &leaving.nSinkId), ZAZ_OK);
  ASSERT_EQ(zaz_add_sink(RecordResult, nullptr, &staying, &staying.nSinkId), ZAZ_OK);
  zaz_task* pTask = StartCachedTask();
  ASSERT_TRUE(window.RunUntil([&] { return staying.vecSeqNos.size() >= 3; }));
  EXPECT_EQ(leaving.vecSeqNos, (std::vector<int32_t>{1}));
  EXPECT_EQ(staying.vecSeqNos, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(zaz_remove_sink(leaving.nSinkId), ZAZ_E_ARG);
  EXPECT_EQ(zaz_task_release(pTask), ZAZ_OK);
}

// Without a window the same parts reach a C sink on the worker thread.
TEST_F(CInterfaceTest, WithoutAWindowTheCallbacksRunOnTheWorkerThread) {
  ASSERT_EQ(zaz_init(nullptr, DataDir().c_str(), kApp, ""), ZAZ_OK);
  WriteCacheFile({"one", "two"});
  struct Worker {
    std::mutex mx;
    std::condition_variable cv;
    std::vector<std::thread::id> vecThreads;
  } worker;
  int32_t nSinkId = 0;
  ASSERT_EQ(zaz_add_sink(
                [](void* pUser, int32_t, int32_t, int32_t, int32_t) {
                  Worker& w = *static_cast<Worker*>(pUser);
                  std::lock_guard<std::mutex> lock(w.mx);
                  w.vecThreads.push_back(std::this_thread::get_id());
                  w.cv.notify_all();
                },
                nullptr, &worker, &nSinkId),
            ZAZ_OK);
  zaz_task* pTask = StartCachedTask();
  {
    std::unique_lock<std::mutex> lock(worker.mx);
    ASSERT_TRUE(worker.cv.wait_for(lock, kDeadline, [&] { return worker.vecThreads.size() >= 2; }));
    for (const auto& id : worker.vecThreads) EXPECT_NE(id, std::this_thread::get_id());
  }
  EXPECT_EQ(zaz_remove_sink(nSinkId), ZAZ_OK);
  EXPECT_EQ(zaz_task_release(pTask), ZAZ_OK);
}

// A status fired from a record keeps every byte of its text, zeros too.
TEST_F(CInterfaceTest, AFiredStatusKeepsItsWholeText) {
  Heard heard;
  ASSERT_EQ(zaz_add_sink(nullptr, RecordStatus, &heard, &heard.nSinkId), ZAZ_OK);
  char text[] = "bad\0news";
  zaz_notify record = {};
  record.type = ZAZ_NOTIFY_STATUS;
  record.task_id = 5;
  record.code = 500;
  record.text = text;
  record.text_len = sizeof(text) - 1;
  ASSERT_EQ(zaz_fire_notify(&record), ZAZ_OK);
  ASSERT_EQ(heard.vecTexts.size(), 1u);
  EXPECT_EQ(heard.vecTexts[0], std::string(text, sizeof(text) - 1));
  EXPECT_EQ(heard.vecSeqNos, (std::vector<int32_t>{-500}));
}

// What a host can hand in wrongly is refused with a code, never followed:
// null pointers, made-up and released handles, and everything after
// zaz_fini.
TEST_F(CInterfaceTest, WrongHandlesAndArgumentsAreRefused) {
  ASSERT_EQ(zaz_init(nullptr, DataDir().c_str(), kApp, ""), ZAZ_OK);
  zaz_task* pReleased = nullptr;
  ASSERT_EQ(zaz_task_create(&pReleased), ZAZ_OK);
  ASSERT_EQ(zaz_task_release(pReleased), ZAZ_OK);
  int nDummy = 0;
  zaz_task* pMadeUp = reinterpret_cast<zaz_task*>(&nDummy);
  zaz_task* pLive = nullptr;
  ASSERT_EQ(zaz_task_create(&pLive), ZAZ_OK);
  int32_t nSinkId = 0;
  ASSERT_EQ(zaz_add_sink(nullptr, nullptr, nullptr, &nSinkId), ZAZ_OK);

  for (zaz_task* pTask : {static_cast<zaz_task*>(nullptr), pReleased, pMadeUp}) {
    SCOPED_TRACE(pTask == nullptr ? "null" : pTask == pReleased ? "released" : "made up");
    int32_t nValue = 0;
    char* pText = nullptr;
    unsigned char* pData = nullptr;
    size_t nLength = 0;
    EXPECT_EQ(zaz_task_start(pTask), ZAZ_E_ARG);
    EXPECT_EQ(zaz_task_set_command(pTask, "cmd"), ZAZ_E_ARG);
    EXPECT_EQ(zaz_task_get_id(pTask, &nValue), ZAZ_E_ARG);
    EXPECT_EQ(zaz_task_get_command(pTask, &pText, &nLength), ZAZ_E_ARG);
    EXPECT_EQ(pText, nullptr);
    EXPECT_EQ(zaz_task_get_data(pTask, 1, 1, &pData, &nLength), ZAZ_E_ARG);
    EXPECT_EQ(pData, nullptr);
    EXPECT_EQ(zaz_task_release(pTask), ZAZ_E_ARG);
  }
  const char kBody[] = "x";
  unsigned char* pData = nullptr;
  size_t nLength = 0;
  EXPECT_EQ(zaz_task_set_module(pLive, nullptr), ZAZ_E_ARG);
  EXPECT_EQ(zaz_task_set_body(pLive, nullptr, 1), ZAZ_E_ARG);
  EXPECT_EQ(zaz_task_set_body(pLive, kBody, 1), ZAZ_OK);
  EXPECT_EQ(zaz_task_set_run_mode(pLive, 3), ZAZ_E_ARG);
  EXPECT_EQ(zaz_task_get_data(pLive, 1, 1, &pData, &nLength), ZAZ_E_NODATA);
  EXPECT_EQ(zaz_task_get_data(pLive, 1, 1, nullptr, &nLength), ZAZ_E_ARG);
  EXPECT_EQ(zaz_remove_sink(nSinkId + 1000), ZAZ_E_ARG);
  EXPECT_EQ(zaz_add_sink(nullptr, nullptr, nullptr, nullptr), ZAZ_E_ARG);
  EXPECT_EQ(zaz_init(nullptr, nullptr, kApp, ""), ZAZ_E_ARG);
  EXPECT_EQ(zaz_init(nullptr, DataDir().c_str(), kApp, ""), ZAZ_E_STATE);
  EXPECT_EQ(zaz_connect(nullptr, nullptr), ZAZ_E_ARG);
  EXPECT_EQ(zaz_connect("127.0.0.1:1", "a cookie with spaces"), ZAZ_E_REFUSED);
  EXPECT_EQ(zaz_set_server_time(20231301, 0), ZAZ_E_REFUSED);
  EXPECT_EQ(zaz_set_server_time(20240131, 120000), ZAZ_OK);
  zaz_notify record;
  record.task_id = 99;
  EXPECT_EQ(zaz_get_notify(ZAZ_NOTIFY_RESULT, 24, &record), ZAZ_E_NODATA);
  EXPECT_EQ(record.task_id, 0);
  record.type = 9;
  EXPECT_EQ(zaz_fire_notify(&record), ZAZ_E_ARG);
  EXPECT_EQ(zaz_fire_notify(nullptr), ZAZ_E_ARG);

  zaz_fini();
  EXPECT_EQ(zaz_task_start(pLive), ZAZ_E_ARG);
  EXPECT_EQ(zaz_remove_sink(nSinkId), ZAZ_E_ARG);
}

// The days of log files kept are the host's to set, before init.
TEST_F(CInterfaceTest, LogDaysKeptAreSetBeforeInit) {
  const std::time_t tmOld = std::time(nullptr) - 30 * 24 * 3600;
  char szDay[16];
  ASSERT_GT(std::strftime(szDay, sizeof szDay, "%Y%m%d", std::localtime(&tmOld)), 0u);
  const auto old = m_dir / "Log" / (std::string("ZAZadIve_CMD_") + szDay + ".log");
  std::filesystem::create_directories(old.parent_path());
  std::ofstream(old) << "old\n";

  EXPECT_EQ(zaz_set_log_keep_days(-1), ZAZ_E_ARG);
  ASSERT_EQ(zaz_set_log_keep_days(60), ZAZ_OK);
  ASSERT_EQ(zaz_init(nullptr, DataDir().c_str(), kApp, ""), ZAZ_OK);
  EXPECT_TRUE(std::filesystem::exists(old));
  zaz_fini();
  ASSERT_EQ(zaz_set_log_keep_days(7), ZAZ_OK);
  ASSERT_EQ(zaz_init(nullptr, DataDir().c_str(), kApp, ""), ZAZ_OK);
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_EQ(zaz_set_log_keep_days(14), ZAZ_OK);
}

// A CA file is taken where the platform lets the library choose its trust
// (Linux), once it can be read; under Windows only the system store is.
TEST_F(CInterfaceTest, ACaFileIsTakenOnlyWhereThePlatformAllowsIt) {
  const auto pem = m_dir / "ca.pem";
  std::filesystem::create_directories(m_dir);
  std::ofstream(pem) << "-----BEGIN CERTIFICATE-----\n";
  const std::string missing = (m_dir / "missing.pem").string();
#if defined(_WIN32)
  EXPECT_EQ(zaz_set_ca_file(pem.string().c_str()), ZAZ_E_REFUSED);
  EXPECT_EQ(zaz_set_ca_file(missing.c_str()), ZAZ_E_REFUSED);
#else
  EXPECT_EQ(zaz_set_ca_file(missing.c_str()), ZAZ_E_ARG);
  EXPECT_EQ(zaz_set_ca_file(pem.string().c_str()), ZAZ_OK);
#endif
  EXPECT_EQ(zaz_set_ca_file(""), ZAZ_OK);
  EXPECT_EQ(zaz_set_ca_file(nullptr), ZAZ_OK);
}

// A host that mixes the interfaces may stop the library with the C++ call:
// the C handles end with it all the same.
TEST_F(CInterfaceTest, HandlesEndWithTheCxxFiniToo) {
  ASSERT_EQ(zaz_init(nullptr, DataDir().c_str(), kApp, ""), ZAZ_OK);
  zaz_task* pTask = nullptr;
  ASSERT_EQ(zaz_task_create(&pTask), ZAZ_OK);
  int32_t nSinkId = 0;
  ASSERT_EQ(zaz_add_sink(nullptr, nullptr, nullptr, &nSinkId), ZAZ_OK);
  DORevEdo::zaZadIveFini();
  EXPECT_EQ(zaz_task_start(pTask), ZAZ_E_ARG);
  EXPECT_EQ(zaz_remove_sink(nSinkId), ZAZ_E_ARG);
}

}  // namespace
