// How a run ends: a redirect is a failure and is never followed, cookies
// are never kept or sent back, an answer that stops early reports one
// failure, and each part reaches the host as soon as it is in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/E2eFixture.h"

namespace {

using namespace e2e;

std::vector<long long> Numbers(const std::string& list) {
  std::vector<long long> out;
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::atoll(item.c_str()));
  return out;
}

struct RedirectCase {
  const char* faults;  // after "redirect=URL:"
  const char* text;
};

TEST_F(E2eTest, RedirectIsAFailureAndIsNeverFollowed) {
  ASSERT_FALSE(m_server.OtherAddress().empty());
  const std::string target = "http://" + m_server.OtherAddress() + "/DORevEdo/e2e/barrier.qksvr";
  ICmdTask* pTask = NewTask("e2e", "redirect", "body");
  for (const RedirectCase& c :
       {RedirectCase{"301", "Unkown Error!"}, RedirectCase{"302", "Unkown Error!"},
        RedirectCase{"303", "Unkown Error!"}, RedirectCase{"307", "Unkown Error!"},
        RedirectCase{"308", "Unkown Error!"},
        RedirectCase{"302,status=200:moved away", "moved away"}}) {
    SCOPED_TRACE(c.faults);
    ASSERT_TRUE(m_server.SetFaults("e2e", "redirect", "redirect=" + target + ":" + c.faults));
    const long nOther = m_server.Total(true);
    // Twice: a second report of the first run would show in the second.
    for (int run = 0; run < 2; ++run) {
      const TaskProbe::Events events = RunToEnd(pTask);
      ASSERT_EQ(1u, events.size()) << "run " << run;
      EXPECT_FALSE(events[0].bResult);
      EXPECT_EQ(500, events[0].nCode);
      EXPECT_EQ(c.text, events[0].text);
    }
    EXPECT_EQ(nOther, m_server.Total(true)) << "the redirect was followed";
  }
}

#if defined(_WIN32)
// True when a file where WinInet keeps its cookies and its URL cache (under
// the user's application data, outside `skip`) holds `text`. Only those
// folders: the profile's others may lead into the whole home folder.
bool ProfileHolds(const std::string& text, const std::filesystem::path& skip) {
  for (const char* var : {"LOCALAPPDATA", "APPDATA"}) {
    const char* base = std::getenv(var);
    if (base == nullptr) continue;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator
             it(std::filesystem::path(base) / "Microsoft",
                std::filesystem::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
      if (it->path() == skip) {
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file(ec) || it->file_size(ec) > (1u << 20)) continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      if (content.str().find(text) != std::string::npos) return true;
    }
  }
  return false;
}
#endif

TEST_F(E2eTest, ACookieFromTheServerIsNeverSentBackNorKept) {
  std::random_device random;
  const std::string name = "zazcrumb" + std::to_string(random());
  ASSERT_TRUE(
      m_server.SetFaults("e2e", "setcookie", "set-cookie=" + name + "=1; Max-Age=86400; Path=/"));
  for (int run = 0; run < 3; ++run) {
    ICmdTask* pTask = NewTask("e2e", "setcookie", "body");
    const TaskProbe::Events events = RunToEnd(pTask);
    ASSERT_EQ(1u, events.size());
    EXPECT_TRUE(events[0].bResult);
    EXPECT_EQ("0", m_server.Last("e2e", "setcookie")["http-cookie"]) << "run " << run;
    Release(pTask);
  }
#if defined(_WIN32)
  EXPECT_FALSE(ProfileHolds(name, m_dir)) << "the cookie was kept";
#endif
}

struct EarlyEndCase {
  const char* command;
  const char* faults;  // set through the control port; nullptr: the fixture's own
  int nParts;          // parts that arrive whole
  const char* tag;     // what the parts hold
};

void PrintTo(const EarlyEndCase& c, std::ostream* out) {
  *out << c.command << " " << (c.faults ? c.faults : "");
}

class E2eEarlyEndTest : public E2eTest, public ::testing::WithParamInterface<EarlyEndCase> {};

// Parts 1..K, then exactly one 500 "Parse Data Error!" unless all three
// came; and the task is free for its next run.
TEST_P(E2eEarlyEndTest, PartsThatCameThenOneFailure) {
  const EarlyEndCase& c = GetParam();
  if (c.faults != nullptr) {
    ASSERT_TRUE(m_server.SetFaults("e2e", c.command, c.faults));
  }
  ICmdTask* pTask = NewTask("e2e", c.command, "body");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const TaskProbe::Events events = RunToEnd(pTask);
    const bool whole = c.nParts == 3;
    ASSERT_EQ(static_cast<size_t>(c.nParts + (whole ? 0 : 1)), events.size());
    for (int i = 0; i < c.nParts; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(events[i].bResult);
      EXPECT_EQ(i + 1, events[i].nSeqNo);
      EXPECT_EQ(3, events[i].nTotalNo);
      EXPECT_EQ(i == 2, events[i].bComplete != 0);
      EXPECT_EQ(Repeat(std::string(c.tag) + " part " + std::to_string(i + 1) + " ", 8),
                events[i].data);
    }
    if (!whole) {
      EXPECT_FALSE(events.back().bResult);
      EXPECT_EQ(500, events.back().nCode);
      EXPECT_EQ("Parse Data Error!", events.back().text);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, E2eEarlyEndTest,
                         ::testing::Values(EarlyEndCase{"cut-text0", nullptr, 0, "text"},
                                           EarlyEndCase{"cut-text1", nullptr, 1, "text"},
                                           EarlyEndCase{"cut-text2", nullptr, 2, "text"},
                                           EarlyEndCase{"cut-text3", nullptr, 3, "text"},
                                           EarlyEndCase{"cut-gzip0", nullptr, 0, "gzip"},
                                           EarlyEndCase{"cut-gzip1", nullptr, 1, "gzip"},
                                           EarlyEndCase{"cut-gzip2", nullptr, 2, "gzip"},
                                           EarlyEndCase{"cut-gzip3", nullptr, 3, "gzip"},
                                           EarlyEndCase{"empty200", nullptr, 0, ""},
                                           EarlyEndCase{"short-cut", nullptr, 2, "short"},
                                           EarlyEndCase{"short-whole", nullptr, 3, "short"}),
                         [](const ::testing::TestParamInfo<EarlyEndCase>& param) {
                           std::string name = param.param.command;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

TEST_F(E2eTest, EachPartReachesTheHostAsSoonAsItIsSent) {
  // Four small parts 700 ms apart: none fills a read buffer, and none may
  // wait for the next.
  ICmdTask* pTask = NewTask("e2e", "paced", "body");
  const TaskProbe::Events events = RunToEnd(pTask);
  ASSERT_EQ(4u, events.size());
  const std::vector<long long> sent = Numbers(m_server.Last("e2e", "paced")["sent"]);
  ASSERT_EQ(4u, sent.size());
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(events[i].bResult);
    EXPECT_EQ("paced part " + std::to_string(i + 1), events[i].data);
    EXPECT_LE(events[i].nAtMs - sent[i], 100) << "part " << i + 1 << " waited";
  }
}

TEST_F(E2eTest, CancelAndReleaseDuringStalledReadsLeaveTheServiceWorking) {
  // Cancel a stalled read and start the same task again, several times.
  ICmdTask* pCancelled = NewTask("e2e", "stall-cancel", "body");
  const long cancelledId = pCancelled->GetTaskId();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const long n = m_server.Count("e2e", "stall-cancel") + 1;
    ASSERT_TRUE(pCancelled->Start());
    ASSERT_EQ(n, m_server.WaitFor("e2e", "stall-cancel", n, kDeadline));
    pCancelled->Cancel();
    ICmdTask* pBetween = NewTask("e2e", "barrier", "body");
    const TaskProbe::Events events = RunToEnd(pBetween);
    ASSERT_EQ(1u, events.size());
    EXPECT_TRUE(events[0].bResult);
    Release(pBetween);
  }
  EXPECT_TRUE(m_probe.Of(cancelledId).empty());

  // Release tasks in stalled reads, each followed at once by a new task.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ICmdTask* pStalled = NewTask("e2e", "stall-release", "body");
    const long n = m_server.Count("e2e", "stall-release") + 1;
    ASSERT_TRUE(pStalled->Start());
    ASSERT_EQ(n, m_server.WaitFor("e2e", "stall-release", n, kDeadline));
    Release(pStalled);
    ICmdTask* pNext = NewTask("e2e", "multi", "body");
    const TaskProbe::Events events = RunToEnd(pNext);
    ASSERT_EQ(3u, events.size());
    EXPECT_TRUE(events[2].bComplete);
    Release(pNext);
  }
  // The cancelled task still runs when its answer comes.
  pCancelled->SetCommand("barrier");
  const TaskProbe::Events events = RunToEnd(pCancelled);
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ("an answer kept on disk", events[0].data);
}

}  // namespace
