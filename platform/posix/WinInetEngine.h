// The process-wide core of the WinInet layer: the handle table, the one
// internal thread that drives libcurl's multi interface, and the delivery of
// status notifications.
//
// One lock guards the table and every object in it. libcurl's handles are
// touched only by the internal thread; other threads hand it commands and
// wake it. Notifications are made without the lock held.
#ifndef ZAZ_POSIX_WININET_ENGINE_H_
#define ZAZ_POSIX_WININET_ENGINE_H_

#include <curl/curl.h>
#include <wininet.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "WinInetObjects.h"

namespace zaz_wininet {

// Unread body bytes at which a transfer pauses, and at which it resumes.
constexpr size_t kBodyLimit = 64 * 1024;
constexpr size_t kResumeAt = kBodyLimit / 2;

// How long the internal thread, and with it the process's idle
// connections, outlives the last handle: sessions that follow one another
// reuse their connections, as WinInet's pool lets them.
constexpr std::chrono::seconds kIdleKeep{3};

class Engine {
 public:
  using Lock = std::unique_lock<std::mutex>;
  using Clock = std::chrono::steady_clock;

  // The one engine; it outlives every static object that may call it.
  static Engine& Get();

  Lock Hold() { return Lock(mu_); }

  // ------------------------------------------- with the lock held

  bool shutDown() const { return shutdown_; }

  // The open object of that kind behind `h`, or null with the error code.
  std::shared_ptr<Object> Find(HINTERNET h, Kind kind, DWORD* error) const;
  // The open object behind `h`, or null.
  std::shared_ptr<Object> FindAny(HINTERNET h) const;

  // Enters `object` under `parent` (null for an internet handle, which also
  // starts the internal thread if needed). It takes the lowest value that
  // is free, its parent's callback and its parent's time-outs. Returns its
  // handle, or null with the error code.
  HINTERNET Add(const std::shared_ptr<Object>& object, const std::shared_ptr<Object>& parent,
                DWORD* error);

  // A notification for the internal thread to make.
  void Queue(const Note& note);

  // Work for the internal thread.
  void PostStart(const std::shared_ptr<RequestObject>& request);
  void PostResume(const std::shared_ptr<RequestObject>& request);

  // A caller starts to wait for `request`'s answer: its receive time-out
  // runs from now.
  void StartWaiting(RequestObject& request);
  // The receive time-out of the request that is `object` changed: a wait of
  // its own in progress takes the new one from its start. Every other
  // deadline stands, so no other transfer is looked over again; a handle
  // of another kind holds no wait (its children took their own copies).
  void ReceiveTimeoutChanged(Object& object);

  // Once a closed handle has nothing pending and no child left, queues its
  // HANDLE_CLOSING; a transfer still running for it is aborted.
  void FinishIfIdle(const std::shared_ptr<Object>& object);

  // Blocking calls and tests wait for a change of any transfer.
  void Changed() { changed_.notify_all(); }
  template <class Pred>
  bool WaitUntil(Lock& lock, Clock::time_point deadline, Pred pred) {
    return changed_.wait_until(lock, deadline, pred);
  }
  template <class Pred>
  void WaitUntil(Lock& lock, Pred pred) {
    changed_.wait(lock, pred);
  }

  bool OnInternalThread() const { return running_ && std::this_thread::get_id() == threadId_; }
  bool threadRunning() const { return running_; }
  // The internal thread ends as soon as it is idle this time, dropping its
  // idle connections at once.
  void EndWhenIdle() {
    endWhenIdle_ = true;
    Wake();
  }
  // The value was retired and may be handed out again.
  bool IsValueFree(uintptr_t id) const { return freeIds_.count(id) != 0; }

  DWORD maxConnsPerServer() const { return maxConns_; }
  void SetMaxConnsPerServer(DWORD value);
  // What a new internet handle starts with.
  Timeouts& defaultTimeouts() { return defaults_; }

  // ------------------------------------------- without the lock

  // Closes `h` and its children; 0 or an error code. What is pending on
  // them completes as cancelled; their HANDLE_CLOSING comes later, on the
  // internal thread.
  DWORD Close(HINTERNET h);

  // Makes `note` on this thread now, unless its handle is closed by then.
  void Deliver(const Note& note);

  // The process-wide cookie store that transfers share.
  CURLSH* cookies() const { return cookies_; }

 private:
  struct Command {
    enum class Op { kStart, kRemove, kResume, kSetMaxConns };
    Op op;
    std::shared_ptr<RequestObject> request;
    long value = 0;
  };

  Engine();
  ~Engine() = delete;  // see Get
  void Shutdown();
  friend struct EngineAtExit;

  // Lock held.
  bool StartThread(DWORD* error);
  void Post(Command command);
  void Wake();
  void CloseTree(const std::shared_ptr<Object>& object);
  void Abandon(const std::shared_ptr<RequestObject>& request);
  uintptr_t TakeId();

  // Internal thread.
  void Run();
  void Execute(const Command& command);
  void CollectDone();
  void Remove(Transfer* transfer);
  void DeliverQueued();
  void Retire(const std::shared_ptr<Object>& object);
  // Fails the waits that ran out; the ms until the next one may.
  int CheckTimeouts();
  // Lock held: whether the thread is to end now; else lowers `wait` to the
  // end of its idle time.
  bool EndsIdle(int* wait);

  static void Invoke(const Note& note, INTERNET_STATUS_CALLBACK callback);
  static void LockShare(CURL*, curl_lock_data, curl_lock_access, void* self);
  static void UnlockShare(CURL*, curl_lock_data, void* self);

  mutable std::mutex mu_;
  std::condition_variable changed_;
  // Open and closed handles, until their HANDLE_CLOSING has been made.
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> table_;
  std::set<uintptr_t> freeIds_;
  uintptr_t nextId_ = 1;
  int internetHandles_ = 0;
  std::vector<Command> commands_;
  std::deque<Note> outbox_;
  DWORD maxConns_ = 2;
  Timeouts defaults_;
  bool shutdown_ = false;
  bool waitsChanged_ = false;  // a wait began since the deadlines were taken
  // No receive deadline comes before this: the earliest one the last look
  // over every transfer found, lowered by each wait begun since. Deadlines
  // otherwise only move later, so until then there is nothing to look at.
  Clock::time_point nextDeadline_ = Clock::time_point::min();
  bool endWhenIdle_ = false;
  bool woken_ = false;  // a wake-up is on its way to the internal thread
  // Since when the internal thread has had no handle and no transfer; unset
  // while it has one.
  std::optional<Clock::time_point> idleSince_;

  std::mutex shareMu_;
  CURLSH* cookies_ = nullptr;

  // The internal thread. multi_ is created with the thread and cleaned up by
  // it as it ends; under the lock it is only used to wake the thread.
  std::thread thread_;
  std::thread::id threadId_;
  bool running_ = false;
  CURLM* multi_ = nullptr;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;  // internal thread only
};

}  // namespace zaz_wininet

#endif  // ZAZ_POSIX_WININET_ENGINE_H_
