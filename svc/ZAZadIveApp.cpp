/*
 * Supplies an empty message map and passes no application name.
 */
#include "svc/ZAZadIveApp.h"

BEGIN_MESSAGE_MAP(CZAZadIveApp, CWinApp)
END_MESSAGE_MAP()

CZAZadIveApp::CZAZadIveApp() : CWinApp(nullptr) {}
