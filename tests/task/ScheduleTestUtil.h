// The task with its real HTTP handler against a small local server: a
// connected service, and the requests that reach the server.
#ifndef ZAZ_TESTS_TASK_SCHEDULETESTUTIL_H_
#define ZAZ_TESTS_TASK_SCHEDULETESTUTIL_H_

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "MiniHttpServer.h"
#include "TaskTestUtil.h"
#include "tools/frames/Frames.h"

namespace tasktest {

struct SeenRequest {
  long long nStamp;  // the service's clock when it arrived
  std::string path;
  std::map<std::string, std::string> headers;
  qkframes::CommandRequest command;
};

// The local server, with each request's body read as a command request.
class TestServer : public MiniHttpServer {
 public:
  CString Address() const {
    CString str;
    str.Format("127.0.0.1:%d", Port());
    return str;
  }
  bool WaitForRequests(size_t n) { return MiniHttpServer::WaitForRequests(n, kDeadline); }
  std::vector<SeenRequest> Requests() {
    std::vector<SeenRequest> out;
    for (const HttpRequest& r : MiniHttpServer::Requests()) {
      SeenRequest seen{r.nStamp, r.path, r.headers, {}};
      std::string error;
      EXPECT_EQ("POST", r.method);
      EXPECT_TRUE(qkframes::ParseRequestBody(r.body, &seen.command, &error)) << error;
      out.push_back(seen);
    }
    return out;
  }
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
