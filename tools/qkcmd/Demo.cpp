#include "Demo.h"

#include <cstdio>

namespace qkcmd {

#if !defined(QKCMD_WITH_DEMO_SERVER)
int RunDemo(const Options&) {
  std::fprintf(stderr, "qkcmd: this build has no built-in server, so no demo; run qkcmd-server "
                       "and point qkcmd at it with --server\n");
  return 2;
}
#endif

}  // namespace qkcmd
