#include "SampleWindow.h"

#include <cstdio>
#include <cstring>
#include <thread>

using namespace DORevEdo;

namespace {

const char kWindowClass[] = "ZAZadIveGuiHost";
const char kModule[] = "sample";
const UINT_PTR kDeadlineTimer = 1;
// WM_TIMER comes only once the queue is empty, so after the rows have been
// painted and the painting has gone out to the screen.
const UINT_PTR kRowsShownTimer = 2;

}  // namespace

SampleWindow::SampleWindow(const Options& options)
    : m_options(options), m_sink(m_list, [this] { OnEvent(); }) {}

bool SampleWindow::Open() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &SampleWindow::WndProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kWindowClass;
  RegisterClassA(&wc);
  // A fixed place, so that a screenshot of the screen can be cut to it.
  m_hWnd = CreateWindowExA(0, kWindowClass, "ZAZadIve sample host", WS_OVERLAPPEDWINDOW, 16, 16,
                           600, 240, nullptr, nullptr, wc.hInstance, this);
  if (m_hWnd == nullptr) {
    std::fprintf(stderr, "gui-host: cannot create the window\n");
    return false;
  }
  ShowWindow(m_hWnd, SW_SHOW);

  // The window given here receives WM_CMDSVC_NOTIFY, so every sink call
  // happens on this thread and may touch the list view directly.
  if (!zaZadIveInit(m_hWnd, m_options.dataDir.c_str(), "gui-host", "EN")) {
    std::fprintf(stderr, "gui-host: the library did not start\n");
    return false;
  }
  m_libraryUp = true;
  if (!zaZadIveConnect(m_options.server.c_str(), m_options.cookie.c_str())) {
    std::fprintf(stderr, "gui-host: not a server address: %s\n", m_options.server.c_str());
    return false;
  }
  zaZadIveGetService()->AddEventSink(&m_sink);

  // A command whose answer comes in several parts, run once.
  m_pReport = StartTask("report", "all", CMD_RUN_ONCE, 0);
  // A command run again every second; each answer updates its row.
  m_pTicker = StartTask("ticker", "now", CMD_RUN_PERIODIC, 1000);
  // A command the server refuses: its answer is a status, not a part.
  m_pAudit = StartTask("audit", "today", CMD_RUN_ONCE, 0);
  if (m_pReport == nullptr || m_pTicker == nullptr || m_pAudit == nullptr) {
    std::fprintf(stderr, "gui-host: a task did not start\n");
    return false;
  }
  if (m_options.check) SetTimer(m_hWnd, kDeadlineTimer, m_options.checkSeconds * 1000, nullptr);
  return true;
}

ICmdTask* SampleWindow::StartTask(const char* command, const char* body, long nMode,
                                  long nIntervalMs) {
  ICmdTask* pTask = zaZadIveGetService()->CreateTask();
  if (pTask == nullptr) return nullptr;
  pTask->SetModule(kModule);
  pTask->SetCommand(command);
  pTask->SetBody(body, static_cast<UINT>(std::strlen(body)));
  pTask->SetRunMode(nMode);
  if (nIntervalMs > 0) pTask->SetInterval(nIntervalMs);
  // Watched before Start: its first report may come with the next message.
  m_sink.Watch(pTask, command);
  if (!pTask->Start()) {
    m_sink.Forget(pTask);
    pTask->Release();
    return nullptr;
  }
  return pTask;
}

int SampleWindow::Run() {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return m_exitCode;
}

void SampleWindow::Close() {
  // Released tasks report nothing more; the sink goes before the library.
  for (ICmdTask* pTask : {m_pReport, m_pTicker, m_pAudit}) {
    if (pTask == nullptr) continue;
    m_sink.Forget(pTask);
    pTask->Release();
  }
  m_pReport = m_pTicker = m_pAudit = nullptr;
  if (!m_libraryUp) return;
  if (IQKCmdService* pService = zaZadIveGetService()) pService->RemoveEventSink(&m_sink);
  zaZadIveDisconnect();
  zaZadIveFini();
  m_libraryUp = false;
}

LRESULT CALLBACK SampleWindow::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* pCreate = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pCreate->lpCreateParams));
    static_cast<SampleWindow*>(pCreate->lpCreateParams)->m_hWnd = hWnd;
  }
  auto* pWindow = reinterpret_cast<SampleWindow*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
  if (pWindow == nullptr) return DefWindowProcA(hWnd, msg, wParam, lParam);
  return pWindow->Handle(msg, wParam, lParam);
}

LRESULT SampleWindow::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      return m_list.Create(m_hWnd) ? 0 : -1;
    case WM_SIZE:
      m_list.Resize(LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_CMDSVC_NOTIFY: {
      // One record of the library's channel: take it out, then have the
      // sinks called here; zaZadIveFireUIEvent frees the record.
      const auto eType = static_cast<CMDNotifyType>(wParam);
      unsigned char* pRecord = nullptr;
      CString strText;
      qkCmdGetNotify(static_cast<int>(lParam), &pRecord, strText, nullptr, eType);
      if (pRecord != nullptr) zaZadIveFireUIEvent(eType, pRecord, strText);
      return 0;
    }
    case WM_TIMER:
      KillTimer(m_hWnd, wParam);
      if (wParam == kDeadlineTimer) {
        ReportRows("timeout");
        m_exitCode = 1;
        DestroyWindow(m_hWnd);
      } else if (wParam == kRowsShownTimer) {
        // Where the window is, for a screenshot cut to it.
        RECT rect{};
        GetWindowRect(m_hWnd, &rect);
        std::printf("ready %ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top);
        std::fflush(stdout);
        WaitForInputToClose();
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(m_exitCode);
      return 0;
    default:
      return DefWindowProcA(m_hWnd, msg, wParam, lParam);
  }
}

void SampleWindow::OnEvent() {
  if (!m_options.check || m_ready) return;
  if (m_sink.CompleteAnswers("report") < 1 || m_sink.CompleteAnswers("ticker") < 2 ||
      m_sink.Statuses("audit") < 1) {
    return;
  }
  m_ready = true;
  KillTimer(m_hWnd, kDeadlineTimer);
  ReportRows("rows");
  RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  SetTimer(m_hWnd, kRowsShownTimer, USER_TIMER_MINIMUM, nullptr);
}

void SampleWindow::ReportRows(const char* verdict) {
  // Read back from the list view itself: what the window shows, not what
  // the sink meant to put there.
  for (const auto& cells : m_list.ReadRows()) {
    std::printf("%s:", verdict);
    for (const std::string& cell : cells) std::printf(" %s |", cell.c_str());
    std::printf("\n");
  }
  std::fflush(stdout);
}

void SampleWindow::WaitForInputToClose() {
  // Detached: it ends with the input, or with the process.
  HWND hWnd = m_hWnd;
  std::thread([hWnd] {
    HANDLE hInput = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[256];
    DWORD nRead = 0;
    while (ReadFile(hInput, buffer, sizeof buffer, &nRead, nullptr) && nRead > 0) {
    }
    PostMessageA(hWnd, WM_CLOSE, 0, 0);
  }).detach();
}
