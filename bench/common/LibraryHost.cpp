/*
 * Brings the library up in the constructor and down in the destructor, and turns its event reports
 * into blocking runs. NewTask has the log watch a task before it can start, RunOnce waits on the
 * log's counts, and Release takes the task out again.
 */
#include "bench/common/LibraryHost.h"

#include <chrono>
#include <random>
#include <system_error>

namespace zazbench {

LibraryHost::LibraryHost(const std::string& server, const std::filesystem::path& parent) {
  std::random_device random;
  const std::filesystem::path base =
      parent.empty() ? std::filesystem::temp_directory_path() : parent;
  m_dataDir = base / ("zaz-bench-" + std::to_string(random()) + "-" +
                      std::to_string(Clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(m_dataDir);
  DORevEdo::zaZadIveInit(NULL, m_dataDir.string().c_str(), "bench", "");
  DORevEdo::zaZadIveConnect(server.c_str(), "bench-cookie");
  m_pService = DORevEdo::zaZadIveGetService();
  m_pService->AddEventSink(&m_log);
}

LibraryHost::~LibraryHost() {
  // The sink goes first because m_log dies with this object; the data folder goes last, once the
  // library is shut down.
  m_pService->RemoveEventSink(&m_log);
  DORevEdo::zaZadIveDisconnect();
  DORevEdo::zaZadIveFini();
  std::error_code ignored;
  std::filesystem::remove_all(m_dataDir, ignored);
}

DORevEdo::ICmdTask* LibraryHost::NewTask(const TaskSettings& settings) {
  DORevEdo::ICmdTask* pTask = m_pService->CreateTask();
  m_log.Watch(pTask);
  pTask->SetModule(settings.module.c_str());
  pTask->SetCommand(settings.command.c_str());
  if (!settings.cacheKey.empty()) pTask->SetCacheKey(settings.cacheKey.c_str());
  pTask->SetBody(settings.body.data(), static_cast<UINT>(settings.body.size()));
  pTask->SetRunMode(settings.nRunMode);
  if (settings.nIntervalMs > 0) pTask->SetInterval(settings.nIntervalMs);
  return pTask;
}

void LibraryHost::Release(DORevEdo::ICmdTask* pTask) {
  // Forget asks the task for its id, so it has to come before the release.
  m_log.Forget(pTask);
  pTask->Release();
}

bool LibraryHost::RunOnce(DORevEdo::ICmdTask* pTask, Clock::duration timeout) {
  long nFailedBefore = 0;
  // Read before Start so that a very fast answer still counts: with 3 so far the wait is for a
  // 4th, and a higher failure count afterwards means the run failed.
  const long nAnswers = m_log.Answers(pTask, &nFailedBefore);
  if (!pTask->Start()) return false;
  if (!m_log.WaitAnswers(pTask, nAnswers + 1, timeout)) return false;
  long nFailed = 0;
  m_log.Answers(pTask, &nFailed);
  return nFailed == nFailedBefore;
}

}  // namespace zazbench
