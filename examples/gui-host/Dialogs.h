// The sample's dialogs, from the templates in gui-host.rc.
#ifndef ZAZ_EXAMPLES_GUI_HOST_DIALOGS_H_
#define ZAZ_EXAMPLES_GUI_HOST_DIALOGS_H_

#include <windows.h>

#include <string>

#include "StartOptions.h"

// Asks for host[:port][/prefix] and the cookie, typed unseen; an empty
// cookie means HOST_COOKIE's. false when the user cancels.
bool AskConnection(HWND hOwner, std::string& server, std::string& cookie);

// Asks for a task's module, command, body, cache key and how it runs.
bool AskTask(HWND hOwner, TaskSpec& spec);

// Shows the command line's options.
void ShowUsage(HWND hOwner);

// The environment's HOST_COOKIE, or empty.
std::string CookieFromEnvironment();

#endif  // ZAZ_EXAMPLES_GUI_HOST_DIALOGS_H_
