// The application object of the library. It does nothing of its own: all
// start-up work happens in zaZadIveInit, not at load.
#ifndef ZAZ_SVC_ZAZADIVEAPP_H_
#define ZAZ_SVC_ZAZADIVEAPP_H_

#include "afx.h"

class CZAZadIveApp : public CWinApp {
 public:
  CZAZadIveApp();

  DECLARE_MESSAGE_MAP()
};

extern CZAZadIveApp theApp;

#endif  // ZAZ_SVC_ZAZADIVEAPP_H_
