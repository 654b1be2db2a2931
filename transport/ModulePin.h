// KeepModuleLoaded: once this module has handed WinInet its status
// callback, it stays mapped for the rest of the process.
//
// WinInet calls the callback on threads of its own. A callback's last
// act in the module tells Fini that it is done, and the few instructions
// after it (the return through the module's frames) still run on
// WinInet's thread. No handle of that thread is ours to wait on, so the
// module cannot learn when the thread has left its code; were the host to
// unmap the module in that moment, the thread would return into nothing.
// Unloading after that keeps the code mapped; Fini still ends every thread
// and frees what the module holds.
#ifndef ZAZ_TRANSPORT_MODULEPIN_H_
#define ZAZ_TRANSPORT_MODULEPIN_H_

// Idempotent and safe from any thread. FALSE when the module could not be
// pinned (it is then unloaded as before).
bool KeepModuleLoaded();

#endif  // ZAZ_TRANSPORT_MODULEPIN_H_
