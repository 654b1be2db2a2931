// qkcmd as a host of the library: a message-only window with its own message
// loop (or worker-thread delivery), one sink, and one task at a time.
#ifndef QKCMD_HOST_H_
#define QKCMD_HOST_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "AnswerOutput.h"
#include "AnswerProgress.h"
#include "Event.h"
#include "LogMirror.h"
#include "Options.h"
#include "Outcome.h"
#include "Printer.h"
#include "ProgressLine.h"
#include "RunFacts.h"
#include "ZAZadIve.h"
#include "ZAZadIve_c.h"

namespace qkcmd {

struct RunResult {
  long answers = 0;
  bool timedOut = false;      // --duration, or a once run's safety net, ended first
  bool timeoutEnded = false;  // it was the once run's safety net: no report came
  long waitedMs = 0;          // how long the safety net waited after the last part
  long lastAnswerCode = -1;   // 200 complete result, 304, 500; -1 none
  Outcome outcome;            // of the last answer
  std::string outputError;    // why -o or --output-dir could not be written
  AnswerProgress progress;    // of the answer in progress when the run ended
};

class Host final : public DORevEdo::IQKCmdServiceEvent {
 public:
  // output may be null.
  Host(Delivery delivery, Printer& printer, ProgressLine& progress, AnswerOutput* output,
       bool verbose);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Creates the window (window delivery), starts and connects the library
  // in dataDir, which must exist. On failure returns false with a one-line
  // reason.
  bool Start(const std::string& dataDir, const std::string& app, const std::string& lang,
             const std::string& server, const std::string& cookie, std::string& error);
  // Runs one task until spec.count answers (a once run: the library's one
  // report) or spec.duration seconds, then releases it. Returns false with a
  // reason when the task could not be started. With keep, the task stays
  // for RunAgain. Each task gets the next serial (1, 2, ...) as its id in the
  // events, the same on every system.
  bool RunTask(const TaskSpec& spec, RunResult& result, std::string& error, bool keep = false);
  // Cancels the kept task (so that its next request is composed afresh, with
  // the ETag time of its last answer) and starts it again.
  bool RunAgain(RunResult& result, std::string& error);
  void ReleaseKept();
  void Stop();
  // Stop, waiting no longer than bound for the library's end: false when it
  // is still ending then (it waits for WinInet to let go of a run that one
  // of its bounds cut off), and the process is to end without it
  // (EndProcessNow). The host is stopped either way.
  bool StopWithin(std::chrono::milliseconds bound);

  // IQKCmdServiceEvent
  void OnCmdResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) override;
  void OnCmdStatus(long nTaskId, long nCode, const CString& strText) override;

 private:
  static LRESULT CALLBACK WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void Handle(const Event& event);
  void OnTick();
  void Deliver(Event event);
  bool Drive(DORevEdo::ICmdTask* task, long serial, const TaskSpec& spec, RunResult& result,
             std::string& error);
  void LoopWindow();
  void LoopWorker();
  long SecondsToNextRun() const;
  void EndAnswer(const Event& event);
  // Stop's first steps: no more events, no kept task, no connection.
  void Unhook();
  // Its last: the log's last lines and the window.
  void Finish();
  void Describe(const AnswerEnd& end, const zaz_failure& failure, const Outcome& outcome);

  Delivery delivery_;
  Printer& printer_;
  ProgressLine& progressLine_;
  AnswerOutput* output_;
  bool verbose_;
  LogMirror logMirror_;
  RunFacts facts_;             // of the answer in progress, from the log (for -v)
  long firstPartAtMs_ = -1;    // local time of day of its first part
  long answerStartAtMs_ = -1;  // ... of its start as qkcmd saw it
  HWND hWnd_ = nullptr;
  bool started_ = false;

  // The task being run; the sink may look at it from the worker thread.
  std::mutex taskMutex_;
  DORevEdo::ICmdTask* task_ = nullptr;
  long taskId_ = 0;      // the library's
  long taskSerial_ = 0;  // qkcmd's, in the events
  long lastSerial_ = 0;
  long keptSerial_ = 0;
  DORevEdo::ICmdTask* kept_ = nullptr;
  TaskSpec keptSpec_;

  // Worker delivery: events handed from the worker thread to the main thread.
  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<Event> queue_;

  // The run in progress (main thread only).
  const TaskSpec* spec_ = nullptr;
  RunResult* result_ = nullptr;
  bool done_ = false;
  std::chrono::steady_clock::time_point durationEnd_;
  bool haveDuration_ = false;
  std::chrono::milliseconds net_{0};  // a once run's safety net; zero: none
  std::chrono::steady_clock::time_point netEnd_;
  std::chrono::steady_clock::time_point lastAnswerAt_;

  class Ticker;
  std::unique_ptr<Ticker> ticker_;
};

}  // namespace qkcmd

#endif  // QKCMD_HOST_H_
