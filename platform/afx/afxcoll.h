// Everything lives in afx.h.
#ifndef ZAZ_AFX_AFXCOLL_H_
#define ZAZ_AFX_AFXCOLL_H_

#include "afx.h"

#endif  // ZAZ_AFX_AFXCOLL_H_
