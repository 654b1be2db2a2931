// The MFC-compatible layer: strings, collections, exceptions,
// synchronisation, time, files, threads and the application object, over
// the Win32 API (MinGW-w64's on Windows, platform/posix on Linux).
#ifndef ZAZ_AFX_AFX_H_
#define ZAZ_AFX_AFX_H_

#include <windows.h>

#include "AfxArray.h"
#include "AfxCriticalSection.h"
#include "AfxDefs.h"
#include "AfxEvent.h"
#include "AfxException.h"
#include "AfxFile.h"
#include "AfxFileException.h"
#include "AfxList.h"
#include "AfxMap.h"
#include "AfxObject.h"
#include "AfxSingleLock.h"
#include "AfxString.h"
#include "AfxSyncObject.h"
#include "AfxTime.h"
#include "AfxTimeSpan.h"
#include "AfxWinApp.h"
#include "AfxWinThread.h"

#endif  // ZAZ_AFX_AFX_H_
