// The library's version for hosts of the C interface.
#include "ZAZadIveVersion.h"
#include "ZAZadIve_c.h"

extern "C" {

ZAZ_C_API const char* ZAZ_CALL zaz_version(void) { return ZAZ_VERSION_TEXT; }

}  // extern "C"
