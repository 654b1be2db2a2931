// A loopback HTTP server on a free port that a test scripts with what to
// answer, on both targets. Each connection is served on a thread of its
// own, so a slow answer holds up no other; every request is recorded.
//
// A request script runs once a connection's request has been read and
// writes the answer itself: raw bytes, a head and then nothing, a body in
// pieces with pauses, a cut, a reset. A connection script instead gets the
// connection as it is taken and reads what it wants, or nothing at all.
// When a script returns, the connection ends.
//
// Every wait of a script is bounded or ends when the server is destroyed.
#ifndef ZAZ_TESTS_COMMON_SCRIPTEDSERVER_H_
#define ZAZ_TESTS_COMMON_SCRIPTEDSERVER_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/TestSocket.h"

namespace testserver {

struct Request {
  int nNumber = 0;       // 1-based, in the order the requests were read
  long long nStamp = 0;  // the server's clock on arrival, when it has one
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;

  // The first header of that name, ignoring case.
  bool HasHeader(const std::string& name) const;
  std::string Header(const std::string& name) const;
};

class ScriptedServer;

// One taken connection, as a script sees it.
class Connection {
 public:
  Connection(ScriptedServer* pServer, testsocket::Handle h) : m_pServer(pServer), m_h(h) {}

  // The next request on the connection, recorded by the server; false when
  // the peer ends before a whole one came. A client that sends its next
  // request before this one's answer is not served here.
  bool ReadRequest(Request* pRequest);
  // False once the peer has gone or the server is stopping.
  bool Send(const std::string& bytes);
  // Status line, the given header lines ("Name: value"), "Connection:
  // close" and the blank line.
  bool SendHead(int nStatus, const std::vector<std::string>& headerLines);
  // A whole answer with its Content-Length.
  bool SendAnswer(int nStatus, const std::vector<std::string>& headerLines,
                  const std::string& body);
  // Waits that long; false at once when the server stops meanwhile.
  bool Pause(std::chrono::milliseconds span);
  // Until the server's Release (or at once after it); false at its end.
  bool WaitForRelease();
  // Until the peer has ended its side; false at the deadline.
  bool WaitForPeerClose(std::chrono::milliseconds deadline);
  // Answers nothing: reads whatever comes until the peer ends or the
  // server stops.
  void Silence();
  // The connection ends with a reset instead of an orderly close.
  void ResetOnEnd() { m_bReset = true; }
  bool ResetsOnEnd() const { return m_bReset; }
  bool HadRequest() const { return m_bReadOne; }

 private:
  ScriptedServer* m_pServer;
  testsocket::Handle m_h;
  bool m_bReset = false;
  bool m_bReadOne = false;  // a whole request came on it
};

class ScriptedServer {
 public:
  using RequestScript = std::function<void(const Request&, Connection&)>;
  using ConnectionScript = std::function<void(Connection&)>;

  // Without a script every request gets 200 and no body.
  ScriptedServer();
  explicit ScriptedServer(RequestScript script);
  // Wakes every script, shuts every connection, ends every thread.
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int Port() const { return m_nPort; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_nPort); }
  std::string Url(const std::string& path) const { return "http://" + Address() + path; }

  // For the connections taken from now on; the latest call wins.
  void SetScript(RequestScript script);
  void SetConnectionScript(ConnectionScript script);
  // Stamps each request as it arrives.
  void SetClock(std::function<long long()> clock);
  // WaitForRelease holds until Release; Hold makes it hold again.
  void Release();
  void Hold();

  std::vector<Request> Requests();
  int RequestCount();
  bool WaitForRequests(size_t n, std::chrono::milliseconds deadline);
  // Until n connections that carried a request have ended.
  bool WaitForAnswered(size_t n, std::chrono::milliseconds deadline);
  int AcceptedCount();
  // Until n connections have been taken.
  bool WaitAccepted(int n, std::chrono::milliseconds deadline);
  // Until n connections have ended.
  bool WaitEnded(int n, std::chrono::milliseconds deadline);
  // Until every connection taken has ended.
  bool WaitNoneOpen(std::chrono::milliseconds deadline);
  // Joins the thread of every connection that has ended, so that it no
  // longer counts among the process's threads. Only one thread calls it.
  void JoinEnded();

 private:
  friend class Connection;

  void AcceptLoop();
  void Serve(testsocket::Handle h);
  void Record(Request* pRequest);
  bool IsStopping();

  testsocket::Library m_library;
  testsocket::Handle m_hListen = testsocket::kNone;
  int m_nPort = 0;
  std::mutex m_mx;
  std::condition_variable m_cv;
  RequestScript m_requestScript;
  ConnectionScript m_connectionScript;
  std::function<long long()> m_clock;
  std::vector<Request> m_requests;
  std::vector<testsocket::Handle> m_open;  // connections not closed yet
  int m_nAccepted = 0;
  int m_nEnded = 0;
  size_t m_nAnswered = 0;
  bool m_bReleased = false;
  bool m_bStopping = false;
  std::vector<std::thread> m_threads;       // one per connection
  std::vector<std::thread::id> m_endedIds;  // threads whose connection ended
  std::thread m_acceptThread;
};

}  // namespace testserver

#endif  // ZAZ_TESTS_COMMON_SCRIPTEDSERVER_H_
