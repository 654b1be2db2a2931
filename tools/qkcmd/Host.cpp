/*
 * Runs tasks through the library and turns its callbacks into printed events, output files and a
 * RunResult. Start must succeed before RunTask, which creates a task and passes it to Drive; Drive
 * loops until done_ is set. The sink callbacks build an Event, and Deliver handles it at once
 * (window) or queues it for LoopWorker, so that Handle and OnTick run on the loop's thread. Handle
 * passes the last event of an answer to EndAnswer. taskMutex_ guards the current task and
 * queueMutex_ the queue; Stop or StopWithin ends the library.
 */
#include "Host.h"

#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "DataFolder.h"
#include "FailureOutcome.h"
#include "HeadLines.h"
#include "ZAZadIve_c.h"

namespace qkcmd {
namespace {

const UINT kTickMessage = WM_USER + 0x200;
const char kWindowClass[] = "qkcmdNotifyWindow";
Host* g_host = nullptr;  // the window procedure's way back to the host

}  // namespace

// Wakes the main loop once a second, for the live status line and the
// --duration deadline.
class Host::Ticker {
 public:
  explicit Ticker(std::function<void()> onTick) : onTick_(std::move(onTick)) {
    // Started in the constructor's body, when all the members that Loop uses exist.
    thread_ = std::thread([this] { Loop(); });
  }
  ~Ticker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    // After the join no tick is running or can follow, so whatever onTick_ captured may go away.
    thread_.join();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      // Waits a quarter of a second, or less when the destructor sets stop_ and notifies.
      if (wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; })) break;
      // The callback runs without the lock, so the destructor can set stop_ meanwhile and need not
      // wait for it to do so.
      lock.unlock();
      onTick_();
      lock.lock();
    }
  }

  std::function<void()> onTick_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

Host::Host(Delivery delivery, Printer& printer, ProgressLine& progress, AnswerOutput* output,
           bool verbose)
    : delivery_(delivery),
      printer_(printer),
      progressLine_(progress),
      output_(output),
      verbose_(verbose) {
  // WndProc is static and reaches the host through this pointer, so only one Host may exist at a
  // time.
  g_host = this;
}

Host::~Host() {
  Stop();
  g_host = nullptr;
}

bool Host::Start(const std::string& dataDir, const std::string& app, const std::string& lang,
                 const std::string& server, const std::string& cookie, std::string& error) {
  if (delivery_ == Delivery::kWindow) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &Host::WndProc;
    wc.lpszClassName = kWindowClass;
#if defined(_WIN32)
    wc.hInstance = GetModuleHandleA(nullptr);
#endif
    // The result is not looked at: a class that is already registered still serves, and if there
    // is none, CreateWindowExA fails and reports it.
    RegisterClassA(&wc);
    // HWND_MESSAGE makes a message-only window: it is never shown and only receives what is posted
    // or sent to it.
    hWnd_ = CreateWindowExA(0, kWindowClass, "qkcmd", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            wc.hInstance, nullptr);
    if (!hWnd_) {
      error = "cannot create the notification window";
      return false;
    }
  }
  // The log tells whether the cache answered and when the request went
  // out (for -v), and why a connection was refused.
  logMirror_.Enable(LogFolderOf(dataDir), verbose_, [this](const std::string& line) {
    // Read before Take, so that the change from no request to a request is noticed once per
    // answer.
    const bool requested = facts_.requestAtMs >= 0;
    facts_.Take(line, taskId_);
    // A periodic run's next answer starts with its request, not its first part.
    if (!requested && facts_.requestAtMs >= 0 && result_ && result_->answers > 0) {
      progressLine_.AnswerStarts(std::chrono::steady_clock::now());
    }
  });
  logMirror_.SkipExisting();  // earlier runs' lines stay out
  // -v shows the heads; reading them costs, so only then.
  zaz_set_keep_exchange(verbose_ ? 1 : 0);
  if (!DORevEdo::zaZadIveInit(hWnd_, CString(dataDir.c_str()), CString(app.c_str()),
                              CString(lang.c_str()))) {
    error = "the library did not start in " + dataDir;
    return false;
  }
  // Set before the connection is tried, so that Stop still shuts the library down after refused
  // settings.
  started_ = true;
  if (!DORevEdo::zaZadIveConnect(CString(server.c_str()),
                                 CString(cookie.data(), static_cast<int>(cookie.size())))) {
    // Brings in the log lines written so far, so that facts_.refusedConnect can hold the library's
    // own reason before the error is put together.
    logMirror_.Pump();
    error =
        "the library refused the connection settings: " +
        (facts_.refusedConnect.empty()
             ? std::string(
                   "the server must be [http://|https://]HOST[:PORT][/PREFIX] and the cookie must "
                   "hold no control character or space")
             : facts_.refusedConnect);
    return false;
  }
  DORevEdo::zaZadIveGetService()->AddEventSink(this);
  return true;
}

// The first half of stopping: the kept task goes back, then the sink is removed and the connection
// closed, all while the library is still running.
void Host::Unhook() {
  ReleaseKept();
  if (!started_) return;
  DORevEdo::IQKCmdService* service = DORevEdo::zaZadIveGetService();
  if (service) service->RemoveEventSink(this);
  DORevEdo::zaZadIveDisconnect();
}

// Runs after the library has ended, so that its last log lines are mirrored too and the window
// outlives the notifications posted to it.
void Host::Finish() {
  logMirror_.Pump();
  if (hWnd_) {
    DestroyWindow(hWnd_);
    hWnd_ = nullptr;
  }
}

// Can be called again, as the destructor does: started_ and hWnd_ are cleared on the first pass,
// so the second does not repeat the shutdown.
void Host::Stop() {
  Unhook();
  if (started_) {
    DORevEdo::zaZadIveFini();
    started_ = false;
  }
  Finish();
}

// Like Stop, but waits for the library's end no longer than bound. False means that it was still
// ending, on a thread left to itself, and that Finish was not run here.
bool Host::StopWithin(std::chrono::milliseconds bound) {
  Unhook();
  if (started_) {
    // Cleared before the thread starts, so that a later Stop does not call zaZadIveFini a second
    // time.
    started_ = false;
    // Shared with the thread, which may outlive this call by as long as
    // the process lasts.
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> end = ended->get_future();
    std::thread fini([ended] {
      DORevEdo::zaZadIveFini();
      ended->set_value();
    });
    if (end.wait_for(bound) != std::future_status::ready) {
      fini.detach();
      return false;
    }
    fini.join();
  }
  Finish();
  return true;
}

// True when the task started; how the command went is in result. The host owns the task: it is
// released here, or held in kept_ when keep is set and the start succeeded. At most one task is
// kept, so an earlier one is released first.
bool Host::RunTask(const TaskSpec& spec, RunResult& result, std::string& error, bool keep) {
  ReleaseKept();
  DORevEdo::ICmdTask* task = DORevEdo::zaZadIveGetService()->CreateTask();
  task->SetModule(CString(spec.module.c_str()));
  task->SetCommand(CString(spec.command.c_str()));
  task->SetCacheKey(CString(spec.cacheKey.c_str()));
  task->SetUserId(CString(spec.userId.c_str()));
  task->SetRunMode(spec.runMode);
  task->SetInterval(spec.intervalMs);
  task->SetTimeout(spec.timeoutMs);
  // The bounds beside the time-out are the C interface's, which takes the
  // C++ task as it is.
  zaz_task* bounds = reinterpret_cast<zaz_task*>(task);
  zaz_task_set_run_deadline(bounds, static_cast<int32_t>(spec.maxTimeMs));
  zaz_task_set_min_speed(bounds, static_cast<int32_t>(spec.speedLimit),
                         static_cast<int32_t>(spec.speedTime));
  task->SetBody(spec.body.data(), static_cast<UINT>(spec.body.size()));
  // The host's own number for the task, which events carry instead of the library's id. RunAgain
  // uses it again, so both runs show the same task.
  const long serial = ++lastSerial_;
  bool ok = Drive(task, serial, spec, result, error);
  if (keep && ok) {
    kept_ = task;
    keptSerial_ = serial;
    // A copy, because the caller's spec may be gone by the time RunAgain needs it.
    keptSpec_ = spec;
  } else {
    task->Release();
  }
  return ok;
}

// Needs an earlier RunTask with keep. It starts the same task object again with the settings it
// already has.
bool Host::RunAgain(RunResult& result, std::string& error) {
  if (!kept_) {
    error = "no task to run again";
    return false;
  }
  kept_->Cancel();
  return Drive(kept_, keptSerial_, keptSpec_, result, error);
}

void Host::ReleaseKept() {
  if (kept_) kept_->Release();
  kept_ = nullptr;
}

// Runs one started task to its end on the calling thread. spec_ and result_ point at the caller's
// objects for this call only; Handle and OnTick do nothing while result_ is null.
bool Host::Drive(DORevEdo::ICmdTask* task, long serial, const TaskSpec& spec, RunResult& result,
                 std::string& error) {
  spec_ = &spec;
  result_ = &result;
  result = RunResult{};
  done_ = false;
  // A once run ends on the library's report, which its own bounds make
  // sure of; the safety net only ends one whose report was lost, and it
  // starts again with every part, so an answer still coming is never cut.
  auto now = std::chrono::steady_clock::now();
  lastAnswerAt_ = now;
  net_ = OnceSafetyNet(spec);
  netEnd_ = now + net_;
  const std::chrono::milliseconds duration = DurationLimit(spec);
  haveDuration_ = duration.count() > 0;
  durationEnd_ = now + duration;
  facts_ = RunFacts{};
  firstPartAtMs_ = -1;
  answerStartAtMs_ = NowTimeOfDayMs();
  progressLine_.AnswerStarts(now);
  {
    // The task must be known before Start, because the callbacks drop events whose id is not
    // taskId_ and a first part can come at once.
    std::lock_guard<std::mutex> lock(taskMutex_);
    task_ = task;
    taskId_ = task->GetTaskId();
    taskSerial_ = serial;
  }

  bool ok = task->Start();
  if (!ok) {
    error =
        "the task did not start: it needs a module, a command, an interval when periodic, and "
        "no CR, LF or NUL in any setting";
  } else {
    if (delivery_ == Delivery::kWindow) {
      // GetMessageA blocks, so the tick is posted as a message: this wakes the loop and makes
      // OnTick run on its thread.
      ticker_ =
          std::make_unique<Ticker>([hWnd = hWnd_] { PostMessageA(hWnd, kTickMessage, 0, 0); });
      LoopWindow();
    } else {
      // Only wakes the loop; LoopWorker calls OnTick itself, on its own thread.
      ticker_ = std::make_unique<Ticker>([this] { queueReady_.notify_all(); });
      LoopWorker();
    }
    ticker_.reset();
  }

  {
    // Later callbacks find no task and return. Taking the lock also waits for a callback that is
    // still in GetData, so the caller can release the task afterwards.
    std::lock_guard<std::mutex> lock(taskMutex_);
    task_ = nullptr;
    taskId_ = 0;
    taskSerial_ = 0;
  }
  progressLine_.Clear();
  logMirror_.Pump();
  spec_ = nullptr;
  result_ = nullptr;
  return ok;
}

void Host::LoopWindow() {
  MSG msg;
  while (!done_) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    // GetMessageA gives 0 for WM_QUIT and -1 for an error; either ends the run.
    if (got <= 0) break;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void Host::LoopWorker() {
  // The lock is held only around the queue and given up for Handle and OnTick, so the library's
  // threads can queue events while one is being printed.
  std::unique_lock<std::mutex> lock(queueMutex_);
  while (!done_) {
    // There is no predicate, as waking for nothing is harmless: the queue is checked each time. A
    // notification sent while nobody waited is made up for by the next tick or by the one-second
    // limit.
    queueReady_.wait_for(lock, std::chrono::seconds(1));
    while (!queue_.empty() && !done_) {
      Event event = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      Handle(event);
      lock.lock();
    }
    lock.unlock();
    OnTick();
    lock.lock();
  }
  // Events still queued when done_ was set are dropped unprinted.
  queue_.clear();
}

LRESULT CALLBACK Host::WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CMDSVC_NOTIFY) {
    unsigned char* record = nullptr;
    CString text;
    auto type = static_cast<DORevEdo::CMDNotifyType>(wParam);
    DORevEdo::qkCmdGetNotify(static_cast<int>(lParam), &record, text, nullptr, type);
    // Calls the sinks from here, so with window delivery OnCmdResult and OnCmdStatus run on the
    // loop's thread and Deliver can call Handle directly.
    DORevEdo::zaZadIveFireUIEvent(type, record, text);  // frees the record
    return 0;
  }
  if (msg == kTickMessage) {
    if (g_host) g_host->OnTick();
    return 0;
  }
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}

void Host::OnCmdResult(long nTaskId, long nSeqNo, long nTotalNo, long bComplete) {
  Event event;
  event.kind = Event::Kind::kResult;
  event.seq = nSeqNo;
  event.total = nTotalNo;
  event.complete = bComplete != 0;
  {
    // Held through GetData, so that Drive cannot give up the task while its part is being fetched.
    std::lock_guard<std::mutex> lock(taskMutex_);
    if (!task_ || nTaskId != taskId_) return;  // a task of an earlier run
    event.task = taskSerial_;
    BYTE* data = nullptr;
    UINT length = 0;
    if (task_->GetData(nSeqNo, &data, &length, TRUE)) {
      event.fetched = true;
      event.data.assign(reinterpret_cast<const char*>(data), length);
    }
    // The bytes were copied into the event above. Deleting a null pointer does nothing, so this
    // also serves when no buffer was handed out.
    delete[] data;
  }
  Deliver(std::move(event));
}

void Host::OnCmdStatus(long nTaskId, long nCode, const CString& strText) {
  Event event;
  event.kind = Event::Kind::kStatus;
  event.code = nCode;
  // Copied by length, since a queued event outlives strText and the text may hold a NUL.
  event.text.assign(static_cast<const char*>(strText), static_cast<size_t>(strText.GetLength()));
  {
    std::lock_guard<std::mutex> lock(taskMutex_);
    if (!task_ || nTaskId != taskId_) return;
    event.task = taskSerial_;
  }
  Deliver(std::move(event));
}

void Host::Deliver(Event event) {
  if (delivery_ == Delivery::kWindow) {
    Handle(event);  // already on the UI thread
    return;
  }
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(event));
  }
  queueReady_.notify_all();
}

void Host::Handle(const Event& event) {
  // Once done_ is set, events that are still coming are neither printed nor counted.
  if (done_ || !result_) return;
  progressLine_.Clear();
  logMirror_.Pump();  // the library's lines up to this event come first
  printer_.Print(event);
  std::string error;
  // Take comes first in the condition, so later events are still offered to the output after a
  // failure, while only the first error is kept.
  if (output_ && !output_->Take(event, error) && result_->outputError.empty()) {
    result_->outputError = error;
  }
  if (event.kind == Event::Kind::kResult) {
    // Each part moves the safety net's end forward. The end set by --duration stays where it is.
    netEnd_ = std::chrono::steady_clock::now() + net_;
    result_->progress.OnPart(event.seq, event.total);
    progressLine_.Part(event.seq, event.total, event.data.size(), std::chrono::steady_clock::now());
    if (firstPartAtMs_ < 0) firstPartAtMs_ = NowTimeOfDayMs();
  }
  if (!event.EndsAnswer()) return;
  EndAnswer(event);
  // A once run has one answer only: waiting for more would never end. The
  // loop looks at done_ after every message or event.
  if (spec_->runMode == DORevEdo::CMD_RUN_ONCE ||
      (spec_->count > 0 && result_->answers >= spec_->count)) {
    done_ = true;
  }
}

// Closes one answer and makes ready for the next. Describe and FromFailure read the progress, the
// facts and the times, so the resets must come after them. Each answer overwrites outcome and
// lastAnswerCode, so a periodic run ends up with those of its last answer.
void Host::EndAnswer(const Event& event) {
  lastAnswerAt_ = std::chrono::steady_clock::now();
  ++result_->answers;
  AnswerEnd end;
  end.complete = event.kind == Event::Kind::kResult;
  // A complete answer has no status event, so it counts as 200; otherwise the status's own code
  // stands, such as 304.
  end.code = end.complete ? 200 : event.code;
  end.text = event.text;
  end.partsInOrder = result_->progress.partsInOrder();
  end.total = result_->progress.total();
  end.timeoutMs = spec_->timeoutMs;
  result_->lastAnswerCode = end.code;
  // The library keeps the class of a run's failure before it reports the
  // status, so it is there for this one.
  zaz_failure failure{};
  if (!end.complete && zaz_task_last_failure(static_cast<int32_t>(taskId_), &failure) != ZAZ_OK) {
    // When the lookup fails, a zeroed record makes sure that FromFailure does not go by
    // half-filled fields.
    failure = zaz_failure{};
  }
  result_->outcome = FromFailure(end, failure);
  if (verbose_) Describe(end, failure, result_->outcome);
  result_->progress.Reset();
  progressLine_.AnswerEnds();
  facts_ = RunFacts{};
  firstPartAtMs_ = -1;
  answerStartAtMs_ = NowTimeOfDayMs();
}

namespace {

// The HTTP status the answer came with, as far as the run got to know it.
std::string HttpStatusOf(const AnswerEnd& end, const zaz_failure& failure) {
  if (failure.kind == ZAZ_FAIL_HTTP_STATUS || failure.kind == ZAZ_FAIL_PROXY_AUTH) {
    return std::to_string(failure.code);
  }
  if (end.code == 304) return "304";
  // Worked out, not read: parts, a server status or a fault in the content mean that an answer
  // came over HTTP 200. With no failure class and no parts, code 404 still gives "200", but code
  // 500 gives "none".
  const bool answered =
      end.complete || end.partsInOrder > 0 || failure.kind == ZAZ_FAIL_SERVER_STATUS ||
      failure.kind == ZAZ_FAIL_DAMAGED || failure.kind == ZAZ_FAIL_TOO_LARGE ||
      failure.kind == ZAZ_FAIL_ENCODING || (failure.kind == ZAZ_FAIL_NONE && end.code != 500);
  return answered ? "200" : "none";
}

}  // namespace

void Host::Describe(const AnswerEnd& end, const zaz_failure& failure, const Outcome& outcome) {
  const long now = NowTimeOfDayMs();
  auto since = [](long from, long to) {
    // A negative time marks something that has not happened and is shown as "-".
    if (from < 0 || to < 0) return std::string("-");
    long ms = to - from;
    // The times are milliseconds of the day: from 86399900 to 100 the difference is -86399800, and
    // adding a day makes it 200 ms.
    if (ms < 0) ms += 24L * 3600 * 1000;  // past midnight
    return std::to_string(ms) + " ms";
  };
  const std::string http = HttpStatusOf(end, failure);
  // Parts that came without a request having gone out can only be from the cache.
  const bool fromCache = result_->progress.partsInOrder() > 0 && !facts_.requestSent;
  // Without a request in the log, the times count from the moment this answer began to be waited
  // for.
  const long start = facts_.requestAtMs >= 0 ? facts_.requestAtMs : answerStartAtMs_;
  // The exchange is the last run's: an answer from the cache had none.
  std::string headTime = "-";
  if (facts_.requestSent) {
    char* request = nullptr;
    char* response = nullptr;
    int32_t msToHead = -1;
    if (zaz_task_last_exchange(static_cast<int32_t>(taskId_), &request, &response, &msToHead) ==
        ZAZ_OK) {
      std::fputs(HeadLines(request, "> ").c_str(), stderr);
      std::fputs(HeadLines(response, "< ").c_str(), stderr);
      if (msToHead >= 0) headTime = std::to_string(msToHead) + " ms";
      // Both heads are handed over on ZAZ_OK and must be freed here with the library's own
      // function.
      zaz_free(request);
      zaz_free(response);
    }
  }
  std::fprintf(stderr,
               "qkcmd: answer %ld: %s, HTTP status %s, from the %s; after the send: headers %s; "
               "after the request's start: first part %s, end %s; log %s\n",
               result_->answers, outcome.exitCode == kExitOk ? "ok" : outcome.reason.c_str(),
               http.c_str(), fromCache ? "cache" : "server", headTime.c_str(),
               since(start, firstPartAtMs_).c_str(), since(start, now).c_str(),
               logMirror_.lastFile().empty() ? "(none)" : logMirror_.lastFile().c_str());
  std::fflush(stderr);
}

// Ends the run when the safety net or --duration is over, else refreshes the status line and the
// log. It only sets done_; the loop sees that once this returns.
void Host::OnTick() {
  if (done_ || !result_) return;
  const auto now = std::chrono::steady_clock::now();
  // A zero net_ means that there is no safety net, as OnceSafetyNet gives for periodic runs.
  const bool netEnded = net_.count() > 0 && now >= netEnd_;
  if (netEnded || (haveDuration_ && now >= durationEnd_)) {
    result_->timedOut = true;
    // Tells a lost report from the end of --duration, since timedOut is set for both.
    result_->timeoutEnded = netEnded;
    result_->waitedMs = static_cast<long>(net_.count());
    done_ = true;
    return;
  }
  progressLine_.Tick(now, SecondsToNextRun());
  logMirror_.Pump();
}

// Gives -1 when no next run is due, else whole seconds, rounded down, counted from the end of the
// last answer. With an interval of 5000 ms and 1200 ms gone, it gives 3; once the time is past, 0.
long Host::SecondsToNextRun() const {
  if (!spec_ || spec_->runMode != DORevEdo::CMD_RUN_PERIODIC) return -1;
  auto next = lastAnswerAt_ + std::chrono::milliseconds(spec_->intervalMs);
  auto left =
      std::chrono::duration_cast<std::chrono::seconds>(next - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<long>(left.count());
}

}  // namespace qkcmd
