// What the library's log says about the answer in progress: the HTTP
// status, the WinInet error of a failed connection, a damaged frame, whether
// a request went out at all and when, and whether the answer's headers came.
#ifndef QKCMD_RUNFACTS_H_
#define QKCMD_RUNFACTS_H_

#include <string>

namespace qkcmd {

struct RunFacts {
  long httpStatus = 0;         // a status other than 200 or 304 that ended the run
  long connectError = 0;       // the WinInet error number of the failed request
  bool damagedFrame = false;   // a frame with a wrong check byte or a refused part
  bool requestSent = false;    // a request went to the server (else: the cache answered)
  long requestAtMs = -1;       // local time of day of the request's start, in ms
  bool headersSeen = false;    // the run got as far as the answer's headers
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
