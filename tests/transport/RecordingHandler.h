// An IAsyncHttpHandler that records every call a session makes, for the
// session tests, with waits on what it has seen so far.
#ifndef ZAZ_TESTS_TRANSPORT_RECORDINGHANDLER_H_
#define ZAZ_TESTS_TRANSPORT_RECORDINGHANDLER_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "transport/IAsyncHttpHandler.h"

namespace transporttest {

// Generous: only a broken build ever waits this long.
constexpr std::chrono::milliseconds kDeadline{20000};

// Turns each callback into a short string in one list, so that a test can compare whole runs with
// a literal. Callbacks append under the mutex and then signal the condition variable, on which the
// waits test their predicates again under the same mutex. Readers get copies, so a test may look
// while a run on another thread is still adding. Nothing is ever reset: calls, pieces and byte
// count add up over all runs.
class RecordingHandler : public IAsyncHttpHandler {
 public:
  using Calls = std::vector<std::string>;

  virtual ~RecordingHandler() = default;

  void OnRequestBegin() override { Add("begin"); }
  void OnRequestEnd() override { Add("end"); }
  void OnStatusCode(LONG nStatus) override { Add("status " + std::to_string(nStatus)); }
  void OnRunFailure(const RunFailure& failure) override {
    Add(std::string("failure ") + FailureKindName(static_cast<int>(failure.kind)));
  }
  void OnData(const BYTE* pData, DWORD nCount) override {
    {
      // One lock covers piece, count and call, so a thread woken by the byte count also finds
      // "data" in the list. The bytes are copied, and the caller's buffer is not needed
      // afterwards.
      std::lock_guard<std::mutex> lock(m_mu);
      m_pieces.emplace_back(reinterpret_cast<const char*>(pData), nCount);
      m_nBytes += nCount;
      m_calls.push_back("data");
    }
    m_changed.notify_all();
  }

  // The predicate runs with the mutex held, so it must use only its argument: calling CallCount or
  // Folded from it would lock the same mutex twice. False means the deadline passed with the
  // predicate still unmet.
  bool WaitFor(const std::function<bool(const Calls&)>& done,
               std::chrono::milliseconds deadline = kDeadline) {
    std::unique_lock<std::mutex> lock(m_mu);
    return m_changed.wait_for(lock, deadline, [&] { return done(m_calls); });
  }
  bool WaitForEnd(std::chrono::milliseconds deadline = kDeadline) {
    // True at once if an earlier run has ended and no later one has begun.
    return WaitFor([](const Calls& calls) { return !calls.empty() && calls.back() == "end"; },
                   deadline);
  }
  bool WaitForBytes(size_t n, std::chrono::milliseconds deadline = kDeadline) {
    std::unique_lock<std::mutex> lock(m_mu);
    return m_changed.wait_for(lock, deadline, [&] { return m_nBytes >= n; });
  }

  // The calls with each run of data pieces folded into one "data".
  Calls Folded() {
    std::lock_guard<std::mutex> lock(m_mu);
    Calls folded;
    // For example begin, data, data, data, end becomes begin, data, end, whatever the number of
    // reads; data of two runs stays apart because other calls lie between.
    for (const std::string& c : m_calls)
      if (c != "data" || folded.empty() || folded.back() != "data") folded.push_back(c);
    return folded;
  }
  size_t CallCount() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_calls.size();
  }
  std::vector<std::string> Pieces() {
    std::lock_guard<std::mutex> lock(m_mu);
    return m_pieces;
  }
  std::string Body() {
    std::lock_guard<std::mutex> lock(m_mu);
    std::string all;
    for (const std::string& p : m_pieces) all += p;
    return all;
  }

 private:
  void Add(const std::string& call) {
    {
      std::lock_guard<std::mutex> lock(m_mu);
      m_calls.push_back(call);
    }
    m_changed.notify_all();
  }

  std::mutex m_mu;
  std::condition_variable m_changed;
  Calls m_calls;
  std::vector<std::string> m_pieces;
  size_t m_nBytes = 0;
};

}  // namespace transporttest

#endif  // ZAZ_TESTS_TRANSPORT_RECORDINGHANDLER_H_
