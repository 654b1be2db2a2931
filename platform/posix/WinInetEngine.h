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
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "AnnotatedMutex.h"
#include "WinInetObjects.h"

namespace zaz_wininet {

// Unread body bytes at which a transfer pauses, and at which it resumes.
// Each pause and resume costs the internal thread a round with the reader;
// at 64 KiB a fast answer paused every 32 KiB and spent more time there
// than in its reads. The socket's own buffer holds what comes meanwhile.
constexpr size_t kBodyLimit = 256 * 1024;
constexpr size_t kResumeAt = kBodyLimit / 2;

// Bytes libcurl asks the socket for at a time, and so hands the body
// callback at most: its 16 KiB default took the lock and served the reader
// eight times as often. Half the limit, so that one piece fits whenever the
// transfer has been resumed.
constexpr long kReceiveSize = static_cast<long>(kResumeAt);

// How long the internal thread, and with it the process's idle
// connections, outlives the last handle: sessions that follow one another
// reuse their connections, as WinInet's pool lets them.
constexpr std::chrono::seconds kIdleKeep{3};

// The most easy handles kept for later transfers.
constexpr size_t kSpareEasyHandles = 64;

class Engine {
 public:
  using Clock = std::chrono::steady_clock;

  // Holds the engine's lock (EngineMutex) for its scope.
  class ZAZ_SCOPED_CAPABILITY Lock {
   public:
    explicit Lock(Engine& /*engine*/) ZAZ_ACQUIRE(EngineMutex()) { EngineMutex().Lock(); }
    ~Lock() ZAZ_RELEASE() { EngineMutex().Unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
  };

  // The one engine; it outlives every static object that may call it.
  static Engine& Get();

  // ------------------------------------------- with the lock held

  bool shutDown() const ZAZ_REQUIRES(EngineMutex()) { return shutdown_; }

  // The open object of that kind behind `h`, or null with the error code.
  std::shared_ptr<Object> Find(HINTERNET h, Kind kind, DWORD* error) const
      ZAZ_REQUIRES(EngineMutex());
  // The open object behind `h`, or null.
  std::shared_ptr<Object> FindAny(HINTERNET h) const ZAZ_REQUIRES(EngineMutex());

  // Enters `object` under `parent` (null for an internet handle, which also
  // starts the internal thread if needed). It takes the lowest value that
  // is free, its parent's callback and its parent's time-outs. Returns its
  // handle, or null with the error code.
  HINTERNET Add(const std::shared_ptr<Object>& object, const std::shared_ptr<Object>& parent,
                DWORD* error) ZAZ_REQUIRES(EngineMutex());

  // A notification for the internal thread to make.
  void Queue(const Note& note) ZAZ_REQUIRES(EngineMutex());

  // `request` has bytes to report once the internal thread's pass over the
  // network is over.
  void ReportAfterPass(const std::shared_ptr<RequestObject>& request) ZAZ_REQUIRES(EngineMutex()) {
    toReport_.push_back(request);
  }

  // Work for the internal thread.
  void PostStart(const std::shared_ptr<RequestObject>& request) ZAZ_REQUIRES(EngineMutex());
  void PostResume(const std::shared_ptr<RequestObject>& request) ZAZ_REQUIRES(EngineMutex());

  // A caller starts to wait for `request`'s answer: its receive time-out
  // runs from now.
  void StartWaiting(RequestObject& request) ZAZ_REQUIRES(EngineMutex());
  // The receive time-out of the request that is `object` changed: a wait of
  // its own in progress takes the new one from its start. Every other
  // deadline stands, so no other transfer is looked over again; a handle
  // of another kind holds no wait (its children took their own copies).
  void ReceiveTimeoutChanged(Object& object) ZAZ_REQUIRES(EngineMutex());

  // Once a closed handle has nothing pending and no child left, its
  // HANDLE_CLOSING is due. With `now`, on a thread other than the internal
  // one, and with nothing of the handle's still to be made, it goes there,
  // for the caller to make at once, as WinInet makes it inside
  // InternetCloseHandle; otherwise the internal thread makes it after the
  // rest.
  void FinishIfIdle(const std::shared_ptr<Object>& object, std::vector<Note>* now = nullptr)
      ZAZ_REQUIRES(EngineMutex());

  // Blocking calls and tests wait for a change of any transfer until
  // `done` holds; `done` runs with the lock held, so a lambda is marked
  // ZAZ_REQUIRES(EngineMutex()). The timed form returns `done` at the end.
  void Changed() { changed_.NotifyAll(); }
  template <class Done>
  bool WaitUntil(Lock& /*held*/, Clock::time_point deadline, Done done)
      ZAZ_REQUIRES(EngineMutex()) {
    while (!done()) {
      if (!changed_.WaitUntil(EngineMutex(), deadline)) return done();
    }
    return true;
  }
  template <class Done>
  void WaitUntil(Lock& /*held*/, Done done) ZAZ_REQUIRES(EngineMutex()) {
    while (!done()) changed_.Wait(EngineMutex());
  }

  bool OnInternalThread() const ZAZ_REQUIRES(EngineMutex()) {
    return running_ && std::this_thread::get_id() == threadId_;
  }
  bool threadRunning() const ZAZ_REQUIRES(EngineMutex()) { return running_; }
  // The internal thread ends as soon as it is idle this time, dropping its
  // idle connections at once.
  void EndWhenIdle() ZAZ_REQUIRES(EngineMutex()) {
    endWhenIdle_ = true;
    Wake();
  }
  // The value was retired and may be handed out again.
  bool IsValueFree(uintptr_t id) const ZAZ_REQUIRES(EngineMutex()) {
    return freeIds_.count(id) != 0;
  }

  // How often other threads have woken the internal thread so far.
  unsigned long wakeUps() const ZAZ_REQUIRES(EngineMutex()) { return wakeUps_; }

  DWORD maxConnsPerServer() const ZAZ_REQUIRES(EngineMutex()) { return maxConns_; }
  void SetMaxConnsPerServer(DWORD value) ZAZ_REQUIRES(EngineMutex());
  // What a new internet handle starts with.
  Timeouts& defaultTimeouts() ZAZ_REQUIRES(EngineMutex()) { return defaults_; }

  // ------------------------------------------- without the lock

  // Closes `h` and its children; 0 or an error code. What is pending on
  // them completes as cancelled; their HANDLE_CLOSING comes later, on the
  // internal thread.
  DWORD Close(HINTERNET h) ZAZ_EXCLUDES(EngineMutex());

  // Makes `note` on this thread now, unless its handle is closed by then.
  void Deliver(const Note& note) ZAZ_EXCLUDES(EngineMutex());

  // The process-wide cookie store that transfers share.
  CURLSH* cookies() const { return cookies_; }

  // Internal thread: an easy handle with no options set, one that an
  // ended transfer gave back if there is one; null when memory ran out.
  CURL* TakeEasy();
  // Internal thread: an easy handle that no transfer uses any more.
  void GiveBackEasy(CURL* easy);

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
  bool StartThread(DWORD* error) ZAZ_REQUIRES(EngineMutex());
  void Post(Command command) ZAZ_REQUIRES(EngineMutex());
  void Wake() ZAZ_REQUIRES(EngineMutex());
  // A wait with this receive deadline began.
  void WaitBegan(Clock::time_point deadline) ZAZ_REQUIRES(EngineMutex());
  void CloseTree(const std::shared_ptr<Object>& object, std::vector<Note>* now)
      ZAZ_REQUIRES(EngineMutex());
  // Frees the handle's value once its HANDLE_CLOSING has been made; its
  // parent's may be due then, and goes to `now` as FinishIfIdle says.
  void RetireLocked(const std::shared_ptr<Object>& object, std::vector<Note>* now)
      ZAZ_REQUIRES(EngineMutex());
  // Without the lock, on the thread that closed the handles: makes their
  // HANDLE_CLOSING, and their parents' that fall due by it.
  void MakeClosings(std::vector<Note> closings) ZAZ_EXCLUDES(EngineMutex());
  void Abandon(const std::shared_ptr<RequestObject>& request) ZAZ_REQUIRES(EngineMutex());
  uintptr_t TakeId() ZAZ_REQUIRES(EngineMutex());

  // Internal thread.
  void Run();
  void Execute(const Command& command);
  void CollectDone();
  // Reports what each request received in the pass just made.
  void ReportPass();
  void Remove(Transfer* transfer);
  void DeliverQueued();
  void Retire(const std::shared_ptr<Object>& object);
  // Fails the waits that ran out; the ms until the next one may.
  int CheckTimeouts();
  // Lock held: whether the thread is to end now; else lowers `wait` to the
  // end of its idle time.
  bool EndsIdle(int* wait) ZAZ_REQUIRES(EngineMutex());

  static void Invoke(const Note& note, INTERNET_STATUS_CALLBACK callback);
  // libcurl pairs these calls itself; the mutex guards its cookie store,
  // no field of ours, so the analysis has nothing to check.
  static void LockShare(CURL*, curl_lock_data, curl_lock_access,
                        void* self) ZAZ_NO_THREAD_SAFETY_ANALYSIS;
  static void UnlockShare(CURL*, curl_lock_data, void* self) ZAZ_NO_THREAD_SAFETY_ANALYSIS;

  zaz_posix::Condition changed_;
  // Open and closed handles, until their HANDLE_CLOSING has been made.
  std::unordered_map<uintptr_t, std::shared_ptr<Object>> table_ ZAZ_GUARDED_BY(EngineMutex());
  std::set<uintptr_t> freeIds_ ZAZ_GUARDED_BY(EngineMutex());
  uintptr_t nextId_ ZAZ_GUARDED_BY(EngineMutex()) = 1;
  int internetHandles_ ZAZ_GUARDED_BY(EngineMutex()) = 0;
  std::vector<Command> commands_ ZAZ_GUARDED_BY(EngineMutex());
  std::deque<Note> outbox_ ZAZ_GUARDED_BY(EngineMutex());
  // The notifications being made now, taken from outbox_ at once; it keeps
  // its memory from one round to the next. Internal thread only.
  std::deque<Note> delivering_;
  // Requests that received bytes in this pass over the network.
  std::vector<std::shared_ptr<RequestObject>> toReport_ ZAZ_GUARDED_BY(EngineMutex());
  DWORD maxConns_ ZAZ_GUARDED_BY(EngineMutex()) = 2;
  Timeouts defaults_ ZAZ_GUARDED_BY(EngineMutex());
  bool shutdown_ ZAZ_GUARDED_BY(EngineMutex()) = false;
  // A wait began since the deadlines were taken.
  bool waitsChanged_ ZAZ_GUARDED_BY(EngineMutex()) = false;
  // No receive deadline comes before this: the earliest one the last look
  // over every transfer found, lowered by each wait begun since. Deadlines
  // otherwise only move later, so until then there is nothing to look at.
  Clock::time_point nextDeadline_ ZAZ_GUARDED_BY(EngineMutex()) = Clock::time_point::min();
  bool endWhenIdle_ ZAZ_GUARDED_BY(EngineMutex()) = false;
  // The internal thread is awake, or a wake-up is on its way to it.
  bool woken_ ZAZ_GUARDED_BY(EngineMutex()) = false;
  // When the sleeping internal thread wakes by itself at the latest.
  Clock::time_point sleepsUntil_ ZAZ_GUARDED_BY(EngineMutex()) = Clock::time_point::max();
  // Wake-ups sent to the internal thread, for the tests.
  unsigned long wakeUps_ ZAZ_GUARDED_BY(EngineMutex()) = 0;
  // Since when the internal thread has had no handle and no transfer; unset
  // while it has one.
  std::optional<Clock::time_point> idleSince_ ZAZ_GUARDED_BY(EngineMutex());

  // Wakes the internal thread: an eventfd, cheaper to write and to take
  // than libcurl's own wake-up socket, which is used only when there is
  // none. Fixed by the constructor.
  const int wakeFd_;

  zaz_posix::Mutex shareMu_;
  // Set by the constructor, cleared by Shutdown once no transfer is left.
  CURLSH* cookies_ = nullptr;

  // The internal thread.
  std::thread thread_ ZAZ_GUARDED_BY(EngineMutex());
  std::thread::id threadId_ ZAZ_GUARDED_BY(EngineMutex());
  bool running_ ZAZ_GUARDED_BY(EngineMutex()) = false;
  // Created, under the lock, with the thread, and cleaned up by it as it
  // ends. While it runs the internal thread owns it: only that thread sets
  // it (to null, under the lock, as it ends), so it reads it without the
  // lock; other threads use it, under the lock, only to wake the thread.
  CURLM* multi_ = nullptr;
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> transfers_;  // internal thread only
  // Easy handles of ended transfers, for the next ones: a new handle costs
  // more than a reset one. Internal thread only.
  std::vector<CURL*> spareEasy_;
};

}  // namespace zaz_wininet

#endif  // ZAZ_POSIX_WININET_ENGINE_H_
