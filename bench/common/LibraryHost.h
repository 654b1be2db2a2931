// LibraryHost: the library set up as a host sets it up, for one process: a
// data folder of its own (removed at the end), connected to one server, an
// AnswerLog as its sink. Without a window (the default) the sink hears on
// the library's worker thread; with one, as a GUI host does, on the thread
// that made the host, while RunOnce pumps its messages.
#ifndef ZAZ_BENCH_COMMON_LIBRARYHOST_H_
#define ZAZ_BENCH_COMMON_LIBRARYHOST_H_

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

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
  enum class Delivery { kWorker, kWindow };
  LibraryHost(const std::string& server, const std::filesystem::path& parent = {},
              Delivery delivery = Delivery::kWorker);
  ~LibraryHost();
  LibraryHost(const LibraryHost&) = delete;
  LibraryHost& operator=(const LibraryHost&) = delete;

  // A task with these settings, not started, watched by the log.
  DORevEdo::ICmdTask* NewTask(const TaskSettings& settings);
  // Forgets and releases the task.
  void Release(DORevEdo::ICmdTask* pTask);
  // Starts the task and waits for its next answer; false when it failed or
  // did not end within `timeout`. With a window, the messages of the
  // making thread are pumped meanwhile: call it there.
  bool RunOnce(DORevEdo::ICmdTask* pTask, Clock::duration timeout);

  AnswerLog& Log() { return m_log; }
  const std::filesystem::path& DataDir() const { return m_dataDir; }

 private:
  bool PumpUntil(DORevEdo::ICmdTask* pTask, long nAnswers, Clock::duration timeout);
  static LRESULT CALLBACK WndProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void Tick();

  std::filesystem::path m_dataDir;
  AnswerLog m_log;
  DORevEdo::IQKCmdService* m_pService = nullptr;
  HWND m_hWnd = nullptr;
  // With a window: a tick message a second, so that a pump with nothing to
  // hear still looks at its deadline.
  std::mutex m_tickMu;
  std::condition_variable m_tickStop;
  bool m_bStopTicks = false;
  std::thread m_ticker;
};

}  // namespace zazbench

#endif  // ZAZ_BENCH_COMMON_LIBRARYHOST_H_
