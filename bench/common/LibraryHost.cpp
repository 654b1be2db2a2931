#include "bench/common/LibraryHost.h"

#include <chrono>
#include <random>
#include <system_error>

namespace zazbench {

namespace {

const char kWindowClass[] = "zaz-bench-host";
const UINT kTickMessage = WM_USER + 0x201;

}  // namespace

LibraryHost::LibraryHost(const std::string& server, const std::filesystem::path& parent,
                         Delivery delivery) {
  std::random_device random;
  const std::filesystem::path base =
      parent.empty() ? std::filesystem::temp_directory_path() : parent;
  m_dataDir = base / ("zaz-bench-" + std::to_string(random()) + "-" +
                      std::to_string(Clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(m_dataDir);
  if (delivery == Delivery::kWindow) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &LibraryHost::WndProc;
    wc.lpszClassName = kWindowClass;
#if defined(_WIN32)
    wc.hInstance = GetModuleHandleA(nullptr);
#endif
    RegisterClassA(&wc);
    m_hWnd = CreateWindowExA(0, kWindowClass, "bench", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             wc.hInstance, nullptr);
    if (m_hWnd != nullptr) {
      m_ticker = std::thread([this] { Tick(); });
    }
  }
  DORevEdo::zaZadIveInit(m_hWnd, m_dataDir.string().c_str(), "bench", "");
  DORevEdo::zaZadIveConnect(server.c_str(), "bench-cookie");
  m_pService = DORevEdo::zaZadIveGetService();
  m_pService->AddEventSink(&m_log);
}

LibraryHost::~LibraryHost() {
  m_pService->RemoveEventSink(&m_log);
  DORevEdo::zaZadIveDisconnect();
  DORevEdo::zaZadIveFini();
  if (m_ticker.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_tickMu);
      m_bStopTicks = true;
    }
    m_tickStop.notify_all();
    m_ticker.join();
  }
  if (m_hWnd != nullptr) DestroyWindow(m_hWnd);
  std::error_code ignored;
  std::filesystem::remove_all(m_dataDir, ignored);
}

DORevEdo::ICmdTask* LibraryHost::NewTask(const TaskSettings& settings) {
  DORevEdo::ICmdTask* pTask = m_pService->CreateTask();
  m_log.Watch(pTask);
  pTask->SetModule(settings.module.c_str());
  pTask->SetCommand(settings.command.c_str());
  if (!settings.cacheKey.empty()) pTask->SetCacheKey(settings.cacheKey.c_str());
  pTask->SetBody(settings.body.data(), static_cast<UINT>(settings.body.size()));
  pTask->SetRunMode(settings.nRunMode);
  if (settings.nIntervalMs > 0) pTask->SetInterval(settings.nIntervalMs);
  return pTask;
}

void LibraryHost::Release(DORevEdo::ICmdTask* pTask) {
  // Forget asks the task for its id, so it has to come before the release.
  m_log.Forget(pTask);
  pTask->Release();
}

bool LibraryHost::RunOnce(DORevEdo::ICmdTask* pTask, Clock::duration timeout) {
  long nFailedBefore = 0;
  const long nAnswers = m_log.Answers(pTask, &nFailedBefore);
  if (!pTask->Start()) return false;
  const bool bEnded = m_hWnd != nullptr ? PumpUntil(pTask, nAnswers + 1, timeout)
                                        : m_log.WaitAnswers(pTask, nAnswers + 1, timeout);
  if (!bEnded) return false;
  long nFailed = 0;
  m_log.Answers(pTask, &nFailed);
  return nFailed == nFailedBefore;
}

bool LibraryHost::PumpUntil(DORevEdo::ICmdTask* pTask, long nAnswers, Clock::duration timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  long nFailed = 0;
  while (m_log.Answers(pTask, &nFailed) < nAnswers) {
    if (Clock::now() >= deadline) return false;
    MSG msg;
    if (GetMessageA(&msg, nullptr, 0, 0) <= 0) return false;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return true;
}

LRESULT CALLBACK LibraryHost::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CMDSVC_NOTIFY) {
    unsigned char* record = nullptr;
    CString text;
    auto type = static_cast<DORevEdo::CMDNotifyType>(wParam);
    DORevEdo::qkCmdGetNotify(static_cast<int>(lParam), &record, text, nullptr, type);
    DORevEdo::zaZadIveFireUIEvent(type, record, text);  // frees the record
    return 0;
  }
  if (msg == kTickMessage) return 0;  // only wakes the pump
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}

void LibraryHost::Tick() {
  std::unique_lock<std::mutex> lock(m_tickMu);
  while (!m_tickStop.wait_for(lock, std::chrono::seconds(1), [this] { return m_bStopTicks; })) {
    PostMessageA(m_hWnd, kTickMessage, 0, 0);
  }
}

}  // namespace zazbench
