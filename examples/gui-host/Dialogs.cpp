#include "Dialogs.h"

#include <cstdlib>
#include <vector>

#include "resource.h"

namespace {

std::string ItemText(HWND hDlg, int id) {
  const int length = GetWindowTextLengthA(GetDlgItem(hDlg, id));
  std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
  GetDlgItemTextA(hDlg, id, text.data(), length + 1);
  std::string result(text.data());
  // The cookie passed through this buffer: leave nothing of it behind.
  SecureZeroMemory(text.data(), text.size());
  return result;
}

struct ConnectionFields {
  std::string* server;
  std::string* cookie;
};

INT_PTR CALLBACK ConnectProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* fields = reinterpret_cast<ConnectionFields*>(GetWindowLongPtrA(hDlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(hDlg, DWLP_USER, lParam);
      fields = reinterpret_cast<ConnectionFields*>(lParam);
      SetDlgItemTextA(hDlg, IDC_SERVER, fields->server->c_str());
      SetDlgItemTextA(hDlg, IDC_COOKIE_NOTE,
                      CookieFromEnvironment().empty()
                          ? "Empty: no cookie (HOST_COOKIE is not set)."
                          : "Empty: the cookie of the environment's HOST_COOKIE.");
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        *fields->server = ItemText(hDlg, IDC_SERVER);
        *fields->cookie = ItemText(hDlg, IDC_COOKIE);
        if (fields->cookie->empty()) *fields->cookie = CookieFromEnvironment();
        SetDlgItemTextA(hDlg, IDC_COOKIE, "");
        EndDialog(hDlg, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(hDlg, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

const char* const kModeNames[] = {"Once", "Periodically, every interval",
                                  "Again when the answer expires"};

INT_PTR CALLBACK TaskProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* spec = reinterpret_cast<TaskSpec*>(GetWindowLongPtrA(hDlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(hDlg, DWLP_USER, lParam);
      spec = reinterpret_cast<TaskSpec*>(lParam);
      SetDlgItemTextA(hDlg, IDC_MODULE, spec->module.c_str());
      SetDlgItemTextA(hDlg, IDC_COMMAND, spec->command.c_str());
      SetDlgItemTextA(hDlg, IDC_BODY, spec->body.c_str());
      SetDlgItemTextA(hDlg, IDC_CACHE_KEY, spec->cacheKey.c_str());
      SetDlgItemInt(hDlg, IDC_INTERVAL, static_cast<UINT>(spec->intervalMs), FALSE);
      for (const char* name : kModeNames) {
        SendDlgItemMessageA(hDlg, IDC_MODE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      }
      SendDlgItemMessageA(hDlg, IDC_MODE, CB_SETCURSEL, static_cast<WPARAM>(spec->mode), 0);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        const std::string module = ItemText(hDlg, IDC_MODULE);
        const std::string command = ItemText(hDlg, IDC_COMMAND);
        const auto mode =
            static_cast<long>(SendDlgItemMessageA(hDlg, IDC_MODE, CB_GETCURSEL, 0, 0));
        BOOL numeric = FALSE;
        const UINT interval = GetDlgItemInt(hDlg, IDC_INTERVAL, &numeric, FALSE);
        if (module.empty() || command.empty()) {
          MessageBoxA(hDlg, "A task needs a module and a command.", "Add a task",
                      MB_OK | MB_ICONWARNING);
          return TRUE;
        }
        if (mode == DORevEdo::CMD_RUN_PERIODIC && (!numeric || interval == 0)) {
          MessageBoxA(hDlg, "A periodic task needs an interval above 0 ms.", "Add a task",
                      MB_OK | MB_ICONWARNING);
          return TRUE;
        }
        spec->module = module;
        spec->command = command;
        spec->body = ItemText(hDlg, IDC_BODY);
        spec->cacheKey = ItemText(hDlg, IDC_CACHE_KEY);
        spec->mode = mode < 0 ? static_cast<long>(DORevEdo::CMD_RUN_ONCE) : mode;
        if (numeric) spec->intervalMs = static_cast<long>(interval);
        EndDialog(hDlg, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(hDlg, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK UsageProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM /*lParam*/) {
  if (msg == WM_INITDIALOG) {
    SetDlgItemTextA(hDlg, IDC_USAGE_TEXT, StartUsage());
    return TRUE;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(hDlg, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

bool AskConnection(HWND hOwner, std::string& server, std::string& cookie) {
  ConnectionFields fields{&server, &cookie};
  return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_CONNECT), hOwner,
                         ConnectProc, reinterpret_cast<LPARAM>(&fields)) == IDOK;
}

bool AskTask(HWND hOwner, TaskSpec& spec) {
  return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_TASK), hOwner, TaskProc,
                         reinterpret_cast<LPARAM>(&spec)) == IDOK;
}

void ShowUsage(HWND hOwner) {
  DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_USAGE), hOwner, UsageProc, 0);
}

std::string CookieFromEnvironment() {
  const char* cookie = std::getenv("HOST_COOKIE");
  return cookie != nullptr ? cookie : "";
}
