// The log's first failed write, kept for the service to tell the host.
//
// The log calls back on whatever thread was writing, perhaps with a lock of
// its caller held, so the reason is only stored here; the service's timer
// takes it and reports it as a status of task 0. Process-wide, like the log,
// so that a late failure never reaches a service that has gone.
#ifndef ZAZ_SVC_LOGFAILURENOTICE_H_
#define ZAZ_SVC_LOGFAILURENOTICE_H_

#include "afx.h"

namespace LogFailureNotice {

// Directs the module log's failures here (Init), or nowhere (Fini).
void Listen(bool bListen);

// The notice for the host, once per failure: TRUE and the text, or FALSE.
BOOL Take(CString* pText);

}  // namespace LogFailureNotice

#endif  // ZAZ_SVC_LOGFAILURENOTICE_H_
