// CRunExecutor: the few threads that every run's work is done on.
//
// A run is an IRunTurn. Its work comes in turns: a turn does what can be
// done at once and returns, leaving the run to wait (for WinInet, for its
// time) on no thread. Whoever learns that a run can go on (a completion, a
// deadline, the run itself) posts it; posts join one queue, first come
// first served, and the threads take turns from its front.
//
// Contracts:
//  - At most one thread works on a run at a time. A post while the run is
//    queued changes nothing; a post while it is worked on makes it queued
//    again once the turn returns, so that no news is ever lost.
//  - Only an attached run is posted; a post for one that is not (never
//    attached, or detached) is a look-up of its key and nothing more: the
//    run is never touched.
//  - Detach returns when no turn of the run is under way or queued (unless
//    it is called from that run's own turn, which then is the last). The
//    run may go afterwards.
//  - The cost of a post, a turn's start and a detach does not grow with
//    the runs queued or attached.
//  - Threads beyond the first awake one are woken only while turns queue
//    up behind it (QUEUED_PER_AWAKE each): runs that hand each other
//    little work are done on few threads, which then neither wake each
//    other nor meet on the same locks.
//  - Shutdown ends the threads after their stop signal, once the turn each
//    is in has returned; queued turns are dropped and the runs stay
//    attached. A later post starts the threads again.
//  - A thread that learns of news may do the turn itself (RunHereOrPost,
//    Claim and RunClaimed) while the executor is idle and the thread is in
//    no turn: it then counts as the run's turn in every rule above, and
//    saves the wake-up of a thread and the switch to it. A turn that
//    yields, or news that keeps coming, goes back to the threads after a
//    few turns, so that a long answer never holds the thread that brought
//    it.
#ifndef ZAZ_TRANSPORT_RUNEXECUTOR_H_
#define ZAZ_TRANSPORT_RUNEXECUTOR_H_

#include <atomic>
#include <list>
#include <thread>
#include <unordered_map>
#include <vector>

#include "support/Mutex.h"
#include "transport/IRunTurn.h"

class CRunExecutor {
 public:
  enum {
    QUEUED_PER_AWAKE = 16,
    // Turns of a run done in a row on a thread that claimed it.
    TURNS_HERE = 4,
  };

  // nThreads 0: min(4, processors), at least 2.
  explicit CRunExecutor(int nThreads = 0);
  ~CRunExecutor();  // Shutdown
  CRunExecutor(const CRunExecutor&) = delete;
  CRunExecutor& operator=(const CRunExecutor&) = delete;

  // Harmless for a run that is attached already.
  void Attach(IRunTurn* pRun);
  void Post(IRunTurn* pRun);
  // From a turn: there is more to do at once, but after other runs. Like
  // Post, and the turn after it is done on the executor's threads.
  void PostAfterOthers(IRunTurn* pRun);
  // A Post, or the turn done on this thread when Claim would claim it.
  void RunHereOrPost(IRunTurn* pRun);
  // TRUE: the run's next turn is this thread's, which must then call
  // RunClaimed soon, holding no lock that the turn or a Detach takes
  // (Detach waits for it). FALSE: the news is posted as by Post. Claims
  // only an attached run, on a thread that is in no turn, while the
  // executor is not stopping and no turn of any run is queued or under
  // way: a busy executor takes the news on its threads, so that a stream of
  // completions does not pile up on the one thread that delivers them.
  BOOL Claim(IRunTurn* pRun);
  void RunClaimed(IRunTurn* pRun);
  void Detach(IRunTurn* pRun);
  void Shutdown();

  // The threads alive (for tests and measurements).
  int GetThreadCount();
  int GetThreadLimit() const { return m_nThreads; }
  // Shutdown has ended every thread and nothing was posted since. Reads no
  // lock, so that it is safe as the module unloads.
  bool IsDrained() const { return m_bDrained.load(); }

 private:
  enum class TurnState { kIdle, kQueued, kWorking, kAgain };
  typedef std::list<IRunTurn*> Queue;
  struct Entry {
    TurnState state = TurnState::kIdle;
    Queue::iterator pos;     // while kQueued
    bool bDetached = false;  // by its own turn: erased when that ends
    bool bYielded = false;   // the turn under way yielded
  };

  void Serve();
  enum class Turner { kServing, kClaimed };
  // Does one turn of a run in kWorking on this thread.
  static void DoTurn(IRunTurn* pRun);
  // The bookkeeping after a turn; TRUE when a claiming thread with turns
  // left is to do the run's next turn at once.
  bool EndTurn(IRunTurn* pRun, Turner turner, int nTurnsLeft) ZAZ_REQUIRES(m_cs);
  // A post for an attached run.
  void PostEntry(IRunTurn* pRun, Entry& entry) ZAZ_REQUIRES(m_cs);
  // Puts the run at the back of the queue.
  void Enqueue(IRunTurn* pRun, Entry& entry) ZAZ_REQUIRES(m_cs);
  void StartThreads() ZAZ_REQUIRES(m_cs);
  // Wakes an idle thread when no thread is awake, or when more turns are
  // queued than the awake ones take soon.
  void WakeIfNeeded() ZAZ_REQUIRES(m_cs);

  const int m_nThreads;
  CMutex m_cs;
  // Each wakes only who waits for it: an idle thread for a post, Detach for
  // a turn's end.
  CCondition m_posted;     // a post, the stop signal
  CCondition m_turnEnded;  // a turn's end while a Detach waits
  int m_nDetaching ZAZ_GUARDED_BY(m_cs) = 0;
  int m_nWorking ZAZ_GUARDED_BY(m_cs) = 0;  // turns under way, on any thread
  // Threads waiting for a post, and those of them signalled already.
  int m_nIdle ZAZ_GUARDED_BY(m_cs) = 0;
  int m_nSignalled ZAZ_GUARDED_BY(m_cs) = 0;
  Queue m_queue ZAZ_GUARDED_BY(m_cs);
  std::unordered_map<IRunTurn*, Entry> m_entries ZAZ_GUARDED_BY(m_cs);
  std::vector<std::thread> m_threads ZAZ_GUARDED_BY(m_cs);
  bool m_bStopping ZAZ_GUARDED_BY(m_cs) = false;
  CMutex m_csShutdown;  // one Shutdown at a time
  std::atomic<bool> m_bDrained{true};
};

#endif  // ZAZ_TRANSPORT_RUNEXECUTOR_H_
