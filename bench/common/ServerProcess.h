// ServerProcess: qkcmd-server as a child process on its own cores, on a
// free loopback port, stopped (SIGTERM, then waited for) when this ends.
#ifndef ZAZ_BENCH_COMMON_SERVERPROCESS_H_
#define ZAZ_BENCH_COMMON_SERVERPROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace zazbench {

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The program is ZAZ_BENCH_SERVER_EXE when set, else the one built beside
  // the bench. `args` are added to its command line.
  bool Start(const std::vector<int>& cpus, const std::vector<std::string>& args,
             std::string* pError);
  void Stop();
  // "127.0.0.1:PORT"
  const std::string& Address() const { return m_address; }
  // The server's CPU time so far (user and system, every thread) from
  // /proc; 0 when it is not running.
  double CpuSeconds() const;

 private:
  pid_t m_pid = -1;
  std::string m_address;
};

}  // namespace zazbench

#endif  // ZAZ_BENCH_COMMON_SERVERPROCESS_H_
