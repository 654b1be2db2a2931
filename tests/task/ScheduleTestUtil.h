// The task with its real HTTP handler against a small local server: a
// connected service, and the requests that reach the server.
#ifndef ZAZ_TESTS_TASK_SCHEDULETESTUTIL_H_
#define ZAZ_TESTS_TASK_SCHEDULETESTUTIL_H_

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "TaskTestUtil.h"
#include "common/ScriptedServer.h"
#include "tools/frames/Frames.h"

namespace tasktest {

struct SeenRequest {
  long long nStamp;  // the service's clock when it arrived
  std::string path;
  std::map<std::string, std::string> headers;
  qkframes::CommandRequest command;
};

// The local server: each POST is recorded, then answered with the body that
// the answer function gives, and its body read as a command request. While
// held, an answer waits before it is sent, or, with StallAfterContent,
// after its content was sent and before the connection ends.
class TestServer {
 public:
  using Answer = std::function<std::string(int nRequest)>;

  TestServer() {
    m_server.Release();  // not held until a test says so
    m_server.SetScript(
        [this](const testserver::Request& r, testserver::Connection& c) { Serve(r, c); });
  }
  CString Address() const {
    CString str;
    str.Format("127.0.0.1:%d", m_server.Port());
    return str;
  }
  void SetAnswer(Answer answer) {
    std::lock_guard<std::mutex> lock(m_mx);
    m_answer = std::move(answer);
  }
  void SetClock(std::function<long long()> clock) { m_server.SetClock(std::move(clock)); }
  void Hold() { m_server.Hold(); }
  void StallAfterContent() { m_bStallAfterContent = true; }
  void Release() { m_server.Release(); }

  bool WaitForRequests(size_t n) { return m_server.WaitForRequests(n, kDeadline); }
  std::vector<SeenRequest> Requests() {
    std::vector<SeenRequest> out;
    for (const testserver::Request& r : m_server.Requests()) {
      SeenRequest seen{r.nStamp, r.path, {}, {}};
      for (const auto& header : r.headers) seen.headers[header.first] = header.second;
      std::string error;
      EXPECT_EQ("POST", r.method);
      EXPECT_TRUE(qkframes::ParseRequestBody(r.body, &seen.command, &error)) << error;
      out.push_back(seen);
    }
    return out;
  }

 private:
  void Serve(const testserver::Request& request, testserver::Connection& c) {
    Answer answer;
    {
      std::lock_guard<std::mutex> lock(m_mx);
      answer = m_answer;
    }
    const bool bStall = m_bStallAfterContent;
    const std::string content = answer ? answer(request.nNumber) : std::string();
    if (!bStall) c.WaitForRelease();
    // Without a length the answer ends where the connection does.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (!bStall) head += "Content-Length: " + std::to_string(content.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (c.Send(head) && c.Send(content) && bStall) c.WaitForRelease();
  }

  std::mutex m_mx;
  Answer m_answer;
  std::atomic<bool> m_bStallAfterContent{false};
  testserver::ScriptedServer m_server;  // last: its threads end before the rest goes
};

// The task's steady clock, moved only by the test: a periodic run comes
// when the test says its time has come.
class FakeTicks {
 public:
  FakeTicks() {
    s_nNow = 1000000;
    DORevEdo::CCmdTask::SetTickSource(&Read);
  }
  ~FakeTicks() { DORevEdo::CCmdTask::SetTickSource(nullptr); }
  FakeTicks(const FakeTicks&) = delete;
  FakeTicks& operator=(const FakeTicks&) = delete;
  void Advance(ULONGLONG nMilliseconds) { s_nNow += nMilliseconds; }

 private:
  static ULONGLONG Read() { return s_nNow.load(); }
  static inline std::atomic<ULONGLONG> s_nNow{0};
};

class ScheduleTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    ASSERT_TRUE(m_svc.Connect(m_server.Address(), "very-secret-cookie"));
    m_server.SetClock([this] { return static_cast<long long>(Now()); });
  }
  void TearDown() override {
    m_server.Release();
    TaskTest::TearDown();
  }
  DORevEdo::CCmdTask* BodyTask(long nMode, long nInterval = 0, const char* pszKey = "") {
    DORevEdo::CCmdTask* pTask = NewTask("mod", "cmd", pszKey);
    pTask->SetBody("body", 4);
    pTask->SetRunMode(nMode);
    pTask->SetInterval(nInterval);
    return pTask;
  }
  void ShiftClock(long nSeconds) {
    long lDate, lTime;
    LocalDateTime(time(nullptr) + nSeconds, &lDate, &lTime);
    m_svc.SetServerTime(lDate, lTime);
  }
  static std::string Part(int nRequest, const qkframes::HeaderLines& more = {}) {
    return qkframes::OkFrame("answer " + std::to_string(nRequest), qkframes::Encoding::kText,
                             qkframes::HeaderLines().SeqNo(1).TotalNo(1).Append(more));
  }

  FakeTicks m_ticks;
  TestServer m_server;
};

}  // namespace tasktest

#endif  // ZAZ_TESTS_TASK_SCHEDULETESTUTIL_H_
