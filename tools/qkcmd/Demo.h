// qkcmd demo: the reference server's built-in commands in this process, on a
// free loopback port, and a titled walk through what the library does.
#ifndef QKCMD_DEMO_H_
#define QKCMD_DEMO_H_

#include "Options.h"

namespace qkcmd {

int RunDemo(const Options& opts);

}  // namespace qkcmd

#endif  // QKCMD_DEMO_H_
