/*
 * Launches the server as a child process, learns its address from the first line it prints, reads
 * its CPU time from /proc and ends it. m_pid ties these together: above zero there is a child to
 * measure and reap; otherwise CpuSeconds gives 0 and Stop does nothing.
 */
#include "bench/common/ServerProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/common/CpuSets.h"

namespace zazbench {
namespace {

std::string ServerProgram() {
  // A variable that is set but empty counts as unset.
  if (const char* exe = std::getenv("ZAZ_BENCH_SERVER_EXE"); exe != nullptr && *exe != '\0') {
    return exe;
  }
#ifdef ZAZ_BENCH_SERVER
  return ZAZ_BENCH_SERVER;
#else
  return "qkcmd-server";
#endif
}

}  // namespace

ServerProcess::~ServerProcess() { Stop(); }

double ServerProcess::CpuSeconds() const {
  if (m_pid <= 0) return 0;
  std::FILE* pFile = std::fopen(("/proc/" + std::to_string(m_pid) + "/stat").c_str(), "r");
  if (pFile == nullptr) return 0;
  char line[1024] = {};
  const bool bRead = std::fgets(line, sizeof line, pFile) != nullptr;
  std::fclose(pFile);
  // The command name may hold spaces: the fields are counted after it.
  const char* pEnd = bRead ? std::strrchr(line, ')') : nullptr;
  // Skips the state and ten numbers after the name, which leaves utime and stime, both in clock
  // ticks: 150 + 50 ticks at 100 a second give 2.0 s.
  unsigned long long user = 0, system = 0;
  if (pEnd == nullptr ||
      std::sscanf(pEnd + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                  &system) != 2) {
    return 0;
  }
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool ServerProcess::Start(const std::vector<int>& cpus, const std::vector<std::string>& args,
                          std::string* pError) {
  const std::string program = ServerProgram();
  // Port 0 lets the system pick a free port, so the real one is known only from the server's
  // output.
  std::vector<std::string> argv = {program, "--host", "127.0.0.1", "--port", "0", "--quiet"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // These pointers refer into argv's strings, so argv must not change from here on.
  for (std::string& arg : argv) cargv.push_back(arg.data());
  cargv.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) {
    *pError = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  m_pid = ::fork();
  if (m_pid < 0) {
    *pError = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (m_pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    CpuSets::Pin(cpus);
    ::execv(cargv[0], cargv.data());
    std::fprintf(stderr, "cannot run %s: %s\n", cargv[0], std::strerror(errno));
    ::_exit(127);
  }
  ::close(out[1]);
  // The server prints "listening on HOST:PORT" once it accepts.
  FILE* pOut = ::fdopen(out[0], "r");
  char line[256] = {0};
  // Blocks until a line or end of file. A child that dies early gives end of file only because the
  // parent closed its own write end above.
  const bool bRead = pOut != nullptr && std::fgets(line, sizeof line, pOut) != nullptr;
  if (pOut != nullptr) std::fclose(pOut);
  const char* pszAddress = bRead ? std::strstr(line, "listening on ") : nullptr;
  if (pszAddress == nullptr) {
    *pError = program + " did not start";
    // Reaps the child, whether it has already exited or still runs.
    Stop();
    return false;
  }
  m_address = pszAddress + std::strlen("listening on ");
  while (!m_address.empty() && (m_address.back() == '\n' || m_address.back() == '\r')) {
    m_address.pop_back();
  }
  return true;
}

void ServerProcess::Stop() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  int status = 0;
  ::waitpid(m_pid, &status, 0);
  // Makes a second call, such as the destructor's, do nothing rather than signal a pid that may be
  // reused.
  m_pid = -1;
}

}  // namespace zazbench
