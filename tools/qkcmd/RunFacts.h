// What the library's log says about the answer in progress, for -v: whether
// a request went out at all (else the cache answered) and when; and why a
// connection's settings were refused. How a run failed comes from the
// library's failure class instead.
#ifndef QKCMD_RUNFACTS_H_
#define QKCMD_RUNFACTS_H_

#include <string>

namespace qkcmd {

struct RunFacts {
  bool requestSent = false;    // a request went to the server (else: the cache answered)
  long requestAtMs = -1;       // local time of day of the request's start, in ms
  std::string refusedConnect;  // why zaZadIveConnect refused the server or cookie

  // One whole line of the log; taskId picks the lines of qkcmd's task.
  void Take(const std::string& line, long taskId);
};

// "2024-01-31 23:59:59.123 ..." -> ms since local midnight; -1 for no time.
long LineTimeOfDayMs(const std::string& line);
// Now, in the same measure as the log's times.
long NowTimeOfDayMs();

}  // namespace qkcmd

#endif  // QKCMD_RUNFACTS_H_
