// Ending qkcmd's process at once: for when its answer and exit status are
// out and the library's end is still waiting for WinInet to let go of a
// run that one of the library's bounds cut off (under Wine that lasts until
// WinInet's own receive time-out).
#ifndef QKCMD_PROCESSEND_H_
#define QKCMD_PROCESSEND_H_

namespace qkcmd {

// Flushes every C stream, then ends the process with exitCode, running no
// destructor and no module's detach: a thread may still be in the library.
[[noreturn]] void EndProcessNow(int exitCode);

}  // namespace qkcmd

#endif  // QKCMD_PROCESSEND_H_
