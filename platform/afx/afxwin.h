// Everything lives in afx.h.
#ifndef ZAZ_AFX_AFXWIN_H_
#define ZAZ_AFX_AFXWIN_H_

#include "afx.h"

#endif  // ZAZ_AFX_AFXWIN_H_
