// A plain TCP connect to the server, for the connect time that -v shows.
#ifndef QKCMD_REACHABILITY_H_
#define QKCMD_REACHABILITY_H_

#include <string>

namespace qkcmd {

// server is [http://|https://]HOST[:PORT][/PREFIX] (port 80, or 443 for https, when absent). How
// long a TCP connection to the server takes, in ms, on a connection of qkcmd's own (the library
// reports no such time); -1 with a reason when none is made.
double ConnectTimeMs(const std::string& server, std::string& reason);

}  // namespace qkcmd

#endif  // QKCMD_REACHABILITY_H_
