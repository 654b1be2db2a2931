/*
 * Tracks the current application object in one atomic pointer, set on construction.
 */
#include "AfxWinApp.h"

#include <atomic>

namespace {

std::atomic<CWinApp*> g_pCurrentApp{nullptr};

}  // namespace

CWinApp::CWinApp(LPCTSTR lpszAppName) : m_pszAppName(NULL), m_strAppName(lpszAppName) {
  if (lpszAppName != NULL) m_pszAppName = m_strAppName;
  m_bAutoDelete = FALSE;  // the application object is never a running thread
  g_pCurrentApp.store(this);
}

CWinApp::~CWinApp() {
  CWinApp* self = this;
  // Clears the pointer only if it still names this object, so destroying an older one leaves a
  // newer one registered.
  g_pCurrentApp.compare_exchange_strong(self, nullptr);
}

CWinApp* AfxGetApp() { return g_pCurrentApp.load(); }
