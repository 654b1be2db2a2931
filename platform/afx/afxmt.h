// Everything lives in afx.h.
#ifndef ZAZ_AFX_AFXMT_H_
#define ZAZ_AFX_AFXMT_H_

#include "afx.h"

#endif  // ZAZ_AFX_AFXMT_H_
