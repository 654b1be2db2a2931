// LibraryHost: the library set up as a host without a window sets it up,
// for one process: a data folder of its own (removed at the end), connected
// to one server, an AnswerLog as its sink.
#ifndef ZAZ_BENCH_COMMON_LIBRARYHOST_H_
#define ZAZ_BENCH_COMMON_LIBRARYHOST_H_

#include <filesystem>
#include <string>

#include "ZAZadIve.h"
#include "bench/common/AnswerLog.h"

namespace zazbench {

struct TaskSettings {
  std::string module = "demo";
  std::string command;
  std::string body;
  std::string cacheKey;
  long nRunMode = DORevEdo::CMD_RUN_ONCE;
  long nIntervalMs = 0;
};

class LibraryHost {
 public:
  // The data folder is made under `parent` (the system's temporary folder
  // when empty).
  LibraryHost(const std::string& server, const std::filesystem::path& parent = {});
  ~LibraryHost();
  LibraryHost(const LibraryHost&) = delete;
  LibraryHost& operator=(const LibraryHost&) = delete;

  // A task with these settings, not started, watched by the log.
  DORevEdo::ICmdTask* NewTask(const TaskSettings& settings);
  // Forgets and releases the task.
  void Release(DORevEdo::ICmdTask* pTask);
  // Starts the task and waits for its next answer; false when it failed or
  // did not end within `timeout`.
  bool RunOnce(DORevEdo::ICmdTask* pTask, Clock::duration timeout);

  AnswerLog& Log() { return m_log; }
  const std::filesystem::path& DataDir() const { return m_dataDir; }

 private:
  std::filesystem::path m_dataDir;
  AnswerLog m_log;
  DORevEdo::IQKCmdService* m_pService = nullptr;
};

}  // namespace zazbench

#endif  // ZAZ_BENCH_COMMON_LIBRARYHOST_H_
