#include "WinInetEngine.h"

#include <algorithm>
#include <climits>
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

Engine& Engine::Get() {
  static Engine* engine = new Engine();
  static EngineAtExit atExit(engine);
  return *engine;
}

Engine::Engine() { curl_global_init(CURL_GLOBAL_DEFAULT); }

void Engine::Shutdown() {
  std::thread thread;
  {
    Lock lock = Hold();
    shutdown_ = true;
    Wake();
    Changed();
    // exit() inside a callback: the process ends on the internal thread
    // itself, which has no one to wait for.
    if (OnInternalThread()) return;
    thread.swap(thread_);
  }
  if (thread.joinable()) thread.join();
  curl_global_cleanup();
}

std::shared_ptr<Object> Engine::FindAny(HINTERNET h) const {
  auto it = table_.find(reinterpret_cast<uintptr_t>(h));
  return it == table_.end() ? nullptr : it->second;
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

HINTERNET Engine::Add(const std::shared_ptr<Object>& object, const std::shared_ptr<Object>& parent,
                      DWORD* error) {
  if (shutdown_) {
    *error = ERROR_INTERNET_SHUTDOWN;
    return nullptr;
  }
  if (object->kind == Kind::kInternet) {
    if (!StartThread(error)) return nullptr;
    ++internetHandles_;
  }
  object->id = nextId_++;
  if (parent != nullptr) {
    object->parent = parent;
    object->callback = parent->callback;
    parent->children.push_back(object->id);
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
  return true;
}

void Engine::Wake() {
  // The internal thread looks at its queues before it sleeps again.
  if (multi_ != nullptr && !OnInternalThread()) curl_multi_wakeup(multi_);
}

void Engine::Queue(const Note& note) {
  outbox_.push_back(note);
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

// ------------------------------------------------------------ closing

DWORD Engine::Close(HINTERNET h) {
  std::vector<Note> now;
  {
    Lock lock = Hold();
    std::shared_ptr<Object> object = FindAny(h);
    if (object == nullptr) return shutdown_ ? ERROR_INTERNET_SHUTDOWN : ERROR_INVALID_HANDLE;
    CloseTree(object, &now);
    if (object->parent != nullptr) {
      std::vector<uintptr_t>& siblings = object->parent->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), object->id), siblings.end());
    }
    Changed();
  }
  for (const Note& note : now) Invoke(note, note.callback);
  return 0;
}

void Engine::CloseTree(const std::shared_ptr<Object>& object, std::vector<Note>* now) {
  for (uintptr_t child : std::vector<uintptr_t>(object->children)) {
    std::shared_ptr<Object> c = FindAny(reinterpret_cast<HINTERNET>(child));
    if (c != nullptr) CloseTree(c, now);
  }
  object->children.clear();
  object->closed = true;
  table_.erase(object->id);

  std::vector<Note> notes;
  if (object->kind == Kind::kRequest) {
    auto request = std::static_pointer_cast<RequestObject>(object);
    CloseRequest(*request, &notes);
    if (request->sent && !request->done && !shutdown_) {
      Post({Command::Op::kRemove, request, 0});
    }
  } else if (object->kind == Kind::kInternet) {
    --internetHandles_;
    Wake();  // the last one lets the internal thread end
  }
  Note closing;
  closing.status = INTERNET_STATUS_HANDLE_CLOSING;
  closing.info = Note::Info::kHandle;
  notes.push_back(closing);
  for (Note& note : notes) {
    note.target = object->id;
    note.context = object->context;
    note.callback = object->callback;
  }
  // Closing from inside one of its own notifications makes them at once;
  // one running on another thread makes them when it returns.
  const std::thread::id self = std::this_thread::get_id();
  const bool elsewhere = std::any_of(object->deliverers.begin(), object->deliverers.end(),
                                     [&](std::thread::id id) { return id != self; });
  std::vector<Note>& into = elsewhere ? object->finals : *now;
  into.insert(into.end(), notes.begin(), notes.end());
}

// ------------------------------------------------------------ delivery

void Engine::Invoke(const Note& note, INTERNET_STATUS_CALLBACK callback) {
  if (callback == nullptr || note.context == 0) return;
  INTERNET_ASYNC_RESULT result = note.result;
  DWORD count = note.count;
  HINTERNET handle = reinterpret_cast<HINTERNET>(note.target);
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
  std::shared_ptr<Object> object;
  INTERNET_STATUS_CALLBACK callback = nullptr;
  const std::thread::id self = std::this_thread::get_id();
  {
    Lock lock = Hold();
    object = FindAny(reinterpret_cast<HINTERNET>(note.target));
    if (object == nullptr || object->closed || object->callback == nullptr) return;
    callback = object->callback;
    object->deliverers.push_back(self);
  }
  Invoke(note, callback);
  std::vector<Note> finals;
  {
    Lock lock = Hold();
    auto& d = object->deliverers;
    d.erase(std::find(d.begin(), d.end(), self));
    if (d.empty()) finals.swap(object->finals);
  }
  for (const Note& final : finals) Invoke(final, final.callback);
}

void Engine::DeliverQueued() {
  for (;;) {
    Note note;
    {
      Lock lock = Hold();
      if (outbox_.empty()) return;
      note = outbox_.front();
      outbox_.pop_front();
    }
    Deliver(note);
  }
}

// ------------------------------------------------------------ internal thread

void Engine::Run() {
  CURLM* multi = nullptr;
  for (;;) {
    std::vector<Command> commands;
    {
      Lock lock = Hold();
      const bool idle =
          internetHandles_ == 0 && commands_.empty() && outbox_.empty() && transfers_.empty();
      if (shutdown_ || idle) {
        // Decided and made known in one step: an InternetOpenA after this
        // starts a new thread instead of counting on this one.
        multi = multi_;
        multi_ = nullptr;
        running_ = false;
        commands_.clear();
        outbox_.clear();
        Changed();
        break;
      }
      commands.swap(commands_);
    }
    for (const Command& command : commands) Execute(command);
    int running = 0;
    curl_multi_perform(multi_, &running);
    CollectDone();
    DeliverQueued();
    {
      Lock lock = Hold();
      if (!commands_.empty() || !outbox_.empty() || shutdown_ ||
          (internetHandles_ == 0 && transfers_.empty())) {
        continue;
      }
    }
    // Sleeps until a socket or one of libcurl's timers needs work, or until
    // another thread wakes it.
    curl_multi_poll(multi_, nullptr, 0, INT_MAX, nullptr);
  }
  // From here on no lock is taken: StartThread may be waiting for this
  // thread while it holds it.
  for (auto& entry : transfers_) curl_multi_remove_handle(multi, entry.first);
  transfers_.clear();
  curl_multi_cleanup(multi);
}

void Engine::Execute(const Command& command) {
  switch (command.op) {
    case Command::Op::kStart: {
      {
        Lock lock = Hold();
        if (command.request->closed) return;
      }
      DWORD error = 0;
      std::unique_ptr<Transfer> transfer = Transfer::Create(*this, command.request, &error);
      CURLMcode added = CURLM_OK;
      if (transfer != nullptr) {
        added = curl_multi_add_handle(multi_, transfer->easy());
        if (added != CURLM_OK) error = ERROR_INTERNET_INTERNAL_ERROR;
      }
      if (transfer == nullptr || added != CURLM_OK) {
        Lock lock = Hold();
        TransferEnded(*this, command.request, error);
        return;
      }
      command.request->transfer = transfer.get();
      CURL* easy = transfer->easy();
      transfers_[easy] = std::move(transfer);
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

void Engine::CollectDone() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    const CURLcode result = message->data.result;
    auto it = transfers_.find(easy);
    if (it == transfers_.end()) continue;
    Transfer* transfer = it->second.get();
    {
      Lock lock = Hold();
      TransferEnded(*this, transfer->request(), ErrorFromCurl(result));
    }
    Remove(transfer);
  }
}

}  // namespace zaz_wininet
