// Module-wide objects of the library: the log, the application object and the
// two singletons behind the exports.
#ifndef ZAZADIVE_SVC_MODULE_H_
#define ZAZADIVE_SVC_MODULE_H_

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

#endif  // ZAZADIVE_SVC_MODULE_H_
