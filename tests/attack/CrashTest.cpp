// kill -9 during refreshes of a three-part cached answer: after every kill
// the cache file is absent or holds one whole answer of one version, and a
// restart serves exactly that answer. Linux only (the child is a process
// of its own, killed with SIGKILL).
//
// ZAZ_ATTACK_KILLS sets the number of kills (100 by default).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CrashAnswer.h"
#include "common/ScriptedServer.h"
#include "tools/frames/Frames.h"

extern char** environ;

namespace attacktest {
namespace {

namespace fs = std::filesystem;

constexpr auto kDeadline = std::chrono::seconds(20);

int KillsWanted() {
  const char* psz = std::getenv("ZAZ_ATTACK_KILLS");
  const int n = psz != nullptr ? std::atoi(psz) : 0;
  return n > 0 ? n : 100;
}

std::string WholeAnswer(int nVersion) {
  // Expires in a day: a restart on today's clock finds it fresh.
  const time_t expire = time(nullptr) + 24L * 3600;
  std::string body;
  for (int n = 1; n <= kCrashParts; ++n) {
    body += qkframes::OkFrame(
        CrashPartData(nVersion, n), n == 2 ? qkframes::Encoding::kGzip : qkframes::Encoding::kText,
        qkframes::HeaderLines().SeqNo(n).TotalNo(kCrashParts).Expire(expire).ETag(expire));
  }
  return body;
}

// What a restart reported, as the helper printed it.
struct Restart {
  std::vector<std::string> lines;
  bool bEnded = false;
};

Restart RunCheck(const fs::path& dir) {
  const std::string command = std::string(ZAZ_REFRESHER) + " check '" + dir.string() + "'";
  Restart restart;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return restart;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text == "end") {
      restart.bEnded = true;
    } else {
      restart.lines.push_back(text);
    }
  }
  restart.bEnded = pclose(pipe) == 0 && restart.bEnded;
  return restart;
}

// Kills the refresher at a chosen moment of one of its first answers: after
// some bytes of it, or after all of it while the answer is being stored.
class Killer {
 public:
  explicit Killer(unsigned nSeed) : m_random(nSeed) {}

  // Before the child starts: its pid follows with SetChild.
  void Arm(size_t nAnswerBytes) {
    std::lock_guard<std::mutex> lock(m_mx);
    m_pid = 0;
    m_nRequests = 0;
    m_nTargetRequest = std::uniform_int_distribution<int>(1, 3)(m_random);
    // Half of the kills come after the whole answer, the rest inside it.
    const bool bAfter = std::uniform_int_distribution<int>(0, 1)(m_random) == 1;
    m_nCut = bAfter ? nAnswerBytes
                    : std::uniform_int_distribution<size_t>(0, nAnswerBytes - 1)(m_random);
    m_bKilled = false;
  }

  // The server's answer to one request of the armed child: whole, or cut
  // where the kill falls.
  std::string Answer(const std::string& head, const std::string& body) {
    std::lock_guard<std::mutex> lock(m_mx);
    ++m_nRequests;
    if (m_nRequests != m_nTargetRequest) return head + body;
    return head + body.substr(0, m_nCut);
  }

  void SetChild(pid_t pid) {
    {
      std::lock_guard<std::mutex> lock(m_mx);
      m_pid = pid;
    }
    m_cv.notify_all();
  }

  void AfterSend() {
    std::unique_lock<std::mutex> lock(m_mx);
    if (m_nRequests != m_nTargetRequest || m_bKilled) return;
    if (!m_cv.wait_for(lock, kDeadline, [&] { return m_pid > 0; })) return;
    // Right after the last byte: the child is then storing the answer, at a
    // moment the scheduler varies from kill to kill.
    if (m_pid > 0) kill(m_pid, SIGKILL);
    m_bKilled = true;
    m_cv.notify_all();
  }

  bool WaitForKill() {
    std::unique_lock<std::mutex> lock(m_mx);
    return m_cv.wait_for(lock, kDeadline, [&] { return m_bKilled; });
  }

 private:
  std::mutex m_mx;
  std::condition_variable m_cv;
  std::mt19937 m_random;
  pid_t m_pid = 0;
  int m_nRequests = 0;
  int m_nTargetRequest = 1;
  size_t m_nCut = 0;
  bool m_bKilled = false;
};

TEST(CrashTest, KillDuringRefreshLeavesNoFileOrOneWholeAnswer) {
  const fs::path dir = fs::temp_directory_path() / ("zazcrash-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path cacheFile = dir / "app" / "mod" / "cmd" / "key";
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";

  const unsigned nSeed = static_cast<unsigned>(time(nullptr));
  Killer killer(nSeed);
  std::mutex mxVersion;
  int nVersion = 0;
  testserver::ScriptedServer server([&](const testserver::Request&, testserver::Connection& c) {
    int nThis;
    {
      std::lock_guard<std::mutex> lock(mxVersion);
      nThis = ++nVersion;
    }
    c.Send(killer.Answer(head, WholeAnswer(nThis)));
    killer.AfterSend();
  });
  const size_t nAnswerBytes = WholeAnswer(1).size();

  const int nKills = KillsWanted();
  int nWhole = 0;
  int nAbsent = 0;
  int nNewer = 0;  // kills after which the file held a newer answer than before
  int nLastServed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int nKill = 1; nKill <= nKills; ++nKill) {
    SCOPED_TRACE("kill " + std::to_string(nKill) + ", seed " + std::to_string(nSeed));
    const std::string address = server.Address();
    std::vector<std::string> args = {ZAZ_REFRESHER, "refresh", dir.string(), address};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    killer.Arm(nAnswerBytes);  // before the child can ask anything
    const int nSpawn = posix_spawn(&pid, ZAZ_REFRESHER, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(0, nSpawn);
    killer.SetChild(pid);
    const bool bKilled = killer.WaitForKill();
    if (!bKilled) kill(pid, SIGKILL);
    int nStatus = 0;
    ASSERT_EQ(pid, waitpid(pid, &nStatus, 0));
    ASSERT_TRUE(bKilled) << "the refresher asked for nothing in time";
    ASSERT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL)
        << "the refresher ended by itself, status " << nStatus;

    const bool bFile = fs::exists(cacheFile);
    const Restart restart = RunCheck(dir);
    ASSERT_TRUE(restart.bEnded) << "the restart did not end its run";
    if (!bFile) {
      ++nAbsent;
      ASSERT_EQ(1u, restart.lines.size());
      EXPECT_EQ(0u, restart.lines[0].rfind("status 500 ", 0)) << restart.lines[0];
      continue;
    }
    // The file is there: the restart serves all of it, of one version.
    ASSERT_EQ(static_cast<size_t>(kCrashParts), restart.lines.size());
    int nServed = -2;
    for (int n = 1; n <= kCrashParts; ++n) {
      std::istringstream in(restart.lines[static_cast<size_t>(n - 1)]);
      std::string word;
      long nSeqNo = 0, nTotalNo = 0, bComplete = 0;
      int nPartVersion = -1;
      in >> word >> nSeqNo >> nTotalNo >> bComplete >> nPartVersion;
      EXPECT_EQ("part", word);
      EXPECT_EQ((std::vector<long>{n, kCrashParts, n == kCrashParts ? 1 : 0}),
                (std::vector<long>{nSeqNo, nTotalNo, bComplete}));
      EXPECT_GT(nPartVersion, 0) << "part " << n << " holds data of no version";
      if (nServed == -2) nServed = nPartVersion;
      EXPECT_EQ(nServed, nPartVersion) << "part " << n << " of another version";
    }
    // A file is only ever replaced by a later whole answer.
    EXPECT_GE(nServed, nLastServed);
    if (nServed > nLastServed) ++nNewer;
    nLastServed = nServed;
    ++nWhole;
    if (HasFailure()) break;
  }
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "[ kills    ] %d kills: %d whole answers (%d newer than before), %d without a file, "
      "%.1f s\n",
      nKills, nWhole, nNewer, nAbsent, seconds);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace attacktest
