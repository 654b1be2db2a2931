// CWinApp: the application object. The most recently constructed one is
// what AfxGetApp returns while it lives.
#ifndef ZAZ_AFX_AFXWINAPP_H_
#define ZAZ_AFX_AFXWINAPP_H_

#include "AfxString.h"
#include "AfxWinThread.h"

class CWinApp : public CWinThread {
 public:
  // m_pszAppName is a copy of lpszAppName, or NULL.
  explicit CWinApp(LPCTSTR lpszAppName = NULL);
  ~CWinApp() override;

  BOOL InitInstance() override { return TRUE; }
  int ExitInstance() override { return 0; }

  LPCTSTR m_pszAppName;

 private:
  CString m_strAppName;
};

CWinApp* AFXAPI AfxGetApp();

#endif  // ZAZ_AFX_AFXWINAPP_H_
