#include "WinInetEngine.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <system_error>

#include "WinInetRequest.h"
#include "WinInetTransfer.h"

namespace zaz_wininet {

// Stops the internal thread when the process ends, before the statics that
// libcurl relies on go away. The engine itself is never freed, so that a
// call from a later static destructor finds it shut down, not destroyed.
struct EngineAtExit {
  explicit EngineAtExit(Engine* e) : engine(e) {}
  ~EngineAtExit() { engine->Shutdown(); }
  EngineAtExit(const EngineAtExit&) = delete;
  EngineAtExit& operator=(const EngineAtExit&) = delete;
  Engine* engine;
};

zaz_posix::Mutex& EngineMutex() {
  // Never freed, like the engine.
  static zaz_posix::Mutex* mutex = new zaz_posix::Mutex;
  return *mutex;
}

Engine& Engine::Get() {
  static Engine* engine = new Engine();
  static EngineAtExit atExit(engine);
  return *engine;
}

Engine::Engine() : wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // One cookie store for the process, as WinInet has. A failure leaves
  // transfers without cookies rather than without a network.
  cookies_ = curl_share_init();
  if (cookies_ != nullptr) {
    curl_share_setopt(cookies_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(cookies_, CURLSHOPT_LOCKFUNC, &Engine::LockShare);
    curl_share_setopt(cookies_, CURLSHOPT_UNLOCKFUNC, &Engine::UnlockShare);
    curl_share_setopt(cookies_, CURLSHOPT_USERDATA, this);
  }
}

void Engine::LockShare(CURL*, curl_lock_data, curl_lock_access, void* self) {
  static_cast<Engine*>(self)->shareMu_.Lock();
}

void Engine::UnlockShare(CURL*, curl_lock_data, void* self) {
  static_cast<Engine*>(self)->shareMu_.Unlock();
}

void Engine::Shutdown() {
  std::thread thread;
  {
    Lock lock(*this);
    shutdown_ = true;
    Wake();
    Changed();
    // exit() inside a callback: the process ends on the internal thread
    // itself, which has no one to wait for.
    if (OnInternalThread()) return;
    thread.swap(thread_);
  }
  if (thread.joinable()) thread.join();
  if (cookies_ != nullptr) curl_share_cleanup(cookies_);
  cookies_ = nullptr;
  curl_global_cleanup();
}

std::shared_ptr<Object> Engine::FindAny(HINTERNET h) const {
  auto it = table_.find(reinterpret_cast<uintptr_t>(h));
  return it == table_.end() || it->second->closed ? nullptr : it->second;
}

std::shared_ptr<Object> Engine::Find(HINTERNET h, Kind kind, DWORD* error) const {
  if (shutdown_) {
    *error = ERROR_INTERNET_SHUTDOWN;
    return nullptr;
  }
  std::shared_ptr<Object> object = FindAny(h);
  if (object == nullptr) {
    *error = ERROR_INVALID_HANDLE;
  } else if (object->kind != kind) {
    *error = ERROR_INTERNET_INCORRECT_HANDLE_TYPE;
    object = nullptr;
  }
  return object;
}

uintptr_t Engine::TakeId() {
  // The lowest free value, as Windows hands them out: a value whose
  // HANDLE_CLOSING has been made soon names another handle.
  if (freeIds_.empty()) return nextId_++;
  const uintptr_t id = *freeIds_.begin();
  freeIds_.erase(freeIds_.begin());
  return id;
}

HINTERNET Engine::Add(const std::shared_ptr<Object>& object, const std::shared_ptr<Object>& parent,
                      DWORD* error) {
  if (shutdown_) {
    *error = ERROR_INTERNET_SHUTDOWN;
    return nullptr;
  }
  if (object->kind == Kind::kInternet) {
    if (!StartThread(error)) return nullptr;
    ++internetHandles_;
    object->timeouts = defaults_;
  }
  object->id = TakeId();
  if (parent != nullptr) {
    object->parent = parent;
    object->callback = parent->callback;
    object->timeouts = parent->timeouts;
    parent->children.push_back(object);
  }
  table_[object->id] = object;
  return reinterpret_cast<HINTERNET>(object->id);
}

void Engine::SetMaxConnsPerServer(DWORD value) {
  maxConns_ = value;
  if (running_) Post({Command::Op::kSetMaxConns, nullptr, static_cast<long>(value)});
}

bool Engine::StartThread(DWORD* error) {
  if (running_) return true;
  // A thread that ended takes no lock any more (see Run), so waiting for it
  // here cannot block on us.
  if (thread_.joinable()) thread_.join();
  multi_ = curl_multi_init();
  if (multi_ == nullptr) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(maxConns_));
  try {
    thread_ = std::thread(&Engine::Run, this);
  } catch (const std::system_error&) {
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
  threadId_ = thread_.get_id();
  running_ = true;
  // It looks at its queues before it first sleeps.
  woken_ = true;
  endWhenIdle_ = false;
  idleSince_.reset();
  return true;
}

void Engine::Wake() {
  // The internal thread looks at its queues before it sleeps again: while
  // it is awake, or once one wake-up is on its way, another is not needed.
  if (multi_ == nullptr || woken_ || OnInternalThread()) return;
  woken_ = true;
  ++wakeUps_;
  if (wakeFd_ < 0) {
    curl_multi_wakeup(multi_);
    return;
  }
  const uint64_t one = 1;
  // Fails only when the count is full, and then a wake-up is there anyway.
  if (write(wakeFd_, &one, sizeof one) < 0) return;
}

void Engine::WaitBegan(Clock::time_point deadline) {
  nextDeadline_ = std::min(nextDeadline_, deadline);
  waitsChanged_ = true;
  // A sleeping internal thread wakes by then anyway and looks again.
  if (deadline < sleepsUntil_) Wake();
}

void Engine::Queue(const Note& note) {
  outbox_.push_back(note);
  ++note.object->unmade;
  Wake();
}

void Engine::Post(Command command) {
  commands_.push_back(std::move(command));
  Wake();
}

void Engine::PostStart(const std::shared_ptr<RequestObject>& request) {
  Post({Command::Op::kStart, request, 0});
}

void Engine::PostResume(const std::shared_ptr<RequestObject>& request) {
  Post({Command::Op::kResume, request, 0});
}

void Engine::StartWaiting(RequestObject& request) {
  request.waitingSince = Clock::now();
  WaitBegan(request.waitingSince + std::chrono::milliseconds(request.timeouts.receiveMs));
}

void Engine::ReceiveTimeoutChanged(Object& object) {
  if (object.kind != Kind::kRequest) return;
  const auto& request = static_cast<const RequestObject&>(object);
  if (!request.Waiting()) return;
  // A shorter time-out may end the wait sooner; a longer one leaves an
  // early look over the deadlines, which finds nothing due.
  WaitBegan(request.waitingSince + std::chrono::milliseconds(request.timeouts.receiveMs));
}

// ------------------------------------------------------------ closing

DWORD Engine::Close(HINTERNET h) {
  std::vector<Note> closings;
  {
    Lock lock(*this);
    std::shared_ptr<Object> object = FindAny(h);
    if (object == nullptr) return shutdown_ ? ERROR_INTERNET_SHUTDOWN : ERROR_INVALID_HANDLE;
    CloseTree(object, &closings);
    Changed();
  }
  MakeClosings(std::move(closings));
  return 0;
}

void Engine::MakeClosings(std::vector<Note> closings) {
  while (!closings.empty()) {
    std::vector<Note> next;
    for (const Note& note : closings) {
      Deliver(note);
      Lock lock(*this);
      RetireLocked(note.object, &next);
    }
    closings.swap(next);
  }
}

void Engine::CloseTree(const std::shared_ptr<Object>& object, std::vector<Note>* now) {
  for (const std::shared_ptr<Object>& child :
       std::vector<std::shared_ptr<Object>>(object->children)) {
    if (!child->closed) CloseTree(child, now);
  }
  // A blocking call wakes up with the handle closed.
  object->closed = true;
  if (object->kind == Kind::kInternet) --internetHandles_;
  if (object->kind == Kind::kRequest) Abandon(std::static_pointer_cast<RequestObject>(object));
  FinishIfIdle(object, now);
}

void Engine::Abandon(const std::shared_ptr<RequestObject>& request) {
  if (!request->sent || request->done) return;
  // Closing ends what is pending on the handle (its REQUEST_COMPLETE says
  // so, before HANDLE_CLOSING) and discards the rest of the answer: the
  // transfer goes at once, and its connection with it, half read as it is.
  TransferEnded(*this, request, ERROR_INTERNET_OPERATION_CANCELLED);
  if (!shutdown_) Post({Command::Op::kRemove, request, 0});
}

void Engine::FinishIfIdle(const std::shared_ptr<Object>& object, std::vector<Note>* now) {
  if (!object->closed || object->finished || !object->children.empty()) return;
  if (object->kind == Kind::kRequest) {
    auto request = std::static_pointer_cast<RequestObject>(object);
    if (request->Pending()) return;
    // What came before the close is reported before it.
    ReportReceived(*this, request);
  }
  object->finished = true;
  Note closing;
  closing.object = object;
  closing.context = object->context;
  closing.status = INTERNET_STATUS_HANDLE_CLOSING;
  closing.info = Note::Info::kHandle;
  // Made after all else of the handle, and never while another thread is
  // inside a notification for it; the internal thread makes one at a time.
  if (now != nullptr && object->unmade == 0 && object->deliverers.empty() && !OnInternalThread()) {
    now->push_back(closing);
  } else {
    Queue(closing);
  }
}

void Engine::Retire(const std::shared_ptr<Object>& object) {
  Lock lock(*this);
  RetireLocked(object, nullptr);
}

void Engine::RetireLocked(const std::shared_ptr<Object>& object, std::vector<Note>* now) {
  object->retired = true;
  table_.erase(object->id);
  freeIds_.insert(object->id);
  if (object->parent != nullptr) {
    std::vector<std::shared_ptr<Object>>& siblings = object->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), object), siblings.end());
    FinishIfIdle(object->parent, now);
  }
  // The last handle is gone: the internal thread's idle time begins, which
  // it can only count awake.
  if (table_.empty()) Wake();
  Changed();
}

// ------------------------------------------------------------ delivery

void Engine::Invoke(const Note& note, INTERNET_STATUS_CALLBACK callback) {
  if (callback == nullptr || note.context == 0) return;
  INTERNET_ASYNC_RESULT result = note.result;
  DWORD count = note.count;
  HINTERNET handle = reinterpret_cast<HINTERNET>(note.object->id);
  LPVOID info = nullptr;
  DWORD length = 0;
  switch (note.info) {
    case Note::Info::kResult:
      info = &result;
      length = sizeof(result);
      break;
    case Note::Info::kCount:
      info = &count;
      length = sizeof(count);
      break;
    case Note::Info::kHandle:
      info = &handle;
      length = sizeof(handle);
      break;
    case Note::Info::kNone:
      break;
  }
  // A callback that throws must not take the internal thread down.
  try {
    callback(handle, note.context, note.status, info, length);
  } catch (...) {
  }
}

void Engine::Deliver(const Note& note) {
  const std::shared_ptr<Object>& object = note.object;
  INTERNET_STATUS_CALLBACK callback = nullptr;
  const std::thread::id self = std::this_thread::get_id();
  bool elsewhere = false;
  {
    Lock lock(*this);
    if (object->retired) return;
    callback = object->callback;
    if (callback == nullptr) return;
    // The internal thread makes one notification at a time; others are
    // counted so that HANDLE_CLOSING waits for them.
    elsewhere = !OnInternalThread();
    if (elsewhere) object->deliverers.push_back(self);
  }
  Invoke(note, callback);
  if (!elsewhere) return;
  Lock lock(*this);
  auto& d = object->deliverers;
  d.erase(std::find(d.begin(), d.end(), self));
  if (d.empty() && !object->finals.empty()) {
    for (const Note& closing : object->finals) Queue(closing);
    object->finals.clear();
  }
}

void Engine::DeliverQueued() {
  for (;;) {
    {
      Lock lock(*this);
      if (outbox_.empty()) return;
      // All that is queued now, taken under one lock; what the callbacks
      // queue meanwhile comes after it, in the next round.
      delivering_.swap(outbox_);
    }
    for (const Note& note : delivering_) {
      if (note.status == INTERNET_STATUS_HANDLE_CLOSING) {
        Lock lock(*this);
        // Another thread is inside a notification for the handle: its
        // HANDLE_CLOSING follows once that returns (see Deliver).
        if (!note.object->deliverers.empty()) {
          note.object->finals.push_back(note);
          continue;
        }
      }
      Deliver(note);
      if (note.status == INTERNET_STATUS_HANDLE_CLOSING) Retire(note.object);
    }
    {
      Lock lock(*this);
      for (const Note& note : delivering_) --note.object->unmade;
      Changed();
    }
    delivering_.clear();
  }
}

// ------------------------------------------------------------ internal thread

void Engine::Run() {
  CURLM* multi = nullptr;
  int wait = INT_MAX;
  for (;;) {
    std::vector<Command> commands;
    {
      Lock lock(*this);
      woken_ = true;  // awake: it looks at its queues before it sleeps
      if (shutdown_ || EndsIdle(&wait)) {
        // Decided and made known in one step: an InternetOpenA after this
        // starts a new thread instead of counting on this one.
        multi = multi_;
        multi_ = nullptr;
        running_ = false;
        commands_.clear();
        outbox_.clear();
        toReport_.clear();
        Changed();
        break;
      }
      commands.swap(commands_);
    }
    for (const Command& command : commands) Execute(command);
    int running = 0;
    curl_multi_perform(multi_, &running);
    CollectDone();
    ReportPass();
    wait = CheckTimeouts();
    DeliverQueued();
    {
      Lock lock(*this);
      if (!commands_.empty() || !outbox_.empty() || shutdown_ || waitsChanged_ || EndsIdle(&wait)) {
        waitsChanged_ = false;
        continue;
      }
      // Whatever is posted from now on is seen only after a wake-up, or
      // at the end of this sleep if it can wait that long.
      woken_ = false;
      sleepsUntil_ = wait == INT_MAX ? Clock::time_point::max()
                                     : Clock::now() + std::chrono::milliseconds(wait);
    }
    // Sleeps until a socket, one of libcurl's timers, a receive time-out or
    // the end of the idle time needs work, or until another thread wakes it.
    curl_waitfd woken = {wakeFd_, CURL_WAIT_POLLIN, 0};
    const unsigned extra = wakeFd_ < 0 ? 0 : 1;
    curl_multi_poll(multi_, extra != 0 ? &woken : nullptr, extra, wait, nullptr);
    uint64_t count = 0;
    // Takes the wake-up, so that the next sleep is not cut short by it.
    if (woken.revents != 0 && read(wakeFd_, &count, sizeof count) < 0) count = 0;
  }
  // From here on no lock is taken: StartThread may be waiting for this
  // thread while it holds it. The multi handle's idle connections close
  // with it.
  for (auto& entry : transfers_) curl_multi_remove_handle(multi, entry.first);
  transfers_.clear();
  for (CURL* easy : spareEasy_) curl_easy_cleanup(easy);
  spareEasy_.clear();
  curl_multi_cleanup(multi);
}

CURL* Engine::TakeEasy() {
  if (spareEasy_.empty()) return curl_easy_init();
  CURL* easy = spareEasy_.back();
  spareEasy_.pop_back();
  // Its options go; its connection-independent caches stay, as they do
  // for every transfer of the multi handle.
  curl_easy_reset(easy);
  return easy;
}

void Engine::GiveBackEasy(CURL* easy) {
  if (easy == nullptr) return;
  if (spareEasy_.size() < kSpareEasyHandles) {
    spareEasy_.push_back(easy);
  } else {
    curl_easy_cleanup(easy);
  }
}

bool Engine::EndsIdle(int* wait) {
  if (!table_.empty() || !commands_.empty() || !outbox_.empty() || !transfers_.empty()) {
    idleSince_.reset();
    return false;
  }
  const Clock::time_point now = Clock::now();
  if (!idleSince_) idleSince_ = now;
  const Clock::time_point end = *idleSince_ + kIdleKeep;
  if (endWhenIdle_ || now >= end) return true;
  *wait = std::min(
      *wait, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(end - now).count()));
  return false;
}

void Engine::Execute(const Command& command) {
  switch (command.op) {
    case Command::Op::kStart: {
      {
        Lock lock(*this);
        if (command.request->finished || command.request->done) return;
      }
      DWORD error = 0;
      std::unique_ptr<Transfer> transfer = Transfer::Create(*this, command.request, &error);
      CURLMcode added = CURLM_OK;
      if (transfer != nullptr) {
        added = curl_multi_add_handle(multi_, transfer->easy());
        if (added != CURLM_OK) error = ERROR_INTERNET_INTERNAL_ERROR;
      }
      if (transfer == nullptr || added != CURLM_OK) {
        Lock lock(*this);
        TransferEnded(*this, command.request, error);
        return;
      }
      command.request->transfer = transfer.get();
      CURL* easy = transfer->easy();
      transfers_[easy] = std::move(transfer);
      // Its wait began before it was here to be looked over.
      Lock lock(*this);
      const RequestObject& request = *command.request;
      if (request.Waiting()) {
        nextDeadline_ =
            std::min(nextDeadline_,
                     request.waitingSince + std::chrono::milliseconds(request.timeouts.receiveMs));
      }
      break;
    }
    case Command::Op::kRemove:
      if (command.request->transfer != nullptr) Remove(command.request->transfer);
      break;
    case Command::Op::kResume:
      if (command.request->transfer != nullptr) command.request->transfer->Resume();
      break;
    case Command::Op::kSetMaxConns:
      curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, command.value);
      break;
  }
}

void Engine::Remove(Transfer* transfer) {
  transfer->request()->transfer = nullptr;
  CURL* easy = transfer->easy();
  curl_multi_remove_handle(multi_, easy);
  transfers_.erase(easy);
}

void Engine::ReportPass() {
  Lock lock(*this);
  for (const std::shared_ptr<RequestObject>& request : toReport_) {
    if (!request->finished) ReportReceived(*this, request);
  }
  toReport_.clear();
}

void Engine::CollectDone() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    const CURLcode result = message->data.result;
    auto it = transfers_.find(easy);
    if (it == transfers_.end()) continue;
    Transfer* transfer = it->second.get();
    transfer->Ended(result);
    Remove(transfer);
  }
}

int Engine::CheckTimeouts() {
  const Clock::time_point now = Clock::now();
  std::chrono::milliseconds next(INT_MAX);
  std::vector<Transfer*> expired;
  {
    Lock lock(*this);
    // Looking at every transfer on every pass would cost a pass over
    // thousands of them for each byte that comes.
    if (now < nextDeadline_) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextDeadline_ - now);
      return static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX));
    }
    for (auto& entry : transfers_) {
      const std::shared_ptr<RequestObject>& request = entry.second->request();
      if (request->done || !request->Waiting()) continue;
      const Clock::time_point deadline =
          request->waitingSince + std::chrono::milliseconds(request->timeouts.receiveMs);
      if (now >= deadline) {
        TransferEnded(*this, request, ERROR_INTERNET_TIMEOUT);
        expired.push_back(entry.second.get());
      } else {
        // Rounded up, so that the wake-up does not come a little early.
        next = std::min(next, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
      }
    }
    nextDeadline_ = next.count() == INT_MAX ? Clock::time_point::max() : now + next;
  }
  for (Transfer* transfer : expired) Remove(transfer);
  return static_cast<int>(next.count());
}

}  // namespace zaz_wininet
