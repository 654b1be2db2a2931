// The module's one log object, beside its class so that every layer that
// writes to it links without the service.
#include "outside/WZLog.h"

CWZLog g_Log;
