// What every function of the C interface shares: no exception leaves it,
// and every buffer it hands out comes from one allocator that zaz_free
// matches.
#ifndef ZAZ_SVC_CAPI_CALLGUARD_H_
#define ZAZ_SVC_CAPI_CALLGUARD_H_

#include <cstddef>
#include <new>

#include "ZAZadIve.h"
#include "ZAZadIve_c.h"

namespace DORevEdo {

// Runs body (returning a ZAZ_ code) and turns whatever it throws into one.
template <class Body>
int CallGuarded(const Body& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return ZAZ_E_NOMEM;
  } catch (CMemoryException* e) {
    e->Delete();
    return ZAZ_E_NOMEM;
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  return ZAZ_E_FAILED;
}

// A zero-terminated copy of nLength bytes, freed with zaz_free; null when
// memory is short.
char* CopyOut(const char* pBytes, size_t nLength);

// The copy of strText to *ppText and its length to *pnLength (may be null).
int HandOutString(const CString& strText, char** ppText, size_t* pnLength);

// Forgets the C interface's sinks and task handles once the service is
// gone, so that zaZadIveFini ends them as zaz_fini does.
void RetireCApi();

}  // namespace DORevEdo

#endif  // ZAZ_SVC_CAPI_CALLGUARD_H_
