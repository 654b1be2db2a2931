#include "MainWindow.h"
// After MainWindow.h, which brings the types that commctrl.h needs.
#include <commctrl.h>

#include <fstream>

#include "Dialogs.h"
#include "resource.h"
#include "version.h"

using namespace DORevEdo;

namespace {

const char kWindowClass[] = "ZAZadIveGuiHost";
const char kTitle[] = "ZAZadIve sample host";
const UINT_PTR kDeadlineTimer = 1;
// WM_TIMER comes only once the queue is empty, so after the rows have been
// painted: the moment for the screenshot.
const UINT_PTR kShownTimer = 2;

int Scaled(HWND hWnd, int pixels) {
  HDC hDC = GetDC(hWnd);
  const int dpi = GetDeviceCaps(hDC, LOGPIXELSY);
  ReleaseDC(hWnd, hDC);
  return MulDiv(pixels, dpi, 96);
}

std::string StatusBarText(HWND hStatus, int part) {
  char text[256] = {};
  const auto length = LOWORD(SendMessageA(hStatus, SB_GETTEXTLENGTHA, part, 0));
  if (length >= sizeof text) return "";
  SendMessageA(hStatus, SB_GETTEXTA, part, reinterpret_cast<LPARAM>(text));
  return text;
}

}  // namespace

MainWindow::MainWindow(const StartOptions& options)
    : m_options(options), m_sink(m_list, [this] { OnEvent(); }) {}

bool MainWindow::Open(int nCmdShow) {
  if (m_options.dataDir.empty()) m_options.dataDir = Settings::DefaultDataDir();
  m_settings.Load(m_options.dataDir);

  HINSTANCE hInstance = GetModuleHandleA(nullptr);
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &MainWindow::WndProc;
  wc.hInstance = hInstance;
  wc.hIcon = LoadIconA(hInstance, MAKEINTRESOURCEA(IDI_APP));
  wc.hIconSm = static_cast<HICON>(LoadImageA(hInstance, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszMenuName = MAKEINTRESOURCEA(IDR_MAINMENU);
  wc.lpszClassName = kWindowClass;
  RegisterClassExA(&wc);
  m_hAccelerators = LoadAcceleratorsA(hInstance, MAKEINTRESOURCEA(IDR_ACCELERATORS));

  const RECT& place = m_settings.window;
  const bool remembered = place.right > 0 && place.bottom > 0;
  m_hWnd = CreateWindowExA(
      0, kWindowClass, kTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
      remembered ? place.left : CW_USEDEFAULT, remembered ? place.top : CW_USEDEFAULT,
      remembered ? place.right : Scaled(nullptr, 720),
      remembered ? place.bottom : Scaled(nullptr, 320), nullptr, nullptr, hInstance, this);
  if (m_hWnd == nullptr) {
    MessageBoxA(nullptr, "The window could not be created.", kTitle, MB_OK | MB_ICONERROR);
    return false;
  }
  ShowWindow(m_hWnd, nCmdShow);
  UpdateWindow(m_hWnd);

  // The window given here receives WM_CMDSVC_NOTIFY, so every sink call
  // happens on this thread.
  if (!zaZadIveInit(m_hWnd, m_options.dataDir.c_str(), "gui-host", "EN")) {
    MessageBoxA(m_hWnd, "The library did not start.", kTitle, MB_OK | MB_ICONERROR);
    DestroyWindow(m_hWnd);
    return false;
  }
  m_libraryUp = true;
  zaZadIveGetService()->AddEventSink(&m_sink);
  UpdateStatusBar();

  if (m_options.quitAfterComplete) {
    SetTimer(m_hWnd, kDeadlineTimer, static_cast<UINT>(m_options.deadlineSeconds) * 1000, nullptr);
  }
  if (!m_options.server.empty() && !Connect(m_options.server, CookieFromEnvironment())) {
    return true;  // Fail has told why
  }
  for (const TaskSpec& spec : m_options.tasks) {
    const long taskId = StartTask(spec);
    if (taskId < 0) return true;
    m_startTaskIds.push_back(taskId);
  }
  return true;
}

int MainWindow::Run() {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (TranslateAcceleratorA(m_hWnd, m_hAccelerators, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return m_exitCode;
}

LRESULT CALLBACK MainWindow::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* pCreate = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pCreate->lpCreateParams));
    static_cast<MainWindow*>(pCreate->lpCreateParams)->m_hWnd = hWnd;
  }
  auto* pWindow = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
  if (pWindow == nullptr) return DefWindowProcA(hWnd, msg, wParam, lParam);
  return pWindow->Handle(msg, wParam, lParam);
}

LRESULT MainWindow::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      return CreateChildren() ? 0 : -1;
    case WM_SIZE:
      Layout();
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      return 0;
    case WM_CMDSVC_NOTIFY:
      OnNotify(wParam, lParam);
      return 0;
    case WM_NOTIFY:
      // A new selection may make a task's commands apply, or not.
      if (reinterpret_cast<const NMHDR*>(lParam)->code == LVN_ITEMCHANGED) UpdateToolbar();
      return 0;
    case WM_INITMENUPOPUP:
      EnableCommands(reinterpret_cast<HMENU>(wParam));
      return 0;
    case WM_CONTEXTMENU:
      ShowTaskMenu(lParam);
      return 0;
    case WM_TIMER:
      KillTimer(m_hWnd, wParam);
      if (wParam == kDeadlineTimer) {
        m_failure = "the tasks did not end within the deadline";
        Finish(1);
      } else if (wParam == kShownTimer) {
        Finish(m_failure.empty() ? 0 : 1);
      }
      return 0;
    case WM_DESTROY:
      Shutdown();
      PostQuitMessage(m_exitCode);
      return 0;
    default:
      return DefWindowProcA(m_hWnd, msg, wParam, lParam);
  }
}

bool MainWindow::CreateChildren() {
  // The user's message font, as the dialogs have it.
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    m_hFont = CreateFontIndirectA(&metrics.lfMessageFont);
  }
  HFONT hFont = m_hFont != nullptr ? m_hFont : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  m_hStatus = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0,
                              0, 0, m_hWnd, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (m_hStatus == nullptr || !CreateToolbar() || !m_list.Create(m_hWnd, hFont)) return false;
  SendMessageA(m_hStatus, WM_SETFONT, reinterpret_cast<WPARAM>(hFont), FALSE);
  int edges[4] = {Scaled(m_hWnd, 300), Scaled(m_hWnd, 390), Scaled(m_hWnd, 480), -1};
  SendMessageA(m_hStatus, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(edges));
  return true;
}

bool MainWindow::CreateToolbar() {
  m_hToolbar = CreateWindowExA(0, TOOLBARCLASSNAMEA, nullptr,
                               WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_LIST | CCS_TOP, 0, 0,
                               0, 0, m_hWnd, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (m_hToolbar == nullptr) return false;
  SendMessageA(m_hToolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SendMessageA(m_hToolbar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS);
  // The common controls' own small images; the task commands have none
  // that fits and show their text alone.
  SendMessageA(m_hToolbar, TB_LOADIMAGES, IDB_STD_SMALL_COLOR,
               reinterpret_cast<LPARAM>(HINST_COMMCTRL));
  struct Button {
    int image;
    int command;
    const char* text;
  };
  const Button buttons[] = {
      {STD_FILEOPEN, IDM_CONNECT, "Connect"},
      {STD_FILENEW, IDM_ADD_TASK, "Add task"},
      {I_IMAGENONE, 0, nullptr},  // a separator
      {I_IMAGENONE, IDM_STOP_TASK, "Stop"},
      {I_IMAGENONE, IDM_CANCEL_TASK, "Cancel"},
      {STD_DELETE, IDM_RELEASE_TASK, "Release"},
  };
  for (const Button& button : buttons) {
    TBBUTTON tb{};
    tb.iBitmap = button.image;
    tb.idCommand = button.command;
    tb.fsState = TBSTATE_ENABLED;
    tb.fsStyle = button.text != nullptr ? BTNS_AUTOSIZE | BTNS_SHOWTEXT : BTNS_SEP;
    tb.iString = reinterpret_cast<INT_PTR>(button.text);
    SendMessageA(m_hToolbar, TB_ADDBUTTONSA, 1, reinterpret_cast<LPARAM>(&tb));
  }
  return true;
}

void MainWindow::Layout() {
  RECT client{};
  GetClientRect(m_hWnd, &client);
  // Both bars place themselves, at the top and at the bottom.
  SendMessageA(m_hToolbar, TB_AUTOSIZE, 0, 0);
  SendMessageA(m_hStatus, WM_SIZE, 0, 0);
  RECT toolbar{};
  GetWindowRect(m_hToolbar, &toolbar);
  RECT status{};
  GetWindowRect(m_hStatus, &status);
  const int top = toolbar.bottom - toolbar.top;
  m_list.Move(0, top, client.right, client.bottom - top - (status.bottom - status.top));
}

bool MainWindow::TaskSelected() const { return m_sink.Find(m_list.SelectedTaskId()) != nullptr; }

void MainWindow::UpdateToolbar() {
  for (int id : {IDM_STOP_TASK, IDM_CANCEL_TASK, IDM_RELEASE_TASK}) {
    SendMessageA(m_hToolbar, TB_ENABLEBUTTON, static_cast<WPARAM>(id), TaskSelected());
  }
}

void MainWindow::EnableCommands(HMENU hMenu) {
  // What the commands need: a connection to drop, a task of the selection.
  const bool connected = !m_connection.empty();
  const bool taskSelected = TaskSelected();
  const auto state = [](bool on) {
    return static_cast<UINT>(MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
  };
  EnableMenuItem(hMenu, IDM_DISCONNECT, state(connected));
  for (int id : {IDM_STOP_TASK, IDM_CANCEL_TASK, IDM_RELEASE_TASK}) {
    EnableMenuItem(hMenu, static_cast<UINT>(id), state(taskSelected));
  }
}

void MainWindow::ShowTaskMenu(LPARAM lParam) {
  // The Task menu at the mouse, or under the selection's start from the
  // keyboard (the point is -1, -1 then).
  POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  if (point.x == -1 && point.y == -1) {
    point = {0, 0};
    ClientToScreen(m_hWnd, &point);
  }
  HMENU hTaskMenu = GetSubMenu(GetMenu(m_hWnd), 1);
  EnableCommands(hTaskMenu);
  TrackPopupMenu(hTaskMenu, TPM_RIGHTBUTTON, point.x, point.y, 0, m_hWnd, nullptr);
}

void MainWindow::OnNotify(WPARAM wParam, LPARAM lParam) {
  // One record of the library's channel: take it out, then have the sinks
  // called here; zaZadIveFireUIEvent frees the record.
  if (!m_libraryUp) return;
  const auto eType = static_cast<CMDNotifyType>(wParam);
  unsigned char* pRecord = nullptr;
  CString strText;
  qkCmdGetNotify(static_cast<int>(lParam), &pRecord, strText, nullptr, eType);
  if (pRecord != nullptr) zaZadIveFireUIEvent(eType, pRecord, strText);
}

void MainWindow::OnCommand(int id) {
  switch (id) {
    case IDM_CONNECT: {
      std::string server = m_connection.empty() ? m_settings.server : m_connection;
      std::string cookie;
      if (AskConnection(m_hWnd, server, cookie)) Connect(server, cookie);
      SecureZeroMemory(&cookie[0], cookie.size());
      break;
    }
    case IDM_DISCONNECT:
      zaZadIveDisconnect();
      m_connection.clear();
      UpdateStatusBar();
      break;
    case IDM_EXIT:
      DestroyWindow(m_hWnd);
      break;
    case IDM_ADD_TASK: {
      TaskSpec spec = m_settings.lastTask;
      if (AskTask(m_hWnd, spec)) {
        m_settings.lastTask = spec;
        m_settings.Save();
        StartTask(spec);
      }
      break;
    }
    case IDM_STOP_TASK:
    case IDM_CANCEL_TASK:
    case IDM_RELEASE_TASK:
      OnSelectedTask(id);
      break;
    case IDM_CLEAR_LIST:
      m_list.Clear();
      break;
    case IDM_USAGE:
      ShowUsage(m_hWnd);
      break;
    case IDM_ABOUT:
      MessageBoxA(m_hWnd,
                  "ZAZadIve sample host " GUI_HOST_VERSION_TEXT
                  "\n\nA window host of the ZAZadIve command service.",
                  "About", MB_OK | MB_ICONINFORMATION);
      break;
    default:
      break;
  }
}

bool MainWindow::Connect(const std::string& server, const std::string& cookie) {
  // The library stores both; a bad server or cookie leaves it disconnected.
  if (!zaZadIveConnect(server.c_str(), cookie.c_str())) {
    m_connection.clear();
    UpdateStatusBar();
    Fail("Not a server address (host[:port][/prefix]) or not a valid cookie: " + server);
    return false;
  }
  m_connection = server;
  m_settings.server = server;
  m_settings.Save();
  UpdateStatusBar();
  return true;
}

long MainWindow::StartTask(const TaskSpec& spec) {
  ICmdTask* pTask = zaZadIveGetService()->CreateTask();
  const std::string name = spec.module + "/" + spec.command;
  if (pTask == nullptr) {
    Fail("No task could be made for " + name);
    return -1;
  }
  pTask->SetModule(spec.module.c_str());
  pTask->SetCommand(spec.command.c_str());
  pTask->SetBody(spec.body.data(), static_cast<UINT>(spec.body.size()));
  if (!spec.cacheKey.empty()) pTask->SetCacheKey(spec.cacheKey.c_str());
  pTask->SetRunMode(spec.mode);
  if (spec.mode == CMD_RUN_PERIODIC) pTask->SetInterval(spec.intervalMs);
  // Watched before Start: its first report may come with the next message.
  const long taskId = pTask->GetTaskId();
  m_sink.Watch(pTask, name, spec.mode);
  if (!pTask->Start()) {
    m_sink.Forget(taskId);
    pTask->Release();
    Fail("The task " + name + " did not start.");
    return -1;
  }
  UpdateStatusBar();
  return taskId;
}

void MainWindow::OnSelectedTask(int id) {
  const long taskId = m_list.SelectedTaskId();
  ListSink::Watched* watched = m_sink.Find(taskId);
  if (watched == nullptr) {
    MessageBoxA(m_hWnd, "Select a row of a task that is not released yet.", kTitle,
                MB_OK | MB_ICONINFORMATION);
    return;
  }
  const std::string name = watched->name;
  ICmdTask* pTask = watched->pTask;
  if (id == IDM_STOP_TASK) {
    pTask->Stop();
    m_list.Add(taskId, name, "stopped", "", "");
  } else if (id == IDM_CANCEL_TASK) {
    pTask->Cancel();
    m_list.Add(taskId, name, "cancelled", "", "");
  } else {
    // A released task reports nothing more and must not be touched again.
    m_sink.Forget(taskId);
    pTask->Release();
    m_list.Add(taskId, name, "released", "", "");
  }
  UpdateStatusBar();
}

void MainWindow::UpdateStatusBar() {
  const std::string parts[] = {
      m_connection.empty() ? "Not connected" : "Connected to " + m_connection,
      "Tasks: " + std::to_string(m_sink.Tasks().size()),
      "Parts: " + std::to_string(m_sink.Parts()),
      "Statuses: " + std::to_string(m_sink.Statuses()),
  };
  for (int i = 0; i < 4; ++i) {
    SendMessageA(m_hStatus, SB_SETTEXTA, i, reinterpret_cast<LPARAM>(parts[i].c_str()));
  }
  UpdateToolbar();
}

bool MainWindow::StartTasksDone() const {
  if (m_startTaskIds.empty()) return false;
  for (long taskId : m_startTaskIds) {
    auto it = m_sink.Tasks().find(taskId);
    if (it == m_sink.Tasks().end()) return false;
    const ListSink::Watched& watched = it->second;
    // A periodic task has shown that it runs again once it answered twice.
    const int answersWanted = watched.mode == CMD_RUN_PERIODIC ? 2 : 1;
    if (watched.statuses == 0 && watched.completeAnswers < answersWanted) return false;
  }
  return true;
}

void MainWindow::OnEvent() {
  UpdateStatusBar();
  if (!m_options.quitAfterComplete || m_finishing || !StartTasksDone()) return;
  m_finishing = true;
  KillTimer(m_hWnd, kDeadlineTimer);
  RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  SetTimer(m_hWnd, kShownTimer, USER_TIMER_MINIMUM, nullptr);
}

void MainWindow::Finish(int exitCode) {
  m_exitCode = exitCode;
  if (!m_options.screenshotFile.empty() && !WriteScreenshot()) m_exitCode = 1;
  if (!m_options.rowsFile.empty() && !WriteRows()) m_exitCode = 1;
  PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

bool MainWindow::WriteRows() const {
  // Read back from the list view and the status bar themselves: what the
  // window shows, not what the sink meant to put there.
  std::ofstream out(m_options.rowsFile, std::ios::binary | std::ios::trunc);
  if (!m_failure.empty()) out << "failure\t" << m_failure << "\n";
  for (const auto& cells : m_list.ReadRows()) {
    out << "row";
    for (const std::string& cell : cells) out << '\t' << cell;
    out << "\n";
  }
  out << "status";
  for (int part = 0; part < 4; ++part) out << '\t' << StatusBarText(m_hStatus, part);
  // The exit code too, for a caller that cannot see it (a Wine desktop's).
  out << "\nexit\t" << m_exitCode << "\n";
  return static_cast<bool>(out.flush());
}

bool MainWindow::WriteScreenshot() const {
  // The whole window, its frame included, as a 24-bit BMP.
  RECT rect{};
  GetWindowRect(m_hWnd, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  HDC hWindowDC = GetWindowDC(m_hWnd);
  HDC hMemoryDC = CreateCompatibleDC(hWindowDC);
  HBITMAP hBitmap = CreateCompatibleBitmap(hWindowDC, width, height);
  HGDIOBJ hOld = SelectObject(hMemoryDC, hBitmap);
  BitBlt(hMemoryDC, 0, 0, width, height, hWindowDC, 0, 0, SRCCOPY);
  SelectObject(hMemoryDC, hOld);

  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;  // bottom up, as a BMP file keeps it
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  std::string pixels(static_cast<size_t>(stride) * static_cast<size_t>(height), '\0');
  const int lines = GetDIBits(hMemoryDC, hBitmap, 0, static_cast<UINT>(height), &pixels[0],
                              reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(hBitmap);
  DeleteDC(hMemoryDC);
  ReleaseDC(m_hWnd, hWindowDC);
  if (lines != height) return false;

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  std::ofstream out(m_options.screenshotFile, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info), sizeof info);
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  return static_cast<bool>(out.flush());
}

void MainWindow::Fail(const std::string& text) {
  if (!m_options.quitAfterComplete) {
    MessageBoxA(m_hWnd, text.c_str(), kTitle, MB_OK | MB_ICONWARNING);
    return;
  }
  if (m_finishing) return;
  m_finishing = true;
  m_failure = text;
  KillTimer(m_hWnd, kDeadlineTimer);
  SetTimer(m_hWnd, kShownTimer, USER_TIMER_MINIMUM, nullptr);
}

void MainWindow::Shutdown() {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (GetWindowPlacement(m_hWnd, &placement)) {
    const RECT& normal = placement.rcNormalPosition;
    m_settings.window = {normal.left, normal.top, normal.right - normal.left,
                         normal.bottom - normal.top};
  }
  m_settings.Save();
  if (m_libraryUp) {
    // Released tasks report nothing more; the sink goes before the library.
    while (!m_sink.Tasks().empty()) {
      auto it = m_sink.Tasks().begin();
      ICmdTask* pTask = it->second.pTask;
      m_sink.Forget(it->first);
      pTask->Release();
    }
    if (IQKCmdService* pService = zaZadIveGetService()) pService->RemoveEventSink(&m_sink);
    zaZadIveDisconnect();
    zaZadIveFini();
    m_libraryUp = false;
  }
  if (m_hFont != nullptr) DeleteObject(m_hFont);
}
