#ifndef ZAZ_TOOLS_QKCMD_SERVER_COMMANDCONTEXT_H_
#define ZAZ_TOOLS_QKCMD_SERVER_COMMANDCONTEXT_H_

#include <ctime>
#include <string>

#include "tools/frames/RequestBody.h"

namespace qkserver {

// Everything a command may look at to make its answer.
struct CommandContext {
  std::time_t now = 0;      // the server's clock
  std::time_t version = 0;  // the server's version time (versioned commands)
  std::string appId;        // the APPID header
  std::string query;        // the URL's query string, without '?'
  qkframes::CommandRequest request;
};

}  // namespace qkserver

#endif  // ZAZ_TOOLS_QKCMD_SERVER_COMMANDCONTEXT_H_
