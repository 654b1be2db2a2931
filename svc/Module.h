// Module-wide objects of the library: the log, the application object and the
// two singletons behind the exports.
//
// The singletons are made on the host's thread (zaZadIveInit makes both
// before any thread of the service exists) and destroyed by zaZadIveFini
// only after every thread that could deliver has stopped; the other threads
// only find them.
#ifndef ZAZ_SVC_MODULE_H_
#define ZAZ_SVC_MODULE_H_

#include "ZAZadIve.h"

namespace DORevEdo {
class CQKCmdService;
}
class CUINotifier;

// The service singleton, created on first use. Never null except when
// allocation fails.
DORevEdo::CQKCmdService* GetCmdService();

// The channel singleton, created on first use.
CUINotifier* GetUINotifier();

// The channel if it exists, never creating one. Everything that delivers a
// report goes through this, so that a report that comes late during shut-down
// cannot bring a stray channel into being.
CUINotifier* FindUINotifier();

// Destroys the service (which stops every thread that can deliver), then the
// channel. What zaZadIveFini does before finalising the log.
void DestroySingletons();

#endif  // ZAZ_SVC_MODULE_H_
